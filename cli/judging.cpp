#include "cli/judging.h"

#include "journal/norms_editor.h"
#include "journal/reader.h"

#include <QFile>

namespace cli {

std::optional<journal::Norms> ReadNorms(const JournalChoice &choice, QString *error)
{
    if (!choice.IsServer() && !QFile::exists(choice.path))
        return journal::Norms();
    // A file at this layout is read without waiting for another program's write lock; the
    // editor, which opens to write, is for a file still to be migrated.
    if (!choice.IsServer()) {
        const journal::Reader reader(choice.path);
        if (reader.Error().isEmpty()) {
            if (std::optional<journal::Norms> norms = reader.ReadNorms())
                return norms;
        }
    }
    journal::NormsEditor editor(choice.path);
    std::optional<journal::Norms> norms = editor.Read();
    if (!norms && error)
        *error = editor.Error();
    return norms;
}

QString CheckPoint(const journal::Norms &norms, const QString &code)
{
    const journal::SamplingPoint *point = norms.FindPoint(code);
    if (!point)
        return QStringLiteral("the journal has no sampling point \"%1\"").arg(code);
    if (point->Retired())
        return QStringLiteral("the sampling point %1 (%2) is retired").arg(code, point->name);
    return {};
}

void JudgeAndTell(const journal::Norms &norms, journal::Entry &entry)
{
    journal::Judge(norms, entry);
    // The result first, as Excursions tells it first, and named as Excursions names it.
    const journal::Quantity *quantity = journal::FindQuantity(entry.calculator);
    if (entry.resultLevel == journal::kNormal && quantity) {
        const QString unit = QString::fromUtf8(quantity->unit);
        TellUsage(QStringLiteral("%1 %2%3 at %4 is normal")
                      .arg(QString::fromLatin1(quantity->shown), entry.resultText.trimmed(),
                           unit == u"pH" ? QString() : u' ' + unit, entry.point));
    }
    for (const QString &line : journal::Excursions(norms, entry))
        TellUsage(line);
}

} // namespace cli
