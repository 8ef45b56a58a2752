/*
 * Switches the whole application to the Fusion style and its standard palette, with Dark set to
 * mid gray and Light to white in every colour group.
 */
#include "controls/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace controls {

void ApplyStandardLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::style()->standardPalette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Dark, QColor(128, 128, 128));
        palette.setColor(group, QPalette::Light, Qt::white);
    }
    QApplication::setPalette(palette);
}

} // namespace controls
