#pragma once

#include "controls/layout_row.h"

#include <QString>
#include <QWidget>
#include <span>
#include <vector>

class QSizeGrip;

namespace controls {

// Docked at the bottom of its parent: text panels of fixed widths, the last one stretching to the
// right edge, in the system's text colour; a size grip at the right end when the window is
// sizeable.
class StatusBar : public QWidget
{
public:
    StatusBar(std::span<const StatusPanel> panels, QWidget *parent);

    int panelCount() const;
    QString panelText(int index) const;                // empty for an index out of range
    void setPanelText(int index, const QString &text); // ignores an index out of range

    // A passing notice (the journal's backlog): shown in place of the first panel's text, or
    // across a bar without panels, and `toolTip` as the bar's tooltip, until it is set empty.
    // The panels' texts and the bar's own tooltip are kept, so that they come back exactly.
    void setNotice(const QString &text, const QString &toolTip);
    QString notice() const;
    QString noticeToolTip() const;

    // Takes the parent's full width at the bottom, keeping the bar's own height. Called on every
    // resize of the parent; call it once after setting the height.
    void dock();

    // The rectangle of a panel, its sunken border included.
    QRect panelRect(int index) const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override; // follows the parent's resizes

private:
    struct Panel
    {
        QString text;
        int width;
        unsigned flags;
    };
    std::vector<Panel> panels_;
    QString notice_;
    QString noticeToolTip_;
    QSizeGrip *grip_ = nullptr;
};

} // namespace controls
