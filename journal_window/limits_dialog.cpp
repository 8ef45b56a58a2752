/*
 * Shows one sampling point's limits for every quantity as an editable table and saves the changed
 * rows as a new limits version. The constructor builds the widgets, runs Check and then Read. Read
 * and Save run their work through NormsWork, and each answer comes back to Answered, which keeps
 * the norms. ShowPoints then fills the point list, and ShowLimits fills the table from the latest
 * version. Check runs after every edit, reason change or busy change: it marks the offending cell
 * and allows Save only when the work is idle, norms are read, a point is chosen, no row is faulty,
 * something changed and a reason is given. The `filling_` flag keeps fills made by the code from
 * counting as edits.
 */
#include "journal_window/limits_dialog.h"

#include "journal/journal.h"
#include "journal_window/norms_work.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column headers, in the order of the limit indices. The array is sized by LimitCount, so both
// must change together.
const char *const kLimitTitles[journal::LimitCount] = {
    "Level 1 low", "Level 1 high", "Level 2 low", "Level 2 high", "Level 3 low", "Level 3 high"};

// The limit CheckLimitSet's sentence is about: the first that is no number, else the first
// that breaks the nesting; -1 when none is (a set without a fault, or a fault of the whole).
int Offending(const journal::LimitSet &set)
{
    // Blank limits stay unset and both loops skip them, so a blank cell is never the offending
    // one.
    std::array<std::optional<core::extended>, journal::LimitCount> values;
    for (int i = 0; i < journal::LimitCount; ++i) {
        if (set.limits[i].trimmed().isEmpty())
            continue;
        values[i] = journal::LimitValue(set.limits[i]);
        // A cell that is not a number is reported before any nesting is considered.
        if (!values[i])
            return i;
    }
    // Goes from the outermost low limit to the outermost high limit, and the filled values must
    // never fall along it. For example, with Level3Low 2, Level2Low blank and Level1Low 1, the
    // blank is skipped, 1 < 2 is compared, and Level1Low is returned.
    constexpr int kOrder[] = {journal::Level3Low,  journal::Level2Low,  journal::Level1Low,
                              journal::Level1High, journal::Level2High, journal::Level3High};
    int previous = -1;
    for (int index : kOrder) {
        if (!values[index])
            continue;
        if (previous >= 0 && *values[index] < *values[previous])
            return index;
        previous = index;
    }
    return -1;
}

// A cell's text reaches the table at each keystroke, so it is checked as it is typed, not only
// when the cell is left.
class LiveCells : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Each edit in the line editor is committed to its item at once, which fires itemChanged and
    // so Check. textEdited comes only from typing, not from setText. The const_cast is needed
    // because the override is const and commitData is not.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            connect(line, &QLineEdit::textEdited, this, [this, line] {
                emit const_cast<LiveCells *>(this)->commitData(line);
            });
        return editor;
    }
    // The text it already holds is not set again: the cursor stays where the operator types.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *line = qobject_cast<QLineEdit *>(editor);
            line && line->text() == index.data(Qt::EditRole).toString())
            return;
        // Text that differs from the editor's, such as a refill by ShowLimits, still replaces the
        // editor's text.
        QStyledItemDelegate::setEditorData(editor, index);
    }
};

} // namespace

// The table has one row per quantity and one column per limit. `wanted_` holds the requested point
// until the first read fills the point list.
LimitsDialog::LimitsDialog(const QString &where, journal::Journal *journal, const QString &point,
                           QWidget *parent)
    : QDialog(parent), journal_(journal), work_(new NormsWork(where, this)), wanted_(point),
      point_(new QComboBox), version_(new QLabel),
      limits_(new QTableWidget(int(journal::Quantities().size()), journal::LimitCount)),
      message_(new QLabel), reason_(new QLineEdit), status_(new QLabel),
      save_(new QPushButton(QStringLiteral("&Save")))
{
    setObjectName(QStringLiteral("limitsDialog"));
    setWindowTitle(QStringLiteral("Limits"));

    point_->setObjectName(QStringLiteral("point"));
    point_->setAccessibleName(QStringLiteral("Sampling point"));
    version_->setObjectName(QStringLiteral("version"));
    version_->setWordWrap(true);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    limits_->setObjectName(QStringLiteral("limits"));
    limits_->setAccessibleName(QStringLiteral("Limits by quantity"));
    QStringList columns, rows;
    for (const char *title : kLimitTitles)
        columns << QString::fromLatin1(title);
    for (const journal::Quantity &quantity : journal::Quantities())
        rows << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(quantity.shown),
                                              QString::fromUtf8(quantity.unit));
    limits_->setHorizontalHeaderLabels(columns);
    limits_->setVerticalHeaderLabels(rows);
    limits_->setSelectionMode(QAbstractItemView::SingleSelection);
    limits_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The delegate is owned by the table and makes the live checking above apply to every cell.
    limits_->setItemDelegate(new LiveCells(limits_));
    limits_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The width is about 110 average characters, so all six columns fit when stretched.
    const int em = fontMetrics().averageCharWidth();
    limits_->setMinimumWidth(em * 110);
    // The height leaves room for every row plus two more row heights.
    limits_->setMinimumHeight(limits_->verticalHeader()->defaultSectionSize() *
                              (limits_->rowCount() + 2));
    // Every cell gets an item up front, because Typed, ShowLimits and Check call item(...)->text()
    // without testing for null.
    for (int row = 0; row < limits_->rowCount(); ++row)
        for (int column = 0; column < journal::LimitCount; ++column)
            limits_->setItem(row, column, new QTableWidgetItem);

    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setStyleSheet(QStringLiteral("color: #b00020"));
    reason_->setObjectName(QStringLiteral("reason"));
    reason_->setAccessibleName(QStringLiteral("Reason for the change"));
    reason_->setPlaceholderText(QStringLiteral("Why the limits change (required)"));
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    save_->setObjectName(QStringLiteral("save"));
    save_->setAccessibleName(QStringLiteral("Save the limits as a new version"));
    save_->setAutoDefault(false);

    auto *top = new QFormLayout;
    top->addRow(QStringLiteral("Sampling &point:"), point_);
    top->addRow(version_);
    auto *reason = new QFormLayout;
    reason->addRow(QStringLiteral("&Reason:"), reason_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(save_, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(limits_, 1);
    layout->addWidget(message_);
    layout->addLayout(reason);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    // Each change that can affect Save's state runs Check again. A change of point refills the
    // table instead, and that ends in Check.
    connect(point_, &QComboBox::currentIndexChanged, this, &LimitsDialog::ShowLimits);
    connect(limits_, &QTableWidget::itemChanged, this, &LimitsDialog::Check);
    connect(reason_, &QLineEdit::textChanged, this, &LimitsDialog::Check);
    connect(save_, &QPushButton::clicked, this, &LimitsDialog::Save);
    connect(work_, &NormsWork::BusyChanged, this, &LimitsDialog::Check);

    // Before the first read `read_` is false, so this leaves the table disabled and Save off until
    // Answered.
    Check();
    Read();
}

QString LimitsDialog::Point() const
{
    return point_->currentData().toString();
}

// An empty `done` makes Answered keep the reason, skip RefreshNorms and emit no Changed.
void LimitsDialog::Read()
{
    status_->setText(QStringLiteral("reading…"));
    work_->Run([](journal::NormsEditor &editor) {
        return ReadAfter(editor, journal::NormsEditor::Result::Done);
    },
               [this](const NormsAnswer &answer) { Answered(answer, QString()); });
}

void LimitsDialog::Answered(const NormsAnswer &answer, const QString &done)
{
    // On failure `norms_` and the cells are left alone, so nothing the operator typed is lost.
    if (answer.result != journal::NormsEditor::Result::Done) {
        status_->setText(answer.error); // the table stays as typed
        Check();
        return;
    }
    status_->setText(done);
    // Without norms in the answer the table stays as it is.
    if (answer.norms) {
        norms_ = *answer.norms;
        read_ = true;
        ShowPoints();
    }
    // Only a save's answer has a non-empty `done`, even "Nothing changed". It clears the reason,
    // makes the journal re-read its norms and emits Changed.
    if (!done.isEmpty()) {
        reason_->clear();
        if (journal_)
            journal_->RefreshNorms();
        emit Changed();
    }
    Check();
}

void LimitsDialog::ShowPoints()
{
    // `wanted_` is used only once, by the first fill. Later fills keep the current point, and a
    // point that is no longer active falls back to the first entry. With no active points the list
    // is empty and Point() is empty.
    const QString chosen = wanted_.isEmpty() ? Point() : std::exchange(wanted_, QString());
    {
        // Without the blocker, clearing and refilling would run ShowLimits once per change. It is
        // called once, below.
        const QSignalBlocker blocker(point_);
        point_->clear();
        for (const journal::SamplingPoint &point : norms_.ActivePoints())
            point_->addItem(QStringLiteral("%1 – %2").arg(point.code, point.name), point.code);
        point_->setCurrentIndex(std::max(0, point_->findData(chosen)));
    }
    ShowLimits();
}

// The row's set as typed, with the cells trimmed. Every row carries the same reason from the
// reason field.
journal::LimitSet LimitsDialog::Typed(int row) const
{
    journal::LimitSet set;
    set.point = Point();
    set.quantity = QString::fromLatin1(journal::Quantities()[size_t(row)].name);
    for (int column = 0; column < journal::LimitCount; ++column)
        set.limits[size_t(column)] = limits_->item(row, column)->text().trimmed();
    set.reason = reason_->text().trimmed();
    return set;
}

// The set that the latest version holds for this point and quantity. Without one, a set carrying
// only the point and the quantity is returned, which the typed row is compared against.
journal::LimitSet LimitsDialog::InForce(int row) const
{
    const QString quantity = QString::fromLatin1(journal::Quantities()[size_t(row)].name);
    if (std::optional<journal::LimitSet> set = norms_.SetIn(norms_.Latest(), Point(), quantity))
        return *set;
    journal::LimitSet none;
    none.point = Point();
    none.quantity = quantity;
    return none;
}

void LimitsDialog::ShowLimits()
{
    // Each setText fires itemChanged, and the flag keeps Check from running once per cell. It runs
    // once at the end instead.
    filling_ = true;
    for (int row = 0; row < limits_->rowCount(); ++row) {
        const journal::LimitSet set = InForce(row);
        for (int column = 0; column < journal::LimitCount; ++column)
            limits_->item(row, column)->setText(set.limits[size_t(column)].trimmed());
    }
    filling_ = false;

    // The newest version that set this point's limits: who made them, when and why.
    const journal::LimitsVersion *made = nullptr;
    // The highest-numbered version that has any set at this point. Latest() may be a version that
    // changed only other points.
    for (const journal::LimitsVersion &version : norms_.versions)
        for (const journal::LimitSet &set : version.sets)
            if (set.point == Point() && (!made || version.version > made->version))
                made = &version;
    // The hint about adding a point appears only after a read, not while the first read is
    // running.
    if (Point().isEmpty())
        version_->setText(read_ ? QStringLiteral("No sampling point is in use: add one first "
                                                 "(Sampling points...).")
                                : QString());
    else if (!made)
        version_->setText(QStringLiteral("No limits are set at %1 yet.").arg(Point()));
    else {
        // The last non-empty reason among this point's sets in that version.
        QString reason;
        for (const journal::LimitSet &set : made->sets)
            if (set.point == Point() && !set.reason.isEmpty())
                reason = set.reason;
        // Without a host and a reason, the text ends "made by <madeBy>.". With both, it ends " on
        // <host>: <reason>".
        version_->setText(
            QStringLiteral("Version %1 in force since %2, made by %3%4%5")
                .arg(QString::number(made->version),
                     made->madeAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     made->madeBy, made->host.isEmpty() ? QString() : QStringLiteral(" on ") + made->host,
                     reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1").arg(reason)));
    }
    Check();
}

void LimitsDialog::Check()
{
    if (filling_)
        return;
    QString problem;
    bool changed = false;
    const QColor wrong(0xff, 0xd0, 0xd0);
    const bool point = !Point().isEmpty();
    for (int row = 0; row < limits_->rowCount(); ++row) {
        const journal::LimitSet typed = Typed(row);
        // Without a point nothing is checked, and the table is disabled below.
        const QString fault = point ? journal::CheckLimitSet(typed) : QString();
        // A fault of the whole set gives -1, so no cell is marked while the message is still
        // shown.
        const int offending = fault.isEmpty() ? -1 : Offending(typed);
        // Setting the background and tooltip fires itemChanged, which would re-enter Check.
        filling_ = true; // marking a cell is no edit
        for (int column = 0; column < journal::LimitCount; ++column) {
            QTableWidgetItem *item = limits_->item(row, column);
            const bool marked = column == offending;
            item->setBackground(marked ? QBrush(wrong) : QBrush());
            item->setToolTip(marked ? fault : QString());
        }
        filling_ = false;
        // Only the first faulty row is reported, prefixed with its quantity's shown name.
        if (!fault.isEmpty() && problem.isEmpty())
            problem = QStringLiteral("%1: %2").arg(
                QString::fromLatin1(journal::Quantities()[size_t(row)].shown), fault);
        // Both sides are trimmed, and a new reason alone never counts as a change.
        if (typed.limits != InForce(row).limits)
            changed = true;
    }
    const bool reasoned = !reason_->text().trimmed().isEmpty();
    QString shown = problem;
    // The missing-reason hint shows only when no fault is reported.
    if (shown.isEmpty() && changed && !reasoned)
        shown = QStringLiteral("Give the reason for the change to save it.");
    message_->setText(shown);
    message_->setVisible(!shown.isEmpty());
    const bool idle = !work_->Busy();
    save_->setEnabled(idle && read_ && point && problem.isEmpty() && changed && reasoned);
    limits_->setEnabled(read_ && point);
    // The point cannot change while work runs, so a save's answer always belongs to the point
    // shown.
    point_->setEnabled(idle);
}

void LimitsDialog::Save()
{
    // Repeats the conditions Check set, so Save does nothing when they do not hold.
    if (!save_->isEnabled())
        return;
    // Only rows that differ from what is in force are sent. Quantities left unchanged keep their
    // sets.
    QList<journal::LimitSet> sets;
    for (int row = 0; row < limits_->rowCount(); ++row)
        if (const journal::LimitSet typed = Typed(row); typed.limits != InForce(row).limits)
            sets << typed;
    status_->setText(QStringLiteral("saving…"));
    work_->Run(
        [sets](journal::NormsEditor &editor) {
            qint64 version = 0;
            // `version` stays 0 when the save made no version, and the answer passes that on to
            // the message below.
            NormsAnswer answer = ReadAfter(editor, editor.SaveLimits({}, sets, &version));
            answer.version = version;
            return answer;
        },
        [this](const NormsAnswer &answer) {
            Answered(answer, answer.version > 0
                                 ? QStringLiteral("Saved as version %1.").arg(answer.version)
                                 : QStringLiteral("Nothing changed: no version made."));
        });
    // Runs again now that the work has been started, so Save and the point list follow the busy
    // state at once.
    Check();
}
