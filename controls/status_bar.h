#pragma once

#include "controls/control_spec.h"

#include <QString>
#include <QWidget>
#include <span>
#include <vector>

namespace controls {

// Docked at the bottom of its parent: text panels of fixed widths, the last one stretching to the
// right edge, in the system's text colour; a size grip at the right end when the window is sizeable.
class StatusBar : public QWidget
{
public:
    StatusBar(std::span<const StatusPanel> panels, QWidget *parent);

    int panelCount() const;
    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override; // follows the parent's resizes

private:
    struct Panel
    {
        QString text;
        int width;
        unsigned flags;
    };
    std::vector<Panel> panels_;
};

} // namespace controls
