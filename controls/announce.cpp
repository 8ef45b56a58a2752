#include "controls/announce.h"

#include <QAccessible>
#include <QLineEdit>

namespace controls {

void Announce(QLineEdit *box, QWidget *source)
{
    QAccessibleValueChangeEvent changed(box, box->text());
    QAccessible::updateAccessibility(&changed);
    const QString said = box->accessibleName() + QStringLiteral(": ") + box->text();
    if (source->accessibleDescription() == said) {
        // The same result again: a description set to what it was is not announced.
        source->setAccessibleDescription(QString());
    }
    source->setAccessibleDescription(said);
}

} // namespace controls
