#include "shell/journal_start.h"

#include "calculators/run_journal.h"
#include "controls/message.h"
#include "controls/preload.h"
#include "journal/journal.h"
#include "shell/journal_opening.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

JournalChoice ChooseJournal(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Conductivity and pH of boiler drum water, before and after the H-filter."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption file(QStringLiteral("journal"),
                                  QStringLiteral("Record every Run in the journal file PATH."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption off(QStringLiteral("no-journal"), QStringLiteral("Record nothing."));
    parser.addOptions({file, off});
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "drumwater: %s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "drumwater: unexpected argument \"%s\"\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        std::exit(2);
    }

    JournalChoice choice;
    choice.off = parser.isSet(off);
    if (parser.isSet(file))
        choice.path = parser.value(file);
    else if (qEnvironmentVariableIsSet("DRUMWATER_JOURNAL"))
        choice.path = qEnvironmentVariable("DRUMWATER_JOURNAL");
    else
        choice.path = journal::DefaultPath();
    return choice;
}

void OpenJournalAfterFirstPaint(QWidget *mainWindow, const JournalChoice &choice,
                                std::unique_ptr<journal::Journal> &journal)
{
    if (choice.off || choice.path.isEmpty()) {
        calculators::SetRunJournal(nullptr);
        return;
    }
    controls::RunAfterFirstPaint(mainWindow, {[path = choice.path, &journal] {
                                     journal = std::make_unique<journal::Journal>(path);
                                     QObject::connect(journal.get(), &journal::Journal::Problem,
                                                      journal.get(), &controls::ShowMessage,
                                                      Qt::QueuedConnection);
                                     calculators::SetRunJournal(journal.get());
                                     SetWindowJournal(journal.get());
                                 }});
}
