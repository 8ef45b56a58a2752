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

    // Takes the parent's full width at the bottom, keeping the bar's own height. Called on every
    // resize of the parent; call it once after setting the height.
    void dock();

    // The rectangle of a panel, its sunken border included.
    QRect panelRect(int index) const;

protected:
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
    QSizeGrip *grip_ = nullptr;
};

} // namespace controls
