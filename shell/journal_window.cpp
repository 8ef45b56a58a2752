/*
 * A dialog that lists the journal's entries through a journal::Listing model behind a
 * ListingProxy, filters them by calculator, date range and note text, draws the chosen
 * calculator's trend and prints, saves as PDF or exports CSV. It reads through its own
 * journal::Reader, opened from the journal's path, and reopens that reader after an error unless
 * the journal's server is offline. Refresh is the hub: filter changes call it directly, while note
 * typing and the journal's Committed, NoteSaved and Backlog signals go through the 150 ms refresh_
 * timer. Refresh starts the zero-interval trend_ timer so the chart is read after the table, and
 * ShowStatus chooses one message for the bold status line.
 */
#include "shell/journal_window.h"

#include "journal/export.h"
#include "journal/journal.h"
#include "journal/listing.h"
#include "shell/journal_listing.h"
#include "shell/journal_opening.h"
#include "shell/journal_report.h"
#include "shell/trend_chart.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

using journal::ViewColumn;

// Sorted newest first by time until a header is clicked.
JournalWindow::JournalWindow(journal::Journal *journal, QWidget *parent)
    : QDialog(parent), journal_(journal), model_(new journal::Listing(this)),
      sortColumn_(journal::ViewTime), sortOrder_(Qt::DescendingOrder), status_(new QLabel),
      calculator_(new QComboBox), fromOn_(new QCheckBox(QStringLiteral("&From"))),
      from_(new QDateEdit), toOn_(new QCheckBox(QStringLiteral("&To"))), to_(new QDateEdit),
      note_(new QLineEdit), table_(new QTableView), chart_(new TrendChart),
      noteButton_(new QPushButton(QStringLiteral("&Note..."))), refresh_(new QTimer(this)), trend_(new QTimer(this))
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("Laboratory journal"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    status_->setObjectName(QStringLiteral("status"));
    status_->setAccessibleName(QStringLiteral("Journal status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    status_->hide();

    calculator_->setObjectName(QStringLiteral("calculator"));
    calculator_->setAccessibleName(QStringLiteral("Calculator"));
    // Empty data means every calculator: CurrentFilter passes the empty string on, and
    // RefreshTrend then draws no trend.
    calculator_->addItem(QStringLiteral("All calculators"), QString());
    for (const Shown &shown : kCalculators)
        calculator_->addItem(QString::fromUtf8(shown.title), QString::fromLatin1(shown.calculator));

    const QDate today = QDate::currentDate();
    // The From date starts 30 days back and To starts at today, but both boxes start unchecked, so
    // the list begins with all dates and each editor is enabled only while its box is checked.
    for (auto [on, edit, name, date] :
         {std::tuple{fromOn_, from_, "from", today.addDays(-30)}, {toOn_, to_, "to", today}}) {
        on->setObjectName(QStringLiteral("%1On").arg(QLatin1String(name)));
        on->setAccessibleName(QStringLiteral("Entries %1 a day")
                                  .arg(name == std::string_view("from") ? QStringLiteral("from")
                                                                        : QStringLiteral("up to")));
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(name == std::string_view("from") ? QStringLiteral("First day")
                                                                 : QStringLiteral("Last day"));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(date);
        edit->setEnabled(false);
        connect(on, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(on, &QCheckBox::toggled, this, &JournalWindow::Refresh);
        connect(edit, &QDateEdit::dateChanged, this, &JournalWindow::Refresh);
    }

    note_->setObjectName(QStringLiteral("noteText"));
    note_->setAccessibleName(QStringLiteral("Note contains"));
    note_->setPlaceholderText(QStringLiteral("Note contains..."));
    note_->setClearButtonEnabled(true);

    auto *proxy = new ListingProxy(this);
    proxy->setSourceModel(model_);
    table_->setObjectName(QStringLiteral("entries"));
    table_->setAccessibleName(QStringLiteral("Journal entries"));
    table_->setModel(proxy);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // One line of text a row, at any font size.
    table_->verticalHeader()->setMinimumSectionSize(0);
    // One and a half line heights per row; the zero minimum keeps the style from raising it.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() * 3 / 2);
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    table_->horizontalHeader()->setSortIndicator(sortColumn_, sortOrder_);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    auto *filters = new QHBoxLayout;
    auto *calculatorLabel = new QLabel(QStringLiteral("&Calculator:"));
    calculatorLabel->setBuddy(calculator_);
    filters->addWidget(calculatorLabel);
    filters->addWidget(calculator_);
    filters->addSpacing(fontMetrics().averageCharWidth() * 2);
    filters->addWidget(fromOn_);
    filters->addWidget(from_);
    filters->addWidget(toOn_);
    filters->addWidget(to_);
    filters->addSpacing(fontMetrics().averageCharWidth() * 2);
    filters->addWidget(note_, 1);

    auto *split = new QSplitter(Qt::Vertical);
    split->setObjectName(QStringLiteral("split"));
    split->setChildrenCollapsible(false);
    split->addWidget(table_);
    split->addWidget(chart_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Large sizes in a 3:2 ratio give the table three fifths of the height and the chart two
    // fifths at first.
    split->setSizes({3000, 2000});

    auto *buttons = new QHBoxLayout;
    const auto button = [&](QPushButton *made, const char *name, const QString &accessible,
                            void (JournalWindow::*action)()) {
        made->setObjectName(QString::fromLatin1(name));
        made->setAccessibleName(accessible);
        // Not auto-default, so Enter in the note filter or the table clicks no button.
        made->setAutoDefault(false);
        connect(made, &QPushButton::clicked, this, action);
        buttons->addWidget(made);
        return made;
    };
    button(noteButton_, "noteButton", QStringLiteral("Edit the note"), &JournalWindow::EditNote);
    buttons->addStretch();
    button(new QPushButton(QStringLiteral("&Print...")), "print", QStringLiteral("Print"),
           &JournalWindow::Print);
    button(new QPushButton(QStringLiteral("Save as P&DF...")), "pdf", QStringLiteral("Save as PDF"),
           &JournalWindow::AskPdf);
    button(new QPushButton(QStringLiteral("&Export CSV...")), "exportCsv",
           QStringLiteral("Export CSV"), &JournalWindow::AskCsv);
    button(new QPushButton(QStringLiteral("Cl&ose")), "close", QStringLiteral("Close"),
           &JournalWindow::Close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    auto *editNote = new QAction(QStringLiteral("Edit note"), this);
    editNote->setShortcut(Qt::Key_F2);
    editNote->setShortcutContext(Qt::WindowShortcut);
    connect(editNote, &QAction::triggered, this, &JournalWindow::EditNote);
    addAction(editNote);

    // Zero interval, single shot: the trend is read when control returns to the event loop, after
    // the table has been painted.
    trend_->setSingleShot(true);
    trend_->setInterval(0);
    connect(trend_, &QTimer::timeout, this, &JournalWindow::RefreshTrend);
    refresh_->setSingleShot(true);
    // Each keystroke or journal signal restarts the 150 ms wait, so a burst produces one Refresh
    // after it ends.
    refresh_->setInterval(150);
    connect(refresh_, &QTimer::timeout, this, &JournalWindow::Refresh);
    connect(calculator_, &QComboBox::currentIndexChanged, this, &JournalWindow::Refresh);
    connect(note_, &QLineEdit::textChanged, refresh_, qOverload<>(&QTimer::start));
    // A header click re-queries with the new column and order instead of sorting only the rows
    // already loaded.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                sortColumn_ = column;
                sortOrder_ = order;
                Refresh();
            });
    connect(table_, &QAbstractItemView::doubleClicked, this, &JournalWindow::EditNoteAt);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &JournalWindow::ShowStatus);
    connect(model_, &journal::Listing::Failed, this, &JournalWindow::ShowStatus);

    if (journal_) {
        // A reopened journal gets a new reader before the list is read again.
        connect(journal_, &journal::Journal::Opened, this, [this] {
            OpenReader();
            Refresh();
        });
        // A burst of Runs or notes is one refresh.
        connect(journal_, &journal::Journal::Committed, refresh_, qOverload<>(&QTimer::start));
        connect(journal_, &journal::Journal::NoteSaved, refresh_, qOverload<>(&QTimer::start));
        connect(journal_, &journal::Journal::Problem, this, &JournalWindow::ShowStatus);
        // A server that answers again: read it again (a reader that failed is opened anew).
        connect(journal_, &journal::Journal::Backlog, refresh_, qOverload<>(&QTimer::start));
    }

    // Roomy, but never past the screen: at a large scale factor the buttons would be off it.
    const int em = fontMetrics().averageCharWidth();
    // 150 average character widths by 45 lines, capped at 90% of the screen. Example: 8 by 16
    // pixels gives 1200x720; on a 1280x720 available area it becomes 1152x648.
    QSize size(em * 150, fontMetrics().height() * 45);
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    // Fills the list at once, with the reader opened by the call below.
    Refresh();
    table_->setFocus();
}

JournalWindow::~JournalWindow()
{
    // The model's query runs on the Reader's connection: end it first.
    model_->Clear();
}

// Unchecked ends stay invalid QDateTimes, which mean no bound. The last day D becomes midnight of
// D+1 so that the whole of D is included; RefreshTrend subtracts one millisecond for its end.
journal::Filter JournalWindow::CurrentFilter() const
{
    journal::Filter filter;
    filter.calculator = calculator_->currentData().toString();
    if (fromOn_->isChecked())
        filter.from = from_->date().startOfDay();
    if (toOn_->isChecked())
        filter.to = to_->date().addDays(1).startOfDay();
    filter.noteText = note_->text();
    return filter;
}

void JournalWindow::OpenReader()
{
    // The model is cleared before the reader is destroyed, since its query runs on that reader's
    // connection.
    model_->Clear();
    reader_.reset();
    if (journal_)
        reader_ = std::make_unique<journal::Reader>(journal_->Path());
}

void JournalWindow::Refresh()
{
    // Stopped first, so a pending debounced refresh does not run this again.
    refresh_->stop();
    // A server the journal cannot reach now is not asked again from here: a host that does not
    // answer would hold the window for the whole connect timeout. Backlog tells when it answers.
    if ((!reader_ || !reader_->Error().isEmpty()) && !ServerAway())
        OpenReader();
    // Taken before the query because rows can move; the selection is restored by id.
    const qint64 selected = SelectedId();
    if (reader_ && model_->Show(*reader_, CurrentFilter(), sortColumn_, sortOrder_)) {
        // Columns without a title stay hidden.
        for (int column = 0; column < journal::ViewColumnCount; ++column)
            table_->setColumnHidden(column, Title(column).isEmpty());
        // Sized only once, so widths the user drags are kept over later refreshes.
        if (!sized_) {
            // Wide enough for their usual contents; the note takes what is left.
            const QFontMetrics metrics = table_->fontMetrics();
            const auto width = [&](const char *sample) {
                return metrics.horizontalAdvance(QString::fromUtf8(sample)) +
                       metrics.averageCharWidth() * 3;
            };
            table_->setColumnWidth(journal::ViewTime, width("2026-12-16 23:59:59"));
            table_->setColumnWidth(journal::ViewCalculator, width("Conductivity before H-filter"));
            table_->setColumnWidth(journal::ViewInputs,
                                   width("pH = 9.000; Ammonia in ppb = 500.0"));
            table_->setColumnWidth(journal::ViewResult, width("12.3456 µS/cm"));
            table_->setColumnWidth(journal::ViewNotices, width("Chloride cuts"));
            table_->setColumnWidth(journal::ViewOutcome, width("Outcome"));
            sized_ = true;
        }
        // Linear search for the old id; -1 for no selection skips the loop.
        for (int row = 0; selected >= 0 && row < model_->rowCount(); ++row)
            if (model_->index(row, journal::ViewId).data().toLongLong() == selected) {
                table_->selectRow(row);
                break;
            }
    } else {
        model_->Clear();
    }
    // Notes can be edited only while the journal records and the reader works; EditNoteAt checks
    // this button too, so F2 and double-click obey the same rule.
    noteButton_->setEnabled(journal_ && !journal_->Dropping() && reader_ &&
                            reader_->Error().isEmpty());
    // After the table's paint: a year of one calculator takes longer to read than its first rows.
    trend_->start();
    ShowStatus();
}

void JournalWindow::RefreshTrend()
{
    const journal::Filter filter = CurrentFilter();
    const Shown *shown = Find(filter.calculator);
    if (!shown) {
        chart_->SetPoints({}, 0, 0, {},
                          QStringLiteral("Choose a calculator to see the trend of its results."));
        return;
    }
    std::vector<journal::TrendPoint> points;
    if (reader_ && reader_->Error().isEmpty())
        reader_->Trend(filter, points);
    // Start: the filter's first day, else the first point, else now. End: the last millisecond
    // before the exclusive To bound, else the last point, else the start. With no points and no
    // dates both ends are now.
    qint64 from = filter.from.isValid() ? filter.from.toMSecsSinceEpoch()
                  : points.empty()      ? QDateTime::currentMSecsSinceEpoch()
                                        : points.front().instant;
    qint64 to = filter.to.isValid() ? filter.to.toMSecsSinceEpoch() - 1
                : points.empty()    ? from
                                    : points.back().instant;
    chart_->SetPoints(std::move(points), from, to, QString::fromUtf8(shown->unit));
}

// One message in priority order: no journal, journal dropping entries, server unreachable while
// the reader is unusable, then the reader's own error. Empty text hides the line, and each call
// replaces any PDF or CSV error shown.
void JournalWindow::ShowStatus()
{
    QString text;
    if (!journal_)
        text = QStringLiteral("Nothing is recorded: the program was started without a journal "
                              "(--no-journal).");
    else if (journal_->Dropping())
        text = QStringLiteral("The journal has stopped recording. %1").arg(WindowJournalProblem());
    else if (ServerAway() && (!reader_ || !reader_->Error().isEmpty()))
        text = QStringLiteral("The journal server cannot be reached; %1 entries of this computer "
                              "wait for it.")
                   .arg(journal_->WaitingCount());
    else if (reader_ && !reader_->Error().isEmpty())
        text = reader_->Error();
    status_->setText(text.trimmed());
    status_->setVisible(!text.isEmpty());
}

bool JournalWindow::ServerAway() const
{
    return journal_ && journal_->IsServer() && journal_->Offline();
}

// -1 when there is no current row or the current row is not selected.
qint64 JournalWindow::SelectedId() const
{
    const QModelIndex current = table_->selectionModel()->currentIndex();
    if (!current.isValid() || !table_->selectionModel()->isRowSelected(current.row()))
        return -1;
    return model_->index(current.row(), journal::ViewId).data().toLongLong();
}

void JournalWindow::EditNote()
{
    EditNoteAt(table_->selectionModel()->currentIndex());
}

void JournalWindow::EditNoteAt(const QModelIndex &index)
{
    if (!index.isValid() || !noteButton_->isEnabled())
        return;
    // The id, time and current note are all read from the clicked row of model_, whichever column
    // was clicked.
    const qint64 id = model_->index(index.row(), journal::ViewId).data().toLongLong();
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("noteDialog"));
    dialog.setWindowTitle(QStringLiteral("Note"));
    dialog.setLabelText(
        QStringLiteral("Note on the entry of %1:")
            .arg(LocalTime(model_->index(index.row(), journal::ViewInstant).data().toLongLong())));
    dialog.setTextValue(model_->index(index.row(), journal::ViewNote).data().toString());
    // The new note reaches the list through NoteSaved and the refresh timer.
    if (dialog.exec() == QDialog::Accepted && journal_)
        journal_->SetNote(id, dialog.textValue());
}

// QSqlQueryModel loads rows in batches as they are needed; a report needs every row, so it fetches
// until none are left.
void JournalWindow::FetchAll(QSqlQueryModel &model) const
{
    while (model.canFetchMore())
        model.fetchMore();
}

QString JournalWindow::PeriodText() const
{
    const QString from = from_->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString to = to_->date().toString(QStringLiteral("yyyy-MM-dd"));
    if (fromOn_->isChecked() && toOn_->isChecked())
        return QStringLiteral("From %1 to %2").arg(from, to);
    if (fromOn_->isChecked())
        return QStringLiteral("From %1").arg(from);
    if (toOn_->isChecked())
        return QStringLiteral("Up to %1").arg(to);
    return QStringLiteral("All dates");
}

JournalReport JournalWindow::Report()
{
    // A trend refresh still pending would leave the chart on the previous filters, so it runs now.
    if (trend_->isActive()) { // the chart must show the filters the table does
        trend_->stop();
        RefreshTrend();
    }
    JournalReport report;
    report.period = PeriodText();
    report.calculator = calculator_->currentText();
    for (const ViewColumn column : kShownColumns)
        report.headers << Title(column);
    if (reader_ && reader_->Error().isEmpty()) {
        // A separate model gets every matching row, so the table and its lazy loading stay as they
        // are.
        QSqlQueryModel all;
        ListingProxy shown;
        shown.setSourceModel(&all);
        if (reader_->Show(all, CurrentFilter(), sortColumn_, sortOrder_)) {
            FetchAll(all);
            for (int row = 0; row < all.rowCount(); ++row) {
                QStringList fields;
                for (const ViewColumn column : kShownColumns)
                    fields << shown.index(row, column).data().toString();
                report.rows << fields;
            }
        }
        // Ended here, before the reader is used again, as the destructor does for model_.
        all.clear();
    }
    if (!calculator_->currentData().toString().isEmpty()) {
        const QSize old = chart_->size();
        // A hidden chart is grabbed at no less than 800x300 and is then given its old size back.
        if (!chart_->isVisible())
            chart_->resize(std::max(old.width(), 800), std::max(old.height(), 300));
        report.chart = chart_->grab().toImage();
        if (!chart_->isVisible())
            chart_->resize(old);
    }
    return report;
}

int JournalWindow::SavePdf(const QString &path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(windowTitle());
    printer.setCreator(QStringLiteral("Drum water"));
    // Returns the printing result, and AskPdf treats 0 as failure.
    return PrintJournalReport(printer, Report());
}

void JournalWindow::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    if (dialog.exec() == QDialog::Accepted)
        PrintJournalReport(printer, Report());
}

void JournalWindow::AskPdf()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"),
                                                      QStringLiteral("journal.pdf"),
                                                      QStringLiteral("PDF files (*.pdf)"));
    if (!path.isEmpty() && SavePdf(path) == 0) {
        status_->setText(QStringLiteral("The report could not be written to %1.").arg(path));
        status_->show();
    }
}

void JournalWindow::AskCsv()
{
    if (!journal_)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                                      QStringLiteral("journal.csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    const journal::Filter filter = CurrentFilter();
    QString error;
    // The count sets the progress range; a negative count leaves its reason in `error`, which is
    // shown below.
    const qint64 total = journal::CountEntries(journal_->Path(), filter, &error);
    if (total >= 0) {
        // QProgressDialog takes int, so counts above INT_MAX are clamped.
        QProgressDialog progress(QStringLiteral("Exporting the journal..."),
                                 QStringLiteral("Cancel"), 0, int(std::min<qint64>(total, INT_MAX)),
                                 this);
        progress.setObjectName(QStringLiteral("exportProgress"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        const auto step = [&](qint64 done) {
            // Every row calls this: show and answer Cancel now and then only.
            if (done % 256 == 0) {
                progress.setValue(int(std::min<qint64>(done, INT_MAX)));
                QCoreApplication::processEvents();
            }
            return !progress.wasCanceled();
        };
        // Only a failed export keeps its message; success and cancel leave the status line empty.
        if (journal::ExportCsvFile(journal_->Path(), filter, path, step, &error) !=
            journal::ExportStatus::Failed)
            error.clear();
    }
    status_->setText(error);
    status_->setVisible(!error.isEmpty());
}

void JournalWindow::Close()
{
    close();
}
