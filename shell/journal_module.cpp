#include "shell/journal_module.h"

#include "controls/message.h"
#include "shell/journal_module_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// The kernel's link to the running file, never argv[0] or PATH: whoever starts the program must not
// choose the code it loads. Empty when it cannot be read.
QString ProgramDirectory()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

} // namespace

QString JournalModulePath(const QString &programDir)
{
    const QDir dir(programDir);
    const QString beside = dir.filePath(QStringLiteral(JOURNAL_MODULE_FILE));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(dir.filePath(QStringLiteral(JOURNAL_MODULE_FROM_PROGRAM "/" JOURNAL_MODULE_FILE)));
}

LoadedJournalModule LoadJournalModule(const QString &programDir)
{
    if (programDir.isEmpty())
        return {nullptr, QStringLiteral("the program cannot find its own file (/proc/self/exe), "
                                        "beside which its library is")};
    const QString path = JournalModulePath(programDir);
    // QLibrary's own message for a missing file may name a variant of the name it also tried.
    if (!QFileInfo::exists(path))
        return {nullptr, QStringLiteral("its library %1 is missing").arg(path)};
    QLibrary library(path);
    // Bound now, so that a symbol the program lacks fails here rather than inside a window.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load())
        return {nullptr, library.errorString()};
    // Left loaded even when it is not the module: its initialisers may have registered with Qt.
    auto make = reinterpret_cast<JournalWindowMaker>(
        library.resolve(QT_STRINGIFY(JOURNAL_MODULE_ENTRY)));
    if (!make)
        return {nullptr, QStringLiteral("%1 is not this program's journal window: %2")
                             .arg(path, library.errorString())};
    return {make, {}};
}

QDialog *MakeJournalWindowFromModule(journal::Journal *journal, QWidget *parent)
{
    static JournalWindowMaker make = nullptr;
    if (!make) {
        const LoadedJournalModule module = LoadJournalModule(ProgramDirectory());
        if (!module.make) {
            controls::ShowFaultBox(
                QStringLiteral("The journal window cannot open; the calculators work as before.\n\n%1")
                    .arg(module.problem));
            return nullptr;
        }
        make = module.make;
    }
    return make(journal, parent);
}
