#include "controls/announce.h"

#include <QAccessible>
#include <QLineEdit>

namespace controls {

void Announce(QLineEdit *box, QWidget *source, const QString &also)
{
    QAccessibleValueChangeEvent changed(box, box->text());
    QAccessible::updateAccessibility(&changed);
    QString said = box->accessibleName() + QStringLiteral(": ") + box->text();
    if (!also.isEmpty())
        said += QStringLiteral(". ") + also;
    if (source->accessibleDescription() == said) {
        // The same result again: a description set to what it was is not announced.
        source->setAccessibleDescription(QString());
    }
    source->setAccessibleDescription(said);
}

} // namespace controls
