/*
 * Lists, adds and retires sampling points, sending every journal call through one NormsWork so
 * that reading, adding and retiring never overlap. Read fetches the list when the dialog opens.
 * Add and Retire each send one change and read the norms back in the same call. Answered takes
 * every reply: it updates the table, and only after a change does it refresh the host's journal
 * and emit Changed. Check alone decides the validation message and whether Add and Retire are
 * enabled, and it reruns on every edit, selection change and busy change.
 */
#include "journal_window/points_dialog.h"

#include "journal/journal.h"
#include "journal_window/norms_work.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The table's columns in display order; ColumnCount sizes the table and the per-row text array in
// ShowPoints.
enum Column
{
    CodeColumn,
    NameColumn,
    AddedColumn,
    RetiredColumn,
    ColumnCount
};

// "2026-12-17 14:30, chemist": local time, as the journal window lists entries.
QString When(const QDateTime &at, const QString &by)
{
    // An invalid time, such as the retirement of a point still in use, gives an empty cell with no
    // author either.
    if (!at.isValid())
        return {};
    const QString time = at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // With no author, only the time is shown, with no trailing comma.
    return by.isEmpty() ? time : QStringLiteral("%1, %2").arg(time, by);
}

} // namespace

PointsDialog::PointsDialog(const QString &where, journal::Journal *journal, QWidget *parent)
    : QDialog(parent), journal_(journal), work_(new NormsWork(where, this)),
      points_(new QTableWidget(0, ColumnCount)), code_(new QLineEdit), name_(new QLineEdit),
      message_(new QLabel), status_(new QLabel), add_(new QPushButton(QStringLiteral("&Add"))),
      retire_(new QPushButton(QStringLiteral("&Retire...")))
{
    setObjectName(QStringLiteral("pointsDialog"));
    setWindowTitle(QStringLiteral("Sampling points"));

    points_->setObjectName(QStringLiteral("points"));
    points_->setAccessibleName(QStringLiteral("Sampling points"));
    points_->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Name"),
                                        QStringLiteral("Added"), QStringLiteral("Retired")});
    points_->setSelectionBehavior(QAbstractItemView::SelectRows);
    points_->setSelectionMode(QAbstractItemView::SingleSelection);
    points_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    points_->verticalHeader()->hide();
    points_->horizontalHeader()->setStretchLastSection(true);
    // The column widths follow the font's average character width, so the 12-character code column
    // scales with the user's font.
    const int em = fontMetrics().averageCharWidth();
    points_->setColumnWidth(CodeColumn, em * 12);
    points_->setColumnWidth(NameColumn, em * 40);
    points_->setColumnWidth(AddedColumn, em * 28);
    points_->setMinimumWidth(em * 110);

    code_->setObjectName(QStringLiteral("code"));
    code_->setAccessibleName(QStringLiteral("Code of the new point"));
    code_->setPlaceholderText(QStringLiteral("B2D"));
    code_->setMaxLength(16);
    name_->setObjectName(QStringLiteral("name"));
    name_->setAccessibleName(QStringLiteral("Name of the new point"));
    name_->setPlaceholderText(QStringLiteral("Boiler 2 – drum, clean compartment"));
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setStyleSheet(QStringLiteral("color: #b00020"));
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add_->setObjectName(QStringLiteral("add"));
    add_->setAccessibleName(QStringLiteral("Add the point"));
    // Not auto-default, so Enter in a line edit does not also press this button as the dialog's
    // default; returnPressed already calls Add.
    add_->setAutoDefault(false);
    retire_->setObjectName(QStringLiteral("retire"));
    retire_->setAccessibleName(QStringLiteral("Retire the selected point"));
    retire_->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Code:"), code_);
    form->addRow(QStringLiteral("&Name:"), name_);
    auto *adding = new QHBoxLayout;
    adding->addLayout(form, 1);
    adding->addWidget(add_, 0, Qt::AlignBottom);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->addButton(retire_, QDialogButtonBox::ActionRole);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("close"));
    // Close only rejects the dialog: each change is written to the journal as it is made, so
    // nothing is left to save.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(points_, 1);
    layout->addLayout(adding);
    layout->addWidget(message_);
    layout->addWidget(status_);
    layout->addWidget(buttons);

    // Everything that can change the verdict reruns Check: typing in either field, the selection,
    // and the busy state.
    connect(code_, &QLineEdit::textChanged, this, &PointsDialog::Check);
    connect(name_, &QLineEdit::textChanged, this, &PointsDialog::Check);
    connect(code_, &QLineEdit::returnPressed, this, &PointsDialog::Add);
    connect(name_, &QLineEdit::returnPressed, this, &PointsDialog::Add);
    connect(add_, &QPushButton::clicked, this, &PointsDialog::Add);
    connect(retire_, &QPushButton::clicked, this, &PointsDialog::Retire);
    connect(points_, &QTableWidget::itemSelectionChanged, this, &PointsDialog::Check);
    connect(work_, &NormsWork::BusyChanged, this, &PointsDialog::Check);

    // Check runs first, so Add starts disabled (read_ is still false) until the first list
    // arrives.
    Check();
    Read();
    code_->setFocus();
}

void PointsDialog::Read()
{
    status_->setText(QStringLiteral("reading…"));
    // A plain read passes Done to ReadAfter, so only the norms are fetched.
    work_->Run([](journal::NormsEditor &editor) {
        return ReadAfter(editor, journal::NormsEditor::Result::Done);
    },
               [this](const NormsAnswer &answer) { Answered(answer, QString()); });
}

void PointsDialog::Answered(const NormsAnswer &answer, const QString &done)
{
    // On a refusal or failure only the status changes; norms_ and the typed code and name are
    // kept, so the user can correct them and try again.
    if (answer.result != journal::NormsEditor::Result::Done) {
        status_->setText(answer.error);
        Check();
        return;
    }
    if (answer.norms) {
        norms_ = *answer.norms;
        // read_ becomes true with the first list and stays true, which is what lets Add be
        // enabled.
        read_ = true;
        ShowPoints();
    }
    status_->setText(done);
    // Only a change (a non-empty done text) refreshes the host journal's norms and emits Changed;
    // journal_ is a QPointer and is skipped once it is null.
    if (!done.isEmpty()) {
        if (journal_)
            journal_->RefreshNorms();
        emit Changed();
    }
    Check();
}

void PointsDialog::ShowPoints()
{
    // The selection is remembered by code, not by row, so it survives a list whose order or length
    // changed.
    const QString selected = SelectedCode();
    points_->setRowCount(int(norms_.points.size()));
    for (int row = 0; row < norms_.points.size(); ++row) {
        const journal::SamplingPoint &point = norms_.points[row];
        const QString texts[ColumnCount] = {point.code, point.name,
                                            When(point.added, point.addedBy),
                                            When(point.retired, point.retiredBy)};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // A retired point is history: greyed, still listed.
            if (point.Retired())
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            points_->setItem(row, column, item);
        }
        // Reselecting fires itemSelectionChanged, which reruns Check for the Retire button.
        if (point.code == selected)
            points_->selectRow(row);
    }
}

QString PointsDialog::SelectedCode() const
{
    // With whole-row selection, any selected item gives the row, and the code is read from that
    // row's Code cell.
    const QList<QTableWidgetItem *> items = points_->selectedItems();
    if (items.isEmpty())
        return {};
    const QTableWidgetItem *code = points_->item(items.first()->row(), CodeColumn);
    return code ? code->text() : QString();
}

void PointsDialog::Check()
{
    const QString code = code_->text().trimmed(), name = name_->text().trimmed();
    QString problem;
    // Nothing typed yet is no mistake to point out.
    if (!code.isEmpty() || !name.isEmpty()) {
        problem = journal::CheckPointCode(code);
        if (problem.isEmpty() && norms_.FindPoint(code))
            problem = QStringLiteral("The code %1 is taken: a code names one point for ever.")
                          .arg(code);
        if (problem.isEmpty())
            problem = journal::CheckPointName(name);
    }
    message_->setText(problem);
    message_->setVisible(!problem.isEmpty());
    // Both buttons wait while a call runs, since Run would refuse a second call.
    const bool idle = !work_->Busy();
    // Add also needs the list to have been read, so that the code was checked against the
    // journal's points.
    add_->setEnabled(idle && read_ && problem.isEmpty() && !code.isEmpty());
    const journal::SamplingPoint *point = norms_.FindPoint(SelectedCode());
    // Retire needs a selected point that is not already retired.
    retire_->setEnabled(idle && point && !point->Retired());
}

void PointsDialog::Add()
{
    // Enter in either line edit calls Add directly, so the enabled state is checked again here.
    if (!add_->isEnabled())
        return;
    const QString code = code_->text().trimmed(), name = name_->text().trimmed();
    status_->setText(QStringLiteral("saving…"));
    // The code and name are captured by value, since the fields can be edited while the call runs.
    work_->Run(
        [code, name](journal::NormsEditor &editor) {
            return ReadAfter(editor, editor.AddPoint(code, name));
        },
        [this, code](const NormsAnswer &answer) {
            const bool added = answer.result == journal::NormsEditor::Result::Done;
            // The fields are cleared only on success; a refusal keeps what was typed.
            if (added) {
                code_->clear();
                name_->clear();
            }
            Answered(answer, QStringLiteral("Point %1 added.").arg(code));
        });
    // Rerun so the buttons reflect the call that has just started.
    Check();
}

void PointsDialog::Retire()
{
    const journal::SamplingPoint *point = norms_.FindPoint(SelectedCode());
    if (!retire_->isEnabled() || !point)
        return;
    // The code is copied before the modal question, because the pointer into norms_ is valid only
    // until norms_ is replaced.
    const QString code = point->code;
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Retire a sampling point"),
        QStringLiteral("Retire %1 (%2)?\n\nIt can no longer be chosen for a Run; the entries "
                       "recorded at it keep it, and it stays in this list.")
            .arg(code, point->name),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // Cancel is the default button, so Enter or Escape leaves the point as it is.
    if (answer != QMessageBox::Yes)
        return;
    status_->setText(QStringLiteral("saving…"));
    work_->Run(
        [code](journal::NormsEditor &editor) {
            return ReadAfter(editor, editor.RetirePoint(code));
        },
        [this, code](const NormsAnswer &answer) {
            Answered(answer, QStringLiteral("Point %1 retired.").arg(code));
        });
    Check();
}
