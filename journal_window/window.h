#pragma once

#include "journal/reader.h"
#include "journal_window/interface.h"
#include "journal_window/report.h"

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class JournalReading;
class JournalRows;
class ListingProxy;
struct JournalReadingHere;
class QPrinter;
class QProgressDialog;
class QTableView;
class QTimer;
class TrendChart;

namespace journal {
class Journal;
}

// The laboratory journal as a table, newest first, narrowed by calculator, period and note, sorted
// by any column; everything recorded of the selected entry; the selected calculator's trend; the
// note of an entry; print, PDF and CSV of the entries the filters select. Its size, columns,
// panes and filters are remembered (QSettings) when it is hidden, and taken again when opened. It reads on threads of its own (JournalReading): while they read it
// says "reading…" and answers the operator; print, PDF and CSV show their progress and can be
// cancelled.
class JournalWindow : public QDialog
{
    Q_OBJECT

public:
    // Shows `journal` (nullptr: says that nothing is recorded). Reads it through a Reader of its
    // own, on a thread of its own, as soon as the journal has opened its file. On a server it
    // lists a page at a time, says in its status line when the server cannot be read, and reads
    // again when it answers.
    explicit JournalWindow(journal::Journal *journal, QWidget *parent = nullptr);
    // The same, over what the program offers; the status line names the host's last problem.
    explicit JournalWindow(const JournalWindowHost &host, QWidget *parent = nullptr);
    ~JournalWindow() override;

    // What the table, the chart and the report show now.
    journal::Filter CurrentFilter() const;
    // Starts writing the report of the entries shown, in the table's order, to a PDF file;
    // ReportWritten tells when it is done. Nothing while a report or an export is under way.
    void SavePdf(const QString &path);
    // Starts exporting the entries the filters select to a CSV file, whole or not at all;
    // CsvWritten tells when it is done.
    void ExportCsv(const QString &path);
    // Starts reading every page of the journal file (PRAGMA integrity_check) beside the
    // writer; the verdict is shown in a box and told by Checked. Nothing for a server, or while a
    // report, an export or a check is under way.
    void CheckJournal();
    // A listing, a trend, a report or an export is being read.
    bool Reading() const;
    // Asks what to sign (the selected entries or the filter's), how and, on a server, the
    // role's password, then signs on a thread of its own; Signed tells how it went. Nothing
    // while a report, an export, a check or a signature is under way.
    void SignEntries();
    // Starts walking the journal's hash chain on a reading thread, with progress and cancel; the
    // verdict is shown in a box and told by ChainVerified.
    void VerifyChain();

protected:
    void hideEvent(QHideEvent *event) override;

signals:
    // The full check's verdict, one line; `sound` false also when it could not be done.
    void Checked(bool sound, const QString &verdict);
    // The report's pages; 0 when it failed or was cancelled.
    void ReportWritten(int pages);
    // Whether the file was written (false: failed or cancelled, and no file left).
    void CsvWritten(bool written);
    // A signature asked for was made (`done`) or not; `text` as the box says it.
    void Signed(bool done, const QString &text);
    // The chain's verdict; `intact` false also when it could not be checked.
    void ChainVerified(bool intact, const QString &verdict);

private:
    void OpenReader();
    bool ServerAway() const; // the journal's server did not answer its last attempt
    void Refresh();
    void Listed(const QString &error);
    void ShowReading();
    void RefreshTrend();
    // The sampling points' and the limits' dialogs, from the window's context menu.
    void AddNormsActions();
    void OpenPoints();
    void OpenLimits();
    void ShowStatus();
    void ShowDetails();
    // The selected entry's history, read on the listing's thread as the details ask for it.
    void AskHistory(qint64 id);
    // The context menu's items of the record: sign, verify, history in reports and exports.
    void AddRecordActions();
    // What the connected role may do, read once with the listing's reader; the actions it may
    // not are disabled, their tooltips naming the right.
    void AskRights();
    void TakeRights(const journal::Rights &rights);
    bool CanNote() const;
    // The Signed column, once the listing holds a signed entry.
    void ShowSignatures(int first, int last);
    QList<qint64> SelectedIds() const;
    // Takes the norms read with the listing: with sampling points, the Point and Level columns
    // and filters are shown (none: the window as it always was), and a remembered point filter
    // applies.
    void TakeNorms(const journal::Norms &norms);
    bool HasPoints() const { return !norms_.points.isEmpty(); }
    // The columns shown now: kShownColumns, and kNormsColumns with points.
    QList<int> ShownNow() const;
    // Each column as wide as its text in the rows listed, the note taking what is left; the
    // window widened for them as far as the screen allows.
    void FitColumns();
    void RestoreLayout();
    void SaveLayout() const;
    void EditNote();
    void EditNoteAt(const QModelIndex &index);
    void Print();
    void AskPdf();
    void AskCsv();
    void Close();
    qint64 SelectedId() const;
    QString PeriodText() const;
    // The report's title, period and chart, its rows left to the reading.
    JournalReport Report();
    // Reads the report's rows on a thread of its own and prints it there on `printer`.
    void PrintReport(std::shared_ptr<QPrinter> printer);
    // Says that `entries` are too many for a report, and offers the CSV export instead.
    void RefuseReport(qint64 entries);
    // Runs `work` (its error, or empty) on a reading thread of its own, with a progress dialog
    // whose Cancel stops it; then `done` here, unless it was cancelled.
    // A long reading's progress, counted on its thread and shown here.
    struct Counts
    {
        std::atomic<qint64> done = 0;
        std::atomic<qint64> total = -1; // not known yet
    };
    using LongWork = std::function<QString(JournalReadingHere &here, Counts &counts)>;
    void RunLong(const QString &label, const char *name, LongWork work,
                 std::function<void(const QString &error)> done,
                 std::function<void()> cancelled);
    void EndLong();

    QPointer<journal::Journal> journal_;
    QString (*lastProblem_)() = nullptr;
    ListingProxy *proxy_;
    journal::Norms norms_;
    bool normsKnown_ = false;           // read once since the reader was opened
    QString wantedPoint_;               // remembered, until the norms say which points there are
    journal::Filter listed_;            // the filter of the last listing asked for
    JournalReading *reading_ = nullptr; // the listing's and the trend's
    JournalRows *model_;
    QString readerError_; // the listing's last answer
    bool readerOk_ = false;
    int sortColumn_;
    Qt::SortOrder sortOrder_;
    qint64 reselect_ = -1; // the entry to select again once the listing comes
    QList<qint64> reselectMore_; // and the others selected with it
    bool fitColumns_ = true; // until the first rows come, unless widths were remembered
    bool sizeRemembered_ = false;
    bool trendWaiting_ = false;
    bool trendAgain_ = false;
    JournalReading *long_ = nullptr; // a report's or an export's
    QProgressDialog *progress_ = nullptr;

    QLabel *status_;
    QComboBox *calculator_;
    QCheckBox *fromOn_;
    QDateEdit *from_;
    QCheckBox *toOn_;
    QDateEdit *to_;
    QLineEdit *note_;
    QWidget *normsFilters_;
    QComboBox *point_;
    QComboBox *level_;
    QTableView *table_;
    QPlainTextEdit *details_;
    QSplitter *split_;
    QSplitter *bottom_;
    TrendChart *chart_;
    QPushButton *noteButton_;
    QTimer *refresh_;
    QTimer *trend_;
    QLabel *reading_label_;
    QList<QPushButton *> longButtons_;

    // The selected entry's history: whose it is, and whether a newer listing made it old.
    qint64 historyOf_ = -1;
    quint64 historyRoundOf_ = 0;
    qint64 historyAsked_ = -1;
    quint64 historyAskedRound_ = 0;
    quint64 historyRound_ = 0; // one more with each listing
    QList<journal::Change> history_;
    bool rightsAsked_ = false;
    journal::Rights rights_;
    bool signedShown_ = false;
    QAction *signAction_ = nullptr;
    QAction *verifyAction_ = nullptr;
    QAction *reportHistory_ = nullptr;
    QAction *csvHistory_ = nullptr;
    QList<QAction *> normsActions_;
    std::thread signing_; // a signature on its way; joined before the window goes
};
