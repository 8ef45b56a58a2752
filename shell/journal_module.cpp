#include "shell/journal_module.h"

#include "controls/message.h"
#include "journal_window/interface.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <cstring>
#include <elf.h>
#include <link.h>

namespace {

// The kernel's link to the running file, never argv[0] or PATH: whoever starts the program must not
// choose the code it loads. Empty when it cannot be read.
QString ProgramDirectory()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

// The running program's GNU build ID in hex, from its notes in memory; empty if it has none.
QByteArray ProgramBuildId()
{
    QByteArray id;
    // The loader reports the program first.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) -> int {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_NOTE)
                    continue;
                const char *at = reinterpret_cast<const char *>(info->dlpi_addr + segment.p_vaddr);
                const char *end = at + segment.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(at);
                    const char *name = at + sizeof(ElfW(Nhdr));
                    const char *desc = name + ((note->n_namesz + 3) & ~3u);
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                        std::memcmp(name, "GNU", 4) == 0 && desc + note->n_descsz <= end) {
                        *static_cast<QByteArray *>(out) = QByteArray(desc, note->n_descsz).toHex();
                        return 1;
                    }
                    at = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &id);
    return id;
}

} // namespace

QString JournalModulePath(const QString &programDir)
{
    const QDir dir(programDir);
    const QString beside = dir.filePath(QStringLiteral(JOURNAL_MODULE_FILE));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(
        dir.filePath(QStringLiteral(JOURNAL_MODULE_FROM_PROGRAM "/" JOURNAL_MODULE_FILE)));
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
    const auto *module = reinterpret_cast<const JournalWindowModule *>(
        library.resolve(QT_STRINGIFY(JOURNAL_MODULE_ENTRY)));
    const auto *host =
        reinterpret_cast<const char *>(library.resolve(QT_STRINGIFY(JOURNAL_MODULE_HOST)));
    if (!module || !host)
        return {nullptr, QStringLiteral("%1 is not this program's journal window: %2")
                             .arg(path, library.errorString())};
    const QByteArray program = ProgramBuildId();
    if (program.isEmpty() || program != host)
        return {nullptr, QStringLiteral("%1 was built for another build of the program (%2, this "
                                        "one is %3); install them together")
                             .arg(path, QLatin1String(host),
                                  program.isEmpty() ? QStringLiteral("without a build ID")
                                                    : QString::fromLatin1(program))};
    // The build ID already ties the module to this build; the version still guards a module
    // written by hand or a program that does not check its build.
    if (module->version != kJournalWindowInterface || !module->make)
        return {nullptr, QStringLiteral("%1 offers version %2 of the journal window's interface, "
                                        "this program version %3; install them together")
                             .arg(path)
                             .arg(module->version)
                             .arg(kJournalWindowInterface)};
    return {module->make, {}};
}

QDialog *MakeJournalWindowFromModule(const JournalWindowHost &host, QWidget *parent)
{
    static JournalWindowMaker make = nullptr;
    if (!make) {
        const LoadedJournalModule module = LoadJournalModule(ProgramDirectory());
        if (!module.make) {
            controls::ShowFaultBox(
                QStringLiteral(
                    "The journal window cannot open; the calculators work as before.\n\n%1")
                    .arg(module.problem));
            return nullptr;
        }
        make = module.make;
    }
    return make(host, parent);
}
