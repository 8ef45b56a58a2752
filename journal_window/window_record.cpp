// The journal window's part of the record: the selected entry's history, signatures, the chain's
// check and what the connected role may do.

#include "journal_window/window.h"

#include "journal/audit.h"
#include "journal/journal.h"
#include "journal_window/reading.h"
#include "journal_window/record.h"
#include "journal_window/rows.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <atomic>

namespace {

// The sentence for an action the role may not take, naming the right and who has it.
QString NoRight(const journal::Rights &rights, const char *right, const char *group)
{
    // Builds the sentence from the role's name in `rights.who`, the right and the group, e.g. "The
    // role X has no right to sign entries (granted to drumwater_reviewer)."; TakeRights uses it as
    // the tooltip of each action the role may not take.
    return QStringLiteral("The role %1 has no right to %2 (granted to %3).")
        .arg(rights.who, QLatin1String(right), QLatin1String(group));
}

} // namespace

// Each action is added to the window with a window-wide shortcut, so the key works from any child
// widget. It starts enabled only when a journal is shown; TakeRights narrows it later to what the
// role may do.
void JournalWindow::AddRecordActions()
{
    const auto add = [this](const QString &text, const char *name, const QKeySequence &keys) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(journal_ != nullptr);
        addAction(action);
        return action;
    };
    // The separator, added before the record's actions, keeps them apart from the window's earlier
    // actions.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    signAction_ = add(QStringLiteral("&Sign..."), "sign", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(signAction_, &QAction::triggered, this, &JournalWindow::SignEntries);
    verifyAction_ = add(QStringLiteral("&Verify chain..."), "verifyChain", {});
    connect(verifyAction_, &QAction::triggered, this, &JournalWindow::VerifyChain);
    reportHistory_ = add(QStringLiteral("Print and PDF with each entry's &history"), "reportHistory", {});
    reportHistory_->setCheckable(true);
    // Unlike the others, this toggle is enabled even without a journal, and TakeRights never
    // changes it.
    reportHistory_->setEnabled(true);
    csvHistory_ = add(QStringLiteral("Export CSV with h&istory"), "csvHistory", {});
    csvHistory_->setCheckable(true);
    // Rows appended by a page and a fresh listing both reach ShowSignatures. On an empty reset the
    // range is 0..-1, so nothing is checked.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { ShowSignatures(first, last); });
    connect(model_, &QAbstractItemModel::modelReset, this,
            [this] { ShowSignatures(0, model_->rowCount() - 1); });
}

void JournalWindow::ShowSignatures(int first, int last)
{
    // Once shown, the column stays shown; nothing here hides it again.
    if (signedShown_)
        return;
    for (int row = first; row <= last; ++row)
        if (!model_->index(row, journal::ViewSignatures).data().isNull()) {
            signedShown_ = true;
            table_->setColumnHidden(journal::ViewSignatures, false);
            table_->resizeColumnToContents(journal::ViewSignatures);
            table_->setColumnWidth(journal::ViewSignatures,
                                   std::min(table_->columnWidth(journal::ViewSignatures),
                                            fontMetrics().averageCharWidth() * 40));
            return;
        }
}

QList<qint64> JournalWindow::SelectedIds() const
{
    // One index per fully selected row, read from the Id column, sorted ascending so the list does
    // not depend on the table's sort or the order of clicks.
    QList<qint64> ids;
    for (const QModelIndex &row : table_->selectionModel()->selectedRows(journal::ViewId))
        ids << row.data().toLongLong();
    std::ranges::sort(ids);
    return ids;
}

void JournalWindow::AskHistory(qint64 id)
{
    // A second ask for the same entry within the same listing round is dropped. Because
    // historyRound_ grows with each listing, a newer listing lets the same entry be asked for
    // again.
    if (!reading_ || (id == historyAsked_ && historyAskedRound_ == historyRound_))
        return;
    historyAsked_ = id;
    historyAskedRound_ = historyRound_;
    reading_->Post(
        [id](JournalReading::Here &here) {
            return here.reader->Error().isEmpty() ? here.reader->History(id) : std::nullopt;
        },
        [this, id, round = historyRound_](std::optional<QList<journal::Change>> history) {
            // The pending mark is cleared only if it still names this ask, so a newer ask is not
            // forgotten. A nullopt answer (reader error) leaves the history shown before.
            if (historyAsked_ == id && historyAskedRound_ == round)
                historyAsked_ = -1;
            if (!history)
                return;
            historyOf_ = id;
            historyRoundOf_ = round;
            history_ = std::move(*history);
            ShowDetails();
        },
        false);
}

void JournalWindow::AskRights()
{
    // Rights are read once. If the reader has an error, rightsAsked_ is reset so that a later call
    // asks again.
    if (rightsAsked_ || !reading_)
        return;
    rightsAsked_ = true;
    reading_->Post(
        [](JournalReading::Here &here) {
            return here.reader->Error().isEmpty() ? here.reader->ReadRights() : std::nullopt;
        },
        [this](std::optional<journal::Rights> rights) {
            if (rights)
                TakeRights(*rights);
            else
                rightsAsked_ = false; // asked again with the next listing
        },
        false);
}

void JournalWindow::TakeRights(const journal::Rights &rights)
{
    // The note button's tooltip is empty when it is allowed. The sign and norms actions instead
    // show their own text without '&' and "...", e.g. "&Sign..." becomes "Sign".
    rights_ = rights;
    noteButton_->setEnabled(CanNote());
    noteButton_->setToolTip(rights.note ? QString()
                                        : NoRight(rights, "change notes", "drumwater_operator"));
    signAction_->setEnabled(journal_ && rights.sign);
    signAction_->setToolTip(rights.sign ? signAction_->text().remove(u'&').remove(QStringLiteral("..."))
                                        : NoRight(rights, "sign entries", "drumwater_reviewer"));
    for (QAction *action : std::as_const(normsActions_)) {
        action->setEnabled(journal_ && rights.editNorms);
        action->setToolTip(rights.editNorms
                               ? action->text().remove(u'&').remove(QStringLiteral("..."))
                               : NoRight(rights, "edit sampling points and limits",
                                         "drumwater_chemist"));
    }
}

// A note may be changed only with a journal that is not dropping, a last listing that succeeded
// and the role's note right.
bool JournalWindow::CanNote() const
{
    return journal_ && !journal_->Dropping() && readerOk_ && rights_.note;
}

void JournalWindow::SignEntries()
{
    // joinable() holds from the moment a signature thread starts until the queued completion joins
    // it, so only one signature runs at a time.
    if (!journal_ || !rights_.sign || signing_.joinable())
        return;
    const QList<qint64> ids = SelectedIds();
    const journal::Filter filter = CurrentFilter();
    SignDialog dialog(ids, journal_->IsServer(), this);
    // The filter's count is read while the modal dialog runs. The QPointer guards against the
    // answer arriving after the stack dialog is gone.
    if (reading_)
        reading_->Post([filter](JournalReading::Here &here) { return here.reader->Count(filter); },
                       [shown = QPointer<SignDialog>(&dialog)](qint64 count) {
                           if (shown)
                               shown->SetFilterCount(count);
                       },
                       false);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Taken whatever the answer, so that the field holds it no longer than the dialog.
    QString password = dialog.TakePassword();
    if (!accepted)
        return;
    journal::SignRequest request;
    // The request carries either the selected ids or the filter, never both.
    if (dialog.SignsSelected())
        request.ids = ids;
    else
        request.filter = filter;
    request.meaning = dialog.Meaning();
    request.comment = dialog.Comment();

    // No cancel: a signature sent cannot be called back, and its outcome is always told.
    auto *progress = new QProgressDialog(QStringLiteral("Signing..."), QString(), 0, 0, this);
    progress->setObjectName(QStringLiteral("signProgress"));
    // Without a cancel button and with a zero minimum duration, the busy dialog shows at once and
    // blocks only this window.
    progress->setCancelButton(nullptr);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->show();
    // Disabled until the completion re-enables it from the role's rights, so a second signature
    // cannot start meanwhile.
    signAction_->setEnabled(false);
    // The thread takes the journal's path, a copy of the request and the moved password; after
    // signing, its password buffer is overwritten with nulls and emptied.
    signing_ = std::thread([this, where = journal_->Path(), request, password = std::move(password),
                            progress = QPointer<QProgressDialog>(progress)]() mutable {
        const journal::ChangeOutcome outcome = journal::Sign(where, request, password);
        password.fill(QChar(u'\0'));
        password.clear();
        // The completion is queued to the window's thread. The joined thread has already finished
        // its work, so the join returns promptly. Refresh lists again so new signatures appear.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, meaning = request.meaning, progress] {
                signing_.join();
                if (progress)
                    progress->deleteLater();
                signAction_->setEnabled(journal_ && rights_.sign);
                const bool done = outcome.status == journal::ChangeStatus::Done;
                const QString text = SignOutcomeText(outcome, meaning);
                auto *box = new QMessageBox(done ? QMessageBox::Information : QMessageBox::Warning,
                                            QStringLiteral("Sign entries"), text, QMessageBox::Ok,
                                            this);
                box->setObjectName(QStringLiteral("signOutcome"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
                Refresh();
                emit Signed(done, text);
            },
            Qt::QueuedConnection);
    });
}

void JournalWindow::VerifyChain()
{
    // long_ is set while a report, export or check runs; only one runs at a time.
    if (!journal_ || long_)
        return;
    // `check` is filled on the reading thread and read by the completion; `stop` is shared with
    // the cancel handler.
    auto check = std::make_shared<journal::ChainCheck>();
    // The walk stops at its next link when cancelled, so that the reading thread is joined soon.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    RunLong(
        QStringLiteral("Checking the journal's chain..."), "chainProgress",
        [where = journal_->Path(), check, stop](JournalReading::Here &here, Counts &counts) {
            // With a head, the total is its sequence number; without one it stays -1 (unknown).
            // The progress callback returns false once `stop` is set, which ends the walk.
            if (const std::optional<journal::ChainHead> head = here.reader->Head())
                counts.total = head->seq;
            *check = journal::VerifyChain(where, [&](qint64 done) {
                counts.done = done;
                return !*stop;
            });
            // The work always reports no error; the outcome lives in `check`.
            return QString();
        },
        [this, check](const QString &) {
            // The chain counts as intact only if it was read and found intact, so a chain that
            // could not be read reports false.
            const bool intact = check->read && check->intact;
            const QString verdict = ChainVerdictText(*check);
            auto *box = new QMessageBox(intact ? QMessageBox::Information : QMessageBox::Warning,
                                        QStringLiteral("Journal chain"), verdict, QMessageBox::Ok,
                                        this);
            box->setObjectName(QStringLiteral("chainVerdict"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            emit ChainVerified(intact, verdict);
        },
        [this, stop] {
            *stop = true;
            // The cancel handler emits the false verdict itself.
            emit ChainVerified(false, QStringLiteral("The check of the chain was cancelled."));
        });
}
