/*
 * Lists the laboratory journal's entries under a row of filters, with a details pane and a trend
 * chart of the chosen calculator, and prints, exports or checks them, all read on background
 * JournalReading objects. A change of filter, a commit, a note or new norms leads to Refresh,
 * directly or through the 150 ms refresh_ timer. Refresh builds the filter with CurrentFilter and
 * lists through model_ on reading_; the norms read after the listing come back through TakeNorms.
 * Listed then restores the selection, and the zero-delay trend_ timer posts RefreshTrend's reduced
 * read for the chart. Reports, CSV export and the file check each run through RunLong on a
 * separate long_ reading behind a progress dialog, and EndLong ends them. The layout and filters
 * are saved to QSettings on hiding or quitting, and restored during construction with the filters'
 * signals blocked.
 */
#include "journal_window/window.h"

#include "journal/file/check.h"
#include "journal/audit.h"
#include "journal/export.h"
#include "journal/journal.h"
#include "journal_window/listing.h"
#include "journal_window/limits_dialog.h"
#include "journal_window/listing_proxy.h"
#include "journal_window/points_dialog.h"
#include "journal_window/record.h"
#include "journal_window/reading.h"
#include "journal_window/report.h"
#include "journal_window/rows.h"
#include "journal_window/trend_chart.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

using journal::ViewColumn;

namespace {

// Where the layout is remembered: the program's settings, whatever its window title says.
QSettings LayoutSettings()
{
    // Fixed organisation and application names: the remembered layout is found under the same key
    // whatever the window title says.
    return QSettings(QStringLiteral("kestrow"), QStringLiteral("drumwater"));
}
// Every key SaveLayout writes and RestoreLayout reads sits under this group, so a key renamed in
// one must be renamed in the other.
const QString kLayoutGroup = QStringLiteral("JournalWindow");

// The report's section of excursions: per sampling point (in the norms' order), each entry
// beyond normal in time order, with its time, calculator, result and level in the entries'
// columns. Nothing without points.
class Excursions
{
public:
    // Keeps a reference to `norms`, which must outlive this object; `columns` is the report's
    // column order, and every stored field list is indexed by it.
    Excursions(const journal::Norms &norms, const QList<int> &columns)
        : norms_(norms), columns_(columns)
    {}

    // Keeps a row only when its level is above kNormal. Of its fields it keeps time, calculator,
    // result and level, and leaves the others empty so the row still has one field per report
    // column. With columns Time, Calculator, Inputs, Result, Level and Note, for example, `kept`
    // holds six strings and Inputs and Note stay blank.
    void Add(const QVariantList &row, const QStringList &fields)
    {
        // With no sampling points the report has no excursions section at all, so nothing is
        // collected.
        if (norms_.points.isEmpty() || RowLevel(row) <= journal::kNormal)
            return;
        // Starts with fields.size() empty strings, one for each report column.
        QStringList kept(fields.size());
        for (const int column :
             {journal::ViewTime, journal::ViewCalculator, journal::ViewResult, journal::ViewLevel})
            if (const qsizetype at = columns_.indexOf(column); at >= 0)
                kept[at] = fields.value(at);
        // Grouped by the row's point code; a row without a point goes under the empty code.
        // Instant and id are kept only for sorting.
        byPoint_[row.value(journal::ViewPoint).toString()].append(
            {row.value(journal::ViewInstant).toLongLong(), row.value(journal::ViewId).toLongLong(),
             std::move(kept)});
    }

    // Moves each entry's fields into the rows it returns, so it is meant to be called once, after
    // every Add.
    QList<ReportRow> Rows()
    {
        QList<ReportRow> rows;
        if (norms_.points.isEmpty())
            return rows;
        // Points exist but no entry went beyond normal: a single heading says so, so the reader
        // knows the section was not just left out.
        if (byPoint_.isEmpty()) {
            rows.append(
                {{}, QStringLiteral("Excursions: no entry beyond normal"), ReportRow::Heading});
            return rows;
        }
        // Sections follow the norms' point order. Codes found in rows but absent from the norms,
        // such as a point removed since, come after them in the map's sorted order.
        QStringList codes;
        for (const journal::SamplingPoint &point : norms_.points)
            codes << point.code;
        for (const QString &code : byPoint_.keys())
            if (!codes.contains(code))
                codes << code;
        for (const QString &code : codes) {
            auto found = byPoint_.find(code);
            if (found == byPoint_.end())
                continue;
            QList<Excursion> &list = *found;
            // By instant, ties broken by id, so the section reads in time order whatever sort
            // order the listing used.
            std::ranges::sort(list, {},
                              [](const Excursion &e) { return std::pair(e.instant, e.id); });
            // Null for a code the norms do not know; the heading then gives only the code, e.g.
            // "Excursions at X1: 1 entry beyond normal".
            const journal::SamplingPoint *point = norms_.FindPoint(code);
            rows.append(
                {{},
                 QStringLiteral("Excursions at %1%2: %3")
                     .arg(code, point ? QStringLiteral(", ") + point->name : QString(),
                          list.size() == 1
                              ? QStringLiteral("1 entry beyond normal")
                              : QStringLiteral("%1 entries beyond normal").arg(list.size())),
                 ReportRow::Heading});
            for (Excursion &excursion : list)
                rows.append({std::move(excursion.fields), {}, ReportRow::SectionRow});
        }
        return rows;
    }

private:
    struct Excursion
    {
        qint64 instant;
        qint64 id;
        QStringList fields;
    };
    const journal::Norms &norms_;
    QList<int> columns_;
    QMap<QString, QList<Excursion>> byPoint_;
};

// Compares every field CurrentFilter sets. TakeNorms relies on it to tell whether the listing on
// screen still matches the filters, so a field that CurrentFilter starts to fill must be compared
// here as well.
bool SameFilter(const journal::Filter &a, const journal::Filter &b)
{
    return a.calculator == b.calculator && a.from == b.from && a.to == b.to &&
           a.noteText == b.noteText && a.point == b.point && a.minLevel == b.minLevel;
}

} // namespace

// A host holding only the journal: lastProblem_ stays empty, and ShowStatus then adds no problem
// text when the journal stops recording.
JournalWindow::JournalWindow(journal::Journal *journal, QWidget *parent)
    : JournalWindow(JournalWindowHost{.journal = journal}, parent)
{}

// The widgets are made in the initializer list without parents; each gets its parent when it is
// added to a layout or splitter below.
JournalWindow::JournalWindow(const JournalWindowHost &host, QWidget *parent)
    : QDialog(parent), journal_(host.journal), lastProblem_(host.lastProblem),
      proxy_(new ListingProxy(this)), model_(new JournalRows(this)), sortColumn_(journal::ViewTime),
      sortOrder_(Qt::DescendingOrder), status_(new QLabel), calculator_(new QComboBox),
      fromOn_(new QCheckBox(QStringLiteral("&From"))), from_(new QDateEdit),
      toOn_(new QCheckBox(QStringLiteral("&To"))), to_(new QDateEdit), note_(new QLineEdit),
      normsFilters_(new QWidget), point_(new QComboBox), level_(new QComboBox),
      table_(new QTableView), details_(new QPlainTextEdit), split_(new QSplitter(Qt::Vertical)),
      bottom_(new QSplitter(Qt::Horizontal)), chart_(new TrendChart),
      noteButton_(new QPushButton(QStringLiteral("&Note..."))), refresh_(new QTimer(this)),
      trend_(new QTimer(this)), reading_label_(new QLabel(QStringLiteral("reading…")))
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("Laboratory journal"));
    // A top-level window with minimise and maximise buttons, unlike a plain dialog.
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
    calculator_->addItem(QStringLiteral("All calculators"), QString());
    // The first item's data is an empty string, which CurrentFilter passes on as "no calculator
    // filter".
    for (const Shown &shown : ShownCalculators())
        calculator_->addItem(shown.title, shown.calculator);

    const QDate today = QDate::currentDate();
    // The From edit starts 30 days back and To starts today, both disabled until their box is
    // ticked. RestoreLayout may replace these values afterwards.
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
        // A ticked box enables its date edit and lists again with the date applied.
        connect(on, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(on, &QCheckBox::toggled, this, &JournalWindow::Refresh);
        connect(edit, &QDateEdit::dateChanged, this, &JournalWindow::Refresh);
    }

    note_->setObjectName(QStringLiteral("noteText"));
    note_->setAccessibleName(QStringLiteral("Note contains"));
    note_->setPlaceholderText(QStringLiteral("Note contains..."));
    note_->setClearButtonEnabled(true);

    // The table shows the proxy; ListingProxy gets the norms later in TakeNorms, and row numbers
    // from the table are used directly on model_ below.
    proxy_->setSourceModel(model_);
    table_->setObjectName(QStringLiteral("entries"));
    table_->setAccessibleName(QStringLiteral("Journal entries"));
    table_->setModel(proxy_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once: a reviewer signs a shift's entries together.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // One line of text a row, at any font size.
    table_->verticalHeader()->setMinimumSectionSize(0);
    // A row is one and a half lines of the table's font, so it follows the font size.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() * 3 / 2);
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    // Shows the initial sort, time descending, which Refresh passes to the listing.
    table_->horizontalHeader()->setSortIndicator(sortColumn_, sortOrder_);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    auto *filters = new QHBoxLayout;
    auto *calculatorLabel = new QLabel(QStringLiteral("&Calculator:"));
    calculatorLabel->setBuddy(calculator_);
    filters->addWidget(calculatorLabel);
    filters->addWidget(calculator_);
    // Shown only when the journal has sampling points: hidden, it takes no room at all.
    point_->setObjectName(QStringLiteral("point"));
    point_->setAccessibleName(QStringLiteral("Sampling point"));
    // Empty data means no point filter, as with the calculator.
    point_->addItem(QStringLiteral("Every point"), QString());
    // A long point name widens the list when it drops down, never the filter row.
    point_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    point_->setMinimumContentsLength(18);
    level_->setObjectName(QStringLiteral("level"));
    level_->setAccessibleName(QStringLiteral("Level"));
    // Each item's data is the lowest level to list; kNotJudged lists every entry.
    level_->addItem(QStringLiteral("Every level"), journal::kNotJudged);
    level_->addItem(QStringLiteral("Outside normal"), 1);
    level_->addItem(QStringLiteral("Level 2 and above"), 2);
    level_->addItem(QStringLiteral("Level 3"), 3);
    normsFilters_->setObjectName(QStringLiteral("normsFilters"));
    auto *norms = new QHBoxLayout(normsFilters_);
    norms->setContentsMargins(0, 0, 0, 0);
    auto *pointLabel = new QLabel(QStringLiteral("Po&int:"));
    pointLabel->setBuddy(point_);
    auto *levelLabel = new QLabel(QStringLiteral("&Level:"));
    levelLabel->setBuddy(level_);
    // Gaps of two average character widths separate the filter groups, so they scale with the
    // font.
    norms->addSpacing(fontMetrics().averageCharWidth() * 2);
    norms->addWidget(pointLabel);
    norms->addWidget(point_);
    norms->addSpacing(fontMetrics().averageCharWidth() * 2);
    norms->addWidget(levelLabel);
    norms->addWidget(level_);
    normsFilters_->hide();
    filters->addWidget(normsFilters_);
    filters->addSpacing(fontMetrics().averageCharWidth() * 2);
    filters->addWidget(fromOn_);
    filters->addWidget(from_);
    filters->addWidget(toOn_);
    filters->addWidget(to_);
    filters->addSpacing(fontMetrics().averageCharWidth() * 2);
    filters->addWidget(note_, 1);

    details_->setObjectName(QStringLiteral("details"));
    details_->setAccessibleName(QStringLiteral("Entry details"));
    details_->setReadOnly(true);
    details_->setPlaceholderText(QStringLiteral("Select an entry to see all that was recorded."));

    bottom_->setObjectName(QStringLiteral("bottomSplit"));
    bottom_->setChildrenCollapsible(false);
    bottom_->addWidget(chart_);
    bottom_->addWidget(details_);
    bottom_->setStretchFactor(0, 3);
    bottom_->setStretchFactor(1, 2);
    // The sizes are only a 3 to 2 ratio: the splitter spreads its real width in that proportion.
    bottom_->setSizes({3000, 2000});

    split_->setObjectName(QStringLiteral("split"));
    split_->setChildrenCollapsible(false);
    split_->addWidget(table_);
    split_->addWidget(bottom_);
    split_->setStretchFactor(0, 3);
    split_->setStretchFactor(1, 2);
    split_->setSizes({3000, 2000});

    auto *buttons = new QHBoxLayout;
    // Names the button and connects it to a slot. Auto-default is turned off so that Enter in the
    // note field does not press it. The button is returned so the caller can collect it in
    // longButtons_.
    const auto button = [&](QPushButton *made, const char *name, const QString &accessible,
                            void (JournalWindow::*action)()) {
        made->setObjectName(QString::fromLatin1(name));
        made->setAccessibleName(accessible);
        made->setAutoDefault(false);
        connect(made, &QPushButton::clicked, this, action);
        buttons->addWidget(made);
        return made;
    };
    button(noteButton_, "noteButton", QStringLiteral("Edit the note"), &JournalWindow::EditNote);
    // Said while a thread reads; its room kept, so the buttons never move.
    reading_label_->setObjectName(QStringLiteral("reading"));
    reading_label_->setAccessibleName(QStringLiteral("Reading the journal"));
    // The hidden label keeps its room, so showing it never shifts the buttons next to it.
    QSizePolicy keep = reading_label_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    reading_label_->setSizePolicy(keep);
    reading_label_->hide();
    buttons->addWidget(reading_label_);
    buttons->addStretch();
    // Print, PDF, CSV and Check are the buttons RunLong disables while a long job runs and EndLong
    // enables again; the note and Close buttons stay usable.
    longButtons_ << button(new QPushButton(QStringLiteral("&Print...")), "print",
                           QStringLiteral("Print"), &JournalWindow::Print)
                 << button(new QPushButton(QStringLiteral("Save as P&DF...")), "pdf",
                           QStringLiteral("Save as PDF"), &JournalWindow::AskPdf)
                 << button(new QPushButton(QStringLiteral("&Export CSV...")), "exportCsv",
                           QStringLiteral("Export CSV"), &JournalWindow::AskCsv);
    // A server keeps its own pages sound.
    if (journal_ && !journal_->IsServer())
        longButtons_ << button(new QPushButton(QStringLiteral("C&heck...")), "checkJournal",
                               QStringLiteral("Check every page of the journal"),
                               &JournalWindow::CheckJournal);
    button(new QPushButton(QStringLiteral("Cl&ose")), "close", QStringLiteral("Close"),
           &JournalWindow::Close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addLayout(filters);
    layout->addWidget(split_, 1);
    layout->addLayout(buttons);

    // F2 edits the current entry's note from anywhere in the window, through the same checks as
    // the button.
    auto *editNote = new QAction(QStringLiteral("Edit note"), this);
    editNote->setShortcut(Qt::Key_F2);
    editNote->setShortcutContext(Qt::WindowShortcut);
    connect(editNote, &QAction::triggered, this, &JournalWindow::EditNote);
    addAction(editNote);
    AddNormsActions();
    AddRecordActions();

    // Zero-delay single shot: several starts in one pass of the event loop yield one RefreshTrend,
    // after the table has painted.
    trend_->setSingleShot(true);
    trend_->setInterval(0);
    connect(trend_, &QTimer::timeout, this, &JournalWindow::RefreshTrend);
    // The chart asks again after a zoom or when it grew wider than the points were reduced for;
    // both go through the same timer.
    connect(chart_, &TrendChart::PointsWanted, trend_, qOverload<>(&QTimer::start));
    refresh_->setSingleShot(true);
    // The note field restarts this timer on each keystroke, so a listing starts 150 ms after the
    // last change rather than once per letter.
    refresh_->setInterval(150);
    connect(refresh_, &QTimer::timeout, this, &JournalWindow::Refresh);
    connect(calculator_, &QComboBox::currentIndexChanged, this, &JournalWindow::Refresh);
    // The chosen code is kept in wantedPoint_ apart from the combo, so it survives TakeNorms
    // rebuilding the list and applies before the norms are known.
    connect(point_, &QComboBox::currentIndexChanged, this, [this] {
        wantedPoint_ = point_->currentData().toString();
        Refresh();
    });
    connect(level_, &QComboBox::currentIndexChanged, this, &JournalWindow::Refresh);
    connect(note_, &QLineEdit::textChanged, refresh_, qOverload<>(&QTimer::start));
    // A header click lists again with the new order passed to the reader, instead of sorting only
    // the rows already read.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                sortColumn_ = column;
                sortOrder_ = order;
                Refresh();
            });
    connect(table_, &QAbstractItemView::doubleClicked, this, &JournalWindow::EditNoteAt);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &JournalWindow::ShowStatus);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &JournalWindow::ShowDetails);
    // After a reset the current index is gone, so the details pane empties.
    connect(table_->model(), &QAbstractItemModel::modelReset, this, &JournalWindow::ShowDetails);
    connect(model_, &JournalRows::Listed, this, &JournalWindow::Listed);
    connect(model_, &JournalRows::Failed, this, [this](const QString &error) {
        readerError_ = error;
        ShowStatus();
    });
    connect(model_, &JournalRows::ReadingChanged, this, &JournalWindow::ShowReading);
    // `first` == 0 means the first rows' whole entries have come: columns are fitted once, and
    // fitColumns_ is cleared so later batches leave the widths alone. RestoreLayout clears it when
    // widths were remembered.
    connect(model_, &JournalRows::EntriesCame, this, [this](int first) {
        if (fitColumns_ && first == 0) {
            fitColumns_ = false;
            FitColumns();
        }
        ShowDetails();
    });

    if (journal_) {
        // A reopened journal needs a new reader before the next listing.
        connect(journal_, &journal::Journal::Opened, this, [this] {
            OpenReader();
            Refresh();
        });
        // A burst of Runs or notes is one refresh.
        connect(journal_, &journal::Journal::Committed, refresh_, qOverload<>(&QTimer::start));
        connect(journal_, &journal::Journal::NoteSaved, refresh_, qOverload<>(&QTimer::start));
        connect(journal_, &journal::Journal::Problem, this, &JournalWindow::ShowStatus);
        // Points added or limits changed, here or on another computer of the laboratory.
        connect(journal_, &journal::Journal::NormsChanged, refresh_, qOverload<>(&QTimer::start));
        // A server that answers again: read it again (a reader that failed is opened anew).
        connect(journal_, &journal::Journal::Backlog, refresh_, qOverload<>(&QTimer::start));
        connect(journal_, &journal::Journal::Backlog, this, &JournalWindow::ShowStatus);
    }

    // Roomy, but never past the screen: at a large scale factor the buttons would be off it.
    const int em = fontMetrics().averageCharWidth();
    QSize size(em * 150, fontMetrics().height() * 45);
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);

    // A column whose title is empty is never shown.
    for (int column = 0; column < journal::ViewColumnCount; ++column)
        table_->setColumnHidden(column, Title(column).isEmpty());
    // Until the listing holds a signed entry; then before the note, which stretches.
    table_->setColumnHidden(journal::ViewSignatures, true);
    // Until the norms say there are points; then the point after the calculator, the level
    // after the result.
    QHeaderView *header = table_->horizontalHeader();
    // Each column is moved to sit just after its anchor and starts hidden. TakeNorms shows the
    // point and level columns once the norms have points, so ShownNow's order matches what the
    // header shows.
    for (const auto &[column, after] : {std::pair{journal::ViewPoint, journal::ViewCalculator},
                                        {journal::ViewLevel, journal::ViewResult},
                                        {journal::ViewSignatures, journal::ViewOutcome}}) {
        table_->setColumnHidden(column, true);
        header->moveSection(header->visualIndex(column), header->visualIndex(after) + 1);
    }
    // Until the first rows come and FitColumns sizes them by what they hold.
    const QFontMetrics metrics = table_->fontMetrics();
    // A sample's width plus three average characters of padding.
    const auto width = [&](const char *sample) {
        return metrics.horizontalAdvance(QString::fromUtf8(sample)) + metrics.averageCharWidth() * 3;
    };
    table_->setColumnWidth(journal::ViewTime, width("2026-12-16 23:59:59"));
    table_->setColumnWidth(journal::ViewCalculator, width("Conductivity before"));
    table_->setColumnWidth(journal::ViewInputs, width("pH = 9.11; Ammonia = 500 ppb"));
    table_->setColumnWidth(journal::ViewResult, width("12.3456 µS/cm"));
    table_->setColumnWidth(journal::ViewNotices, width("Chloride cuts"));
    table_->setColumnWidth(journal::ViewOutcome, width("Outcome"));
    table_->setColumnWidth(journal::ViewPoint, width("Point--"));
    table_->setColumnWidth(journal::ViewLevel, width("level 3") + metrics.height());

    // Runs after the defaults so remembered widths and filters replace them. Its signals are
    // blocked, so the Refresh below is the single listing, made with the restored filters.
    RestoreLayout();
    // The program ends by deleting an open window, which hides nothing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            SaveLayout();
    });
    Refresh();
    table_->setFocus();
}

// The reading threads are children: their Readers are interrupted and their threads joined.
JournalWindow::~JournalWindow()
{
    // The signing thread is joined before the members it may use are destroyed.
    if (signing_.joinable())
        signing_.join();
}

bool JournalWindow::Reading() const
{
    // True while the listing model reads, a trend is awaited or a long job runs; it drives the
    // "reading…" label.
    return model_->Reading() || trendWaiting_ || long_;
}

void JournalWindow::ShowReading()
{
    reading_label_->setVisible(Reading());
}

// Builds the filter the listing and the trend share. The end date is exclusive: a last day D gives
// the start of D+1, so the whole of D is included.
journal::Filter JournalWindow::CurrentFilter() const
{
    journal::Filter filter;
    filter.calculator = calculator_->currentData().toString();
    if (fromOn_->isChecked())
        filter.from = from_->date().startOfDay();
    if (toOn_->isChecked())
        filter.to = to_->date().addDays(1).startOfDay();
    filter.noteText = note_->text();
    // Before the norms are read a remembered point applies as it is; a journal without points
    // has none to select by.
    if (!normsKnown_ || HasPoints()) {
        filter.point = wantedPoint_;
        filter.minLevel = level_->currentData().toInt();
    }
    return filter;
}

// The listed columns in display order: the base columns, then point after calculator and level
// after result when there are points, and signatures before the note when signed entries are
// shown. Report and FitColumns rely on this order matching the header's.
QList<int> JournalWindow::ShownNow() const
{
    QList<int> columns(std::begin(kShownColumns), std::end(kShownColumns));
    if (HasPoints()) {
        columns.insert(columns.indexOf(journal::ViewCalculator) + 1, journal::ViewPoint);
        columns.insert(columns.indexOf(journal::ViewResult) + 1, journal::ViewLevel);
    }
    if (signedShown_)
        columns.insert(columns.indexOf(journal::ViewNote), journal::ViewSignatures);
    return columns;
}

// Called with the norms read after each listing, so points added elsewhere appear without
// reopening the window.
void JournalWindow::TakeNorms(const journal::Norms &norms)
{
    const bool had = HasPoints();
    normsKnown_ = true;
    norms_ = norms;
    proxy_->SetNorms(norms_);
    QStringList items = {QStringLiteral("Every point")};
    for (const journal::SamplingPoint &point : norms_.points)
        items << (point.Retired() ? QStringLiteral("%1 – %2 (retired)").arg(point.code, point.name)
                                  : QStringLiteral("%1 – %2").arg(point.code, point.name));
    QStringList shown;
    for (int i = 0; i < point_->count(); ++i)
        shown << point_->itemText(i);
    // Read again with every listing: the list is made anew only when it changed, so that an
    // open popup stays as it is.
    if (items != shown) {
        const QSignalBlocker block(point_);
        point_->clear();
        point_->addItem(items.first(), QString());
        for (qsizetype i = 0; i < norms_.points.size(); ++i)
            point_->addItem(items[i + 1], norms_.points[i].code);
        // The combo itself stays narrow, so its popup is widened to the longest item plus a scroll
        // bar.
        point_->view()->setMinimumWidth(point_->view()->sizeHintForColumn(0) +
                                        point_->view()->verticalScrollBar()->sizeHint().width());
        // Signals are blocked, so this selection lists nothing; a wanted point not found falls
        // back to index 0, "Every point".
        point_->setCurrentIndex(std::max(0, point_->findData(wantedPoint_)));
    }
    // A point of another journal selects nothing here: every point instead.
    if (point_->findData(wantedPoint_) < 0)
        wantedPoint_.clear();
    // Visibility is touched only when points appear or disappear, not on every listing.
    if (had != HasPoints()) {
        normsFilters_->setVisible(HasPoints());
        for (const journal::ViewColumn column : kNormsColumns)
            table_->setColumnHidden(column, !HasPoints());
    }
    // The listing on screen was asked for with other filters, for example with a remembered point
    // before the norms showed it unknown: list again under the filters as they are now.
    if (!SameFilter(CurrentFilter(), listed_))
        Refresh();
    ShowDetails();
}

// Starts from nothing. The flags are reset so the next RefreshTrend posts a read instead of
// waiting for one from the deleted reading, and so the norms and rights are asked for again.
void JournalWindow::OpenReader()
{
    model_->Clear();
    delete reading_;
    reading_ = nullptr;
    trendWaiting_ = trendAgain_ = false;
    readerOk_ = false;
    readerError_.clear();
    normsKnown_ = false;
    rightsAsked_ = false;
    if (journal_)
        reading_ = new JournalReading(journal_->Path(), this);
    ShowReading();
}

void JournalWindow::Refresh()
{
    refresh_->stop();
    // A server the journal cannot reach now is not asked again from here: a host that does not
    // answer would hold a reading thread for the whole connect timeout. Backlog tells when it
    // answers.
    const bool away = ServerAway();
    // The reader is opened lazily, and never for a server that is away.
    if (!reading_ && journal_ && !away)
        OpenReader();
    // The selection is remembered by entry id; Listed selects the rows with those ids again once
    // the new rows have come.
    if (const qint64 selected = SelectedId(); selected >= 0)
        reselect_ = selected;
    // A reviewer's selection of many stays through the listings that new entries bring.
    if (const QList<qint64> selected = SelectedIds(); selected.size() > 1)
        reselectMore_ = selected;
    listed_ = CurrentFilter();
    // A note or a signature may have come: the history shown is read again.
    ++historyRound_;
    // A server that is away is still listed from a reader that has already worked; otherwise the
    // table is emptied.
    if (reading_ && (readerOk_ || !away)) {
        model_->Show(reading_, listed_, sortColumn_, sortOrder_, !away);
        // After the listing, which opens the reader: a few rows, read with each listing so that
        // points added on another computer show.
        reading_->Post(
            [](JournalReading::Here &here) {
                return here.reader->Error().isEmpty() ? here.reader->ReadNorms() : std::nullopt;
            },
            [this](std::optional<journal::Norms> norms) {
                if (norms)
                    TakeNorms(*norms);
            },
            false);
        AskRights();
    } else {
        model_->Clear();
    }
    noteButton_->setEnabled(CanNote());
    // After the table's paint: a year of one calculator takes longer to read than its first rows.
    trend_->start();
    ShowReading();
    ShowStatus();
}

// Called when a listing ends; an empty `error` marks the reader as working, which Refresh and
// RefreshTrend test.
void JournalWindow::Listed(const QString &error)
{
    readerError_ = error;
    readerOk_ = error.isEmpty();
    for (int row = 0; reselect_ >= 0 && row < model_->rowCount(); ++row)
        if (model_->index(row, journal::ViewId).data().toLongLong() == reselect_) {
            table_->selectRow(row);
            break;
        }
    reselect_ = -1;
    for (int row = 0; !reselectMore_.isEmpty() && row < model_->rowCount(); ++row)
        if (reselectMore_.contains(model_->index(row, journal::ViewId).data().toLongLong()))
            table_->selectionModel()->select(proxy_->index(row, 0),
                                             QItemSelectionModel::Select |
                                                 QItemSelectionModel::Rows);
    reselectMore_.clear();
    noteButton_->setEnabled(CanNote());
    // Sized once the first rows' inputs have come in full (EntriesCame).
    if (fitColumns_ && model_->rowCount() > 0)
        (void)model_->index(0, 0).data(journal::kEntryRole);
    ShowReading();
    ShowStatus();
    ShowDetails();
}

// Sizes the listed columns to their contents and, unless a size was remembered, widens the window
// so they fit.
void JournalWindow::FitColumns()
{
    // A long no-fit message would push the note off the window: it reads in full in the pane.
    const int widest = fontMetrics().averageCharWidth() * 30;
    int needed = 0;
    for (const int column : ShownNow()) {
        // The last base column stretches over whatever width is left, so it is neither measured
        // nor counted.
        if (column == std::end(kShownColumns)[-1])
            continue; // the last column stretches over what is left
        table_->resizeColumnToContents(column);
        if ((column == journal::ViewResult || column == journal::ViewSignatures) &&
            table_->columnWidth(column) > widest)
            table_->setColumnWidth(column, widest);
        needed += table_->columnWidth(column);
    }
    if (sizeRemembered_)
        return;
    // Every column readable without widening: the window grows for them while the screen has room.
    const int room = needed + fontMetrics().averageCharWidth() * 12 - table_->viewport()->width();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (room <= 0 || !screen)
        return;
    const QRect screenRect = screen->availableGeometry();
    resize(std::min(width() + room, screenRect.width() * 95 / 100), height());
    // Grown to the right, it moves back onto the screen: with no window manager nobody else would.
    const int right = frameGeometry().right();
    // Moves left by as much as the window overhangs the screen's right edge, but never past its
    // left edge.
    if (right > screenRect.right())
        move(std::max(screenRect.left(), x() - (right - screenRect.right())), y());
}

void JournalWindow::ShowDetails()
{
    const QModelIndex current = table_->selectionModel()->currentIndex();
    // The current row must also be selected: after the selection is cleared the current index
    // stays behind.
    const bool selected =
        current.isValid() && table_->selectionModel()->isRowSelected(current.row());
    const QVariant listed = selected ? current.data(journal::kEntryRole) : QVariant();
    const journal::ListedEntry entry =
        listed.canConvert<journal::ListedEntry>() ? listed.value<journal::ListedEntry>() : nullptr;
    if (!entry) {
        details_->setPlainText(QString());
        return;
    }
    const qint64 id = current.siblingAtColumn(journal::ViewId).data().toLongLong();
    // History is asked for when another entry is selected or a new round began; until it comes,
    // history_ belongs to the old id, so an empty history is used.
    if (id != historyOf_ || historyRoundOf_ != historyRound_)
        AskHistory(id);
    QString text = EntryDetails(*entry, &norms_);
    const QList<journal::Change> history = id == historyOf_ ? history_ : QList<journal::Change>();
    // A file's writer is its own witness: said only when there is more to tell.
    if ((journal_ && journal_->IsServer()) || !history.isEmpty()) {
        const qsizetype at = text.indexOf(QStringLiteral("\nEntry "));
        text.insert(at < 0 ? text.size() : at, u'\n' + AttributionText(*entry));
    }
    if (const QString told = HistoryText(history); !told.isEmpty())
        text += u'\n' + told;
    // Text is set only when it changed, so re-showing the same entry after each listing keeps the
    // pane's scroll position.
    if (details_->toPlainText() != text)
        details_->setPlainText(text);
}

// A hide the program caused, such as closing, saves the layout; a spontaneous one from the window
// system does not.
void JournalWindow::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        SaveLayout();
    QDialog::hideEvent(event);
}

void JournalWindow::SaveLayout() const
{
    QSettings settings = LayoutSettings();
    settings.beginGroup(kLayoutGroup);
    settings.setValue(QStringLiteral("size"), size());
    QVariantList widths;
    // One width per base column, in kShownColumns order, which RestoreLayout requires when it
    // reads them back.
    for (const ViewColumn column : kShownColumns)
        widths << table_->columnWidth(column);
    settings.setValue(QStringLiteral("columns"), widths);
    QVariantList normsWidths;
    for (const ViewColumn column : kNormsColumns)
        normsWidths << table_->columnWidth(column);
    settings.setValue(QStringLiteral("normsColumns"), normsWidths);
    settings.setValue(QStringLiteral("split"), split_->saveState());
    settings.setValue(QStringLiteral("bottomSplit"), bottom_->saveState());
    settings.setValue(QStringLiteral("calculator"), calculator_->currentData());
    settings.setValue(QStringLiteral("fromOn"), fromOn_->isChecked());
    settings.setValue(QStringLiteral("from"), from_->date());
    settings.setValue(QStringLiteral("toOn"), toOn_->isChecked());
    settings.setValue(QStringLiteral("to"), to_->date());
    settings.setValue(QStringLiteral("note"), note_->text());
    settings.setValue(QStringLiteral("point"), wantedPoint_);
    settings.setValue(QStringLiteral("minLevel"), level_->currentData());
    settings.setValue(QStringLiteral("logScale"), chart_->LogScale());
}

void JournalWindow::RestoreLayout()
{
    QSettings settings = LayoutSettings();
    settings.beginGroup(kLayoutGroup);
    // The remembered size is bounded to the screen; sizeRemembered_ then stops FitColumns from
    // growing the window.
    if (const QSize size = settings.value(QStringLiteral("size")).toSize(); size.isValid()) {
        const QScreen *screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        resize(screen ? size.boundedTo(screen->availableGeometry().size()) : size);
        sizeRemembered_ = true;
    }
    const QVariantList widths = settings.value(QStringLiteral("columns")).toList();
    // A list of another length belongs to another set of columns and is ignored, so the defaults
    // stay and FitColumns still runs.
    if (widths.size() == std::ssize(kShownColumns)) {
        for (qsizetype i = 0; i < widths.size(); ++i)
            if (widths[i].toInt() > 0)
                table_->setColumnWidth(kShownColumns[i], widths[i].toInt());
        fitColumns_ = false;
    }
    const QVariantList normsWidths = settings.value(QStringLiteral("normsColumns")).toList();
    if (normsWidths.size() == std::ssize(kNormsColumns))
        for (qsizetype i = 0; i < normsWidths.size(); ++i)
            if (normsWidths[i].toInt() > 0)
                table_->setColumnWidth(kNormsColumns[i], normsWidths[i].toInt());
    // Unreadable or missing state leaves the splitters' default sizes.
    split_->restoreState(settings.value(QStringLiteral("split")).toByteArray());
    bottom_->restoreState(settings.value(QStringLiteral("bottomSplit")).toByteArray());

    // As the operator left them, without a listing for each.
    const QSignalBlocker blockCalculator(calculator_), blockFromOn(fromOn_), blockFrom(from_),
        blockToOn(toOn_), blockTo(to_), blockNote(note_), blockPoint(point_), blockLevel(level_);
    if (settings.contains(QStringLiteral("calculator")))
        calculator_->setCurrentIndex(
            std::max(0, calculator_->findData(settings.value(QStringLiteral("calculator")))));
    for (auto [on, edit, name] : {std::tuple{fromOn_, from_, "from"}, {toOn_, to_, "to"}}) {
        const QString key = QString::fromLatin1(name);
        if (const QDate date = settings.value(key).toDate(); date.isValid())
            edit->setDate(date);
        // A missing key leaves the box as it is.
        on->setChecked(settings.value(key + QStringLiteral("On"), on->isChecked()).toBool());
        edit->setEnabled(on->isChecked());
    }
    note_->setText(settings.value(QStringLiteral("note")).toString());
    // Only remembered here: the point combo is still empty, and TakeNorms selects this code once
    // the norms arrive.
    wantedPoint_ = settings.value(QStringLiteral("point")).toString();
    level_->setCurrentIndex(
        std::max(0, level_->findData(settings.value(QStringLiteral("minLevel")))));
    chart_->SetLogScale(settings.value(QStringLiteral("logScale")).toBool());
}

// Reads the chosen calculator's trend, reduced to the chart's width, with the selected point's
// norms.
void JournalWindow::RefreshTrend()
{
    journal::Filter filter = CurrentFilter();
    const Shown *shown = Find(filter.calculator);
    // Another selection shows its whole period again.
    chart_->SetSelection(QStringLiteral("%1|%2|%3|%4|%5|%6")
                             .arg(filter.calculator, filter.from.toString(Qt::ISODateWithMs),
                                  filter.to.toString(Qt::ISODateWithMs), filter.noteText,
                                  filter.point, QString::number(filter.minLevel)));
    if (!shown) {
        chart_->SetLimits(nullptr, {}, {});
        chart_->SetPoints({}, 0, 0, {},
                          QStringLiteral("Choose a calculator to see the trend of its results."));
        return;
    }
    // Nothing to read from: an empty chart titled with the unit, so the message text is not shown.
    if (!reading_ || (!readerOk_ && ServerAway())) {
        chart_->SetLimits(nullptr, {}, {});
        chart_->SetPoints({}, 0, 0, shown->unit);
        return;
    }
    // One trend on its way at a time; the filters of the last change follow it.
    if (trendWaiting_) {
        trendAgain_ = true;
        return;
    }
    // The zoom narrows the filter and never widens it. Its ends are inclusive while the filter's
    // end is exclusive, so a zoom of 1000 to 5000 ms reads from 1000 up to 5001.
    if (const auto zoom = chart_->Zoom()) {
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(zoom->first, Qt::UTC);
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(zoom->second + 1, Qt::UTC);
        if (!filter.from.isValid() || filter.from < from)
            filter.from = from;
        if (!filter.to.isValid() || filter.to > to)
            filter.to = to;
    }
    trendWaiting_ = true;
    ShowReading();
    // The store reduces it to the plot's width: a few points per pixel column travel. The
    // point's limits come with it, as the same reading sees them.
    struct Read
    {
        journal::ReducedTrend trend;
        std::shared_ptr<const journal::Norms> norms;
    };
    reading_->Post(
        [filter, columns = chart_->Columns()](JournalReading::Here &here) {
            Read read;
            if (here.reader->Error().isEmpty())
                here.reader->Trend(filter, columns, read.trend);
            // Norms are read only when a point is chosen; otherwise read.norms stays null and no
            // limits are drawn.
            if (!filter.point.isEmpty() && here.reader->Error().isEmpty())
                if (std::optional<journal::Norms> norms = here.reader->ReadNorms())
                    read.norms = std::make_shared<const journal::Norms>(std::move(*norms));
            return read;
        },
        [this, unit = shown->unit, columns = chart_->Columns(), point = filter.point,
         quantity = filter.calculator](Read read) {
            trendWaiting_ = false;
            // A newer request replaces this reply: it is dropped unseen.
            if (std::exchange(trendAgain_, false)) {
                RefreshTrend();
                return;
            }
            ShowReading();
            journal::ReducedTrend &trend = read.trend;
            // An empty trend can come back with its end before its start; both become now, so the
            // axis gets a valid empty period.
            if (trend.to < trend.from)
                trend.from = trend.to = QDateTime::currentMSecsSinceEpoch();
            // Limits first: SetLimits applies from the next SetPoints on.
            chart_->SetLimits(std::move(read.norms), point, quantity);
            chart_->SetPoints(std::move(trend.points), trend.from, trend.to, unit, {}, columns);
        },
        false);
}

void JournalWindow::AddNormsActions()
{
    // A context menu and shortcuts rather than buttons: with no point defined the window looks
    // as it always did, and yet this is where the first point is made.
    const auto add = [this](const QString &text, const char *name, const QKeySequence &keys,
                            void (JournalWindow::*open)()) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Without a journal the actions stay disabled, so their shortcuts do nothing.
        action->setEnabled(journal_ != nullptr);
        connect(action, &QAction::triggered, this, open);
        addAction(action);
        normsActions_ << action;
    };
    add(QStringLiteral("Sampling &points..."), "samplingPoints",
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &JournalWindow::OpenPoints);
    add(QStringLiteral("&Limits..."), "limits", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
        &JournalWindow::OpenLimits);
    // Right-clicking the window lists every action added to it, these included.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Limits changed elsewhere (another window, the command line) are drawn too.
    if (journal_)
        connect(journal_, &journal::Journal::NormsChanged, trend_, qOverload<>(&QTimer::start));
}

void JournalWindow::OpenPoints()
{
    // Without the right to edit norms the shortcut does nothing.
    if (!journal_ || !rights_.editNorms)
        return;
    PointsDialog dialog(journal_->Path(), journal_, this);
    // A change lists again, which reads the norms and shows new points through TakeNorms.
    connect(&dialog, &PointsDialog::Changed, this, &JournalWindow::Refresh);
    dialog.exec();
}

void JournalWindow::OpenLimits()
{
    if (!journal_ || !rights_.editNorms)
        return;
    // Opens on the point now selected, or none.
    LimitsDialog dialog(journal_->Path(), journal_, CurrentFilter().point, this);
    connect(&dialog, &LimitsDialog::Changed, this, &JournalWindow::Refresh);
    dialog.exec();
}

// The first matching case wins: no journal, stopped recording, a waiting spool, an unreachable
// server, then a reader error. With none, the label hides.
void JournalWindow::ShowStatus()
{
    QString text;
    if (!journal_)
        text = QStringLiteral("Nothing is recorded: the program was started without a journal "
                              "(--no-journal).");
    else if (journal_->Dropping())
        text = QStringLiteral("The journal has stopped recording. %1").arg(lastProblem_ ? lastProblem_() : QString());
    else if (!journal_->IsServer() && journal_->Offline() && journal_->WaitingCount() > 0)
        text = QStringLiteral("%1 entries wait in the spool until the journal takes them; they are "
                              "not listed yet.")
                   .arg(journal_->WaitingCount());
    else if (ServerAway() && !readerOk_)
        text = QStringLiteral("The journal server %1 cannot be reached; %2 entries of this "
                              "computer wait for it.")
                   .arg(journal_->Where(), QString::number(journal_->WaitingCount()));
    else if (!readerError_.isEmpty())
        text = readerError_;
    // Trimmed, since a missing lastProblem_ leaves a trailing space after "recording.".
    status_->setText(text.trimmed());
    status_->setVisible(!text.isEmpty());
}

bool JournalWindow::ServerAway() const
{
    return journal_ && journal_->IsServer() && journal_->Offline();
}

// −1 unless the current row is also selected, the same rule ShowDetails uses.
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
    // The note button's enabled state is the gate, so a double-click obeys the same rule as the
    // button and F2.
    if (!index.isValid() || !noteButton_->isEnabled())
        return;
    const qint64 id = model_->index(index.row(), journal::ViewId).data().toLongLong();
    QString note = model_->index(index.row(), journal::ViewNote).data().toString();
    const QString label =
        QStringLiteral("&Note on the entry of %1:")
            .arg(LocalTime(model_->index(index.row(), journal::ViewInstant).data().toLongLong()));
    // A first note needs no reason; replacing one does, and the journal refuses it without.
    QString reason;
    // A reason is asked for only when a note is replaced.
    if (AskNote(this, label, note, note.isEmpty() ? nullptr : &reason) && journal_)
        journal_->SetNote(id, note, reason);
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

// Built on this thread from the widgets, before any entry is read.
JournalReport JournalWindow::Report()
{
    JournalReport report;
    report.period = PeriodText();
    report.calculator = calculator_->currentText();
    report.note = note_->text().trimmed();
    if (HasPoints()) {
        QStringList norms;
        // Empty once the norms are known and have no points, so nothing is added then.
        if (const QString point = CurrentFilter().point; !point.isEmpty())
            norms << QStringLiteral("at %1").arg(point);
        // Index 0 is "Every level"; any other level is written in lower case, e.g. "outside
        // normal".
        if (level_->currentIndex() > 0)
            norms << level_->currentText().toLower();
        report.norms = norms.join(QStringLiteral(", "));
    }
    report.printed = QDateTime::currentDateTime();
    // The point is the excursions' section's; the level is every row's.
    for (const int column : ShownNow()) {
        if (column == journal::ViewPoint)
            continue;
        report.headers << Title(column);
        report.columns << column;
    }
    if (!calculator_->currentData().toString().isEmpty()) {
        const QSize old = chart_->size();
        // A hidden chart is briefly enlarged to at least 800 by 300 so that its picture is
        // legible, then given its old size back.
        if (!chart_->isVisible())
            chart_->resize(std::max(old.width(), 800), std::max(old.height(), 300));
        report.chart = chart_->grab().toImage();
        if (!chart_->isVisible())
            chart_->resize(old);
    }
    return report;
}

void JournalWindow::PrintReport(std::shared_ptr<QPrinter> printer)
{
    // Without a journal there is nothing to read: the report of no entries is printed at once, on
    // this thread.
    if (!journal_) { // nothing to read: a report of no entries
        emit ReportWritten(PrintJournalReport(*printer, Report()));
        return;
    }
    // Whether the file took its name or the operator cancelled first: whichever comes first
    // decides what is told.
    struct Ending
    {
        std::mutex lock;
        bool cancelled = false;
        int written = 0;
        qint64 refused = -1; // the entries selected, when too many
    };
    auto ending = std::make_shared<Ending>();
    RunLong(
        QStringLiteral("Reading the report's entries..."), "reportProgress",
        [printer, ending, report = Report(), filter = CurrentFilter(), sortColumn = sortColumn_,
         order = sortOrder_, norms = norms_,
         withHistory = reportHistory_->isChecked()](JournalReading::Here &here,
                                                    Counts &counts) mutable {
            const qint64 total = here.reader->Count(filter);
            if (total < 0)
                return here.reader->Error();
            // Too many entries: nothing is printed, and the done handler offers CSV export through
            // RefuseReport.
            if (total > kReportLimit) {
                ending->refused = total;
                return QString();
            }
            // Read and measured, then painted: each row counts twice.
            counts.total = 2 * total;
            const QList<int> columns = report.columns;
            const qsizetype resultAt = columns.indexOf(journal::ViewResult);
            ReportPages pages(*printer, std::move(report));
            // Whole entries, so that the inputs print as the table shows them, not as captions.
            journal::ListingRows rows(*here.reader, filter, sortColumn, order, true);
            QList<QVariantList> read;
            Excursions excursions(norms, columns);
            while (!rows.AtEnd()) {
                // Stopping returns no error; the cancel handler has already told the outcome.
                if (here.Stopped())
                    return QString();
                read.clear();
                if (!rows.Next(read))
                    return here.reader->Error();
                for (const QVariantList &row : read) {
                    QStringList fields = ShownFields(row, columns);
                    // Excursions take the fields before the result is cleared, so their rows keep
                    // the result.
                    excursions.Add(row, fields);
                    QString message = row.value(journal::ViewMessage).toString().simplified();
                    // The message prints whole under its row, not cut in the result's place.
                    if (!message.isEmpty() && resultAt >= 0)
                        fields[resultAt].clear();
                    if (withHistory) {
                        const auto history =
                            here.reader->History(row.value(journal::ViewId).toLongLong());
                        if (!history)
                            return here.reader->Error();
                        // Under its entry, a line each (QTextLayout breaks at this separator).
                        for (const QString &line : HistoryLines(*history))
                            message += (message.isEmpty() ? QString() : QString(QChar::LineSeparator)) + line;
                    }
                    if (!pages.Add({std::move(fields), message}))
                        return pages.Error();
                }
                counts.done = pages.Rows();
            }
            // The excursions section follows every entry, once all rows have been seen.
            for (const ReportRow &row : excursions.Rows())
                if (!pages.Add(row))
                    return pages.Error();
            // The chain's newest link, read after the rows: a paper copy then proves the journal
            // unchanged up to at least what it prints.
            const std::optional<journal::ChainHead> head = here.reader->Head();
            if (!head)
                return here.reader->Error();
            // A chain whose sequence is 0 adds no line.
            if (head->seq > 0 &&
                !pages.Add({{}, journal::ChainHeadText(*head), ReportRow::Heading}))
                return pages.Error();
            const qint64 measured = pages.Rows();
            // The total is recomputed from the rows measured, which include headings and
            // excursions, so the bar ends at exactly 100%.
            counts.total = 2 * measured;
            const int printed = pages.Print(
                [&](qint64 painted) {
                    counts.done = measured + painted;
                    return !here.Stopped();
                },
                [&](int count) {
                    const std::lock_guard lock(ending->lock);
                    if (ending->cancelled || here.Stopped())
                        return false;
                    ending->written = count;
                    return true;
                });
            // Nothing printed and not stopped means a failure, told by the pages' error.
            return printed > 0 || here.Stopped() ? QString() : pages.Error();
        },
        [this, ending](const QString &error) {
            if (ending->refused >= 0) {
                RefuseReport(ending->refused);
                emit ReportWritten(0);
                return;
            }
            status_->setText(error);
            status_->setVisible(!error.isEmpty());
            // The pages written on success, 0 on an error.
            emit ReportWritten(error.isEmpty() ? ending->written : 0);
        },
        [this, ending] {
            const std::lock_guard lock(ending->lock);
            ending->cancelled = true;
            // Cancelled after the file took its name: it is there, and told so.
            emit ReportWritten(ending->written);
        });
}

void JournalWindow::RefuseReport(qint64 entries)
{
    // English digit grouping whatever the locale, e.g. 123456 shows as "123,456".
    const QLocale english(QLocale::English);
    auto *box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("Report too large"),
        QStringLiteral("The filters select %1 entries; a report prints at most %2. Narrow the "
                       "calculator, the period or the note, or export the entries as CSV.")
            .arg(english.toString(entries), english.toString(kReportLimit)),
        QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("reportTooLarge"));
    QPushButton *csv = box->addButton(QStringLiteral("Export CSV..."), QMessageBox::AcceptRole);
    csv->setObjectName(QStringLiteral("exportInstead"));
    box->setDefaultButton(csv);
    // The box deletes itself on closing, and open() returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Queued: the file dialog opens after the box's click has been handled and the box has closed.
    connect(csv, &QPushButton::clicked, this, &JournalWindow::AskCsv, Qt::QueuedConnection);
    box->open();
}

void JournalWindow::SavePdf(const QString &path)
{
    // One long job at a time; a second request while one runs does nothing.
    if (long_)
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setDocName(windowTitle());
    printer->setCreator(QStringLiteral("Drum water"));
    PrintReport(std::move(printer));
}

void JournalWindow::Print()
{
    if (long_)
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    // Nothing is printed when the print dialog is cancelled.
    if (dialog.exec() == QDialog::Accepted)
        PrintReport(std::move(printer));
}

void JournalWindow::AskPdf()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"),
                                                      QStringLiteral("journal.pdf"),
                                                      QStringLiteral("PDF files (*.pdf)"));
    if (!path.isEmpty())
        SavePdf(path);
}

void JournalWindow::AskCsv()
{
    if (!journal_)
        return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                                      QStringLiteral("journal.csv"),
                                                      QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty())
        ExportCsv(path);
}

void JournalWindow::ExportCsv(const QString &path)
{
    if (!journal_ || long_)
        return;
    RunLong(
        QStringLiteral("Exporting the journal..."), "exportProgress",
        [path, filter = CurrentFilter(),
         options = journal::ExportOptions{.history = csvHistory_->isChecked()}](
            JournalReading::Here &here, Counts &counts) {
            // May be negative on an error; the progress poll then keeps its busy bar.
            counts.total = here.reader->Count(filter);
            QString error;
            const auto step = [&](qint64 done) {
                counts.done = done;
                return !here.Stopped();
            };
            // Cancelled, it leaves no file: the export writes it whole or not at all.
            if (journal::ExportCsvFile(*here.reader, filter, path, step, &error, options) !=
                journal::ExportStatus::Failed)
                error.clear();
            return error;
        },
        [this](const QString &error) {
            status_->setText(error);
            status_->setVisible(!error.isEmpty());
            emit CsvWritten(error.isEmpty());
        },
        [this] { emit CsvWritten(false); });
}

void JournalWindow::CheckJournal()
{
    if (!journal_ || journal_->IsServer() || long_)
        return;
    // The check stops at once when cancelled, so that the reading thread is joined soon.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto sound = std::make_shared<std::atomic<bool>>(false);
    RunLong(
        QStringLiteral("Checking every page of the journal..."), "checkProgress",
        [path = journal_->Path(), stop, sound](JournalReading::Here &, Counts &) {
            const journal::FileVerdict verdict = journal::CheckFile(path, true, stop.get());
            *sound = verdict.kind == journal::FileVerdict::Sound;
            return verdict.text;
        },
        [this, sound](const QString &verdict) {
            auto *box = new QMessageBox(*sound ? QMessageBox::Information : QMessageBox::Warning,
                                        QStringLiteral("Journal check"), verdict, QMessageBox::Ok,
                                        this);
            box->setObjectName(QStringLiteral("checkVerdict"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            // Reports whether the file was sound along with the verdict's text.
            emit Checked(*sound, verdict);
        },
        [this, stop] {
            *stop = true;
            emit Checked(false, QStringLiteral("The check was cancelled."));
        });
}

// Runs `work` on a reading of its own, so the listing's reader stays free; the callers refuse a
// second job while long_ is set.
void JournalWindow::RunLong(const QString &label, const char *name, LongWork work,
                            std::function<void(const QString &error)> done,
                            std::function<void()> cancelled)
{
    long_ = new JournalReading(journal_ ? journal_->Path() : QString(), this);
    for (QPushButton *button : longButtons_)
        button->setEnabled(false);
    auto counts = std::make_shared<Counts>();
    // A range of 0 to 0 shows a busy bar until the poll learns a total.
    progress_ = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 0, this);
    progress_->setObjectName(QString::fromLatin1(name));
    progress_->setWindowModality(Qt::WindowModal);
    // Reaching the maximum neither resets nor hides the dialog; only EndLong does.
    progress_->setAutoReset(false);
    progress_->setAutoClose(false);
    progress_->setMinimumDuration(0);
    // The timer is the dialog's child and goes with it.
    auto *poll = new QTimer(progress_);
    poll->setInterval(100);
    // The dialog itself, not progress_: EndLong clears that before the dialog and its timer go.
    connect(poll, &QTimer::timeout, progress_, [dialog = progress_, counts] {
        const qint64 total = counts->total;
        // QProgressDialog takes int, so totals and counts beyond INT_MAX are clamped.
        if (total >= 0 && dialog->maximum() != int(std::min<qint64>(total, INT_MAX)))
            dialog->setMaximum(int(std::min<qint64>(total, INT_MAX)));
        if (total >= 0)
            dialog->setValue(int(std::min<qint64>(counts->done, INT_MAX)));
    });
    poll->start();
    // The reading is cancelled, the dialog ended, then the caller's cancel handler runs.
    connect(progress_, &QProgressDialog::canceled, this, [this, cancelled] {
        long_->Cancel();
        EndLong();
        cancelled();
    });
    progress_->show();
    ShowReading();
    // The counts are shared through a shared_ptr, so the work can keep writing them after the
    // dialog is gone.
    long_->Post([work = std::move(work), counts](JournalReading::Here &here) {
        return work(here, *counts);
    },
                [this, done = std::move(done)](const QString &error) {
                    // EndLong comes first, so the buttons are enabled again and Reading() is false
                    // before `done` runs or emits.
                    EndLong();
                    done(error);
                });
}

void JournalWindow::EndLong()
{
    // Later: this may run inside the progress dialog's or the reading's own signal.
    if (progress_) {
        // deleteLater rather than delete, since this may run inside the dialog's or the reading's
        // own signal; the pointers are cleared at once so that a new job can start.
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (long_) {
        long_->deleteLater();
        long_ = nullptr;
    }
    for (QPushButton *button : longButtons_)
        button->setEnabled(true);
    ShowReading();
}

void JournalWindow::Close()
{
    close();
}
