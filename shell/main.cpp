#include "calculators/run_journal.h"
#include "cli/command_line.h"
#include "journal/journal.h"
#include "shell/Unit1.h"
#include "shell/font_config_load.h"
#include "shell/journal_opening.h"
#include "shell/journal_start.h"
#include "shell/start_up.h"

#include <QApplication>
#include <memory>
#include <optional>

int main(int argc, char *argv[])
{
    // Decided before any application object: a script's command must never wait for a display.
    if (cli::RunsWithoutDisplay(argc, argv))
        return cli::RunWithoutDisplay(argc, argv);

    FontConfigLoad fonts;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(journal::ProgramVersion());
    JournalChoice journalChoice;
    if (const std::optional<cli::Status> status =
            cli::ChooseJournal(QCoreApplication::arguments(), journalChoice))
        return *status;
    StartUp();
    InstallJournalKey();
    fonts.wait();

    // Outlives the windows, whose last Runs it still takes; leaving flushes it (bounded).
    std::unique_ptr<journal::Journal> journal;
    auto mainWindow = std::make_unique<TForm1>(nullptr);
    Form1 = mainWindow.get();
    OpenJournalAfterFirstPaint(Form1, journalChoice, journal);
    PreloadWindows(Form1);
    Form1->show();
    const int code = app.exec();
    Form1 = nullptr;
    mainWindow.reset();
    calculators::SetRunJournal(nullptr);
    return code;
}
