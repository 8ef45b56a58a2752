/*
 * Formats an entry's change history, its attribution and an amended note as text, and provides the
 * note editor and the signing dialog. HistoryText builds on HistoryLines. AskNote runs its own
 * modal loop and, when a reason is asked for, does not accept the note without one. SignDialog
 * offers a choice between the selected entries and the filter's entries, a meaning, a comment and,
 * when `server` is set, a password. Its caller updates the filter count once it is known and takes
 * the password, which is cleared as it is taken. SignOutcomeText and ChainVerdictText turn journal
 * results into the sentences the window shows.
 */
#include "journal_window/record.h"

#include "journal_window/listing_proxy.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The journal's own clock when it kept one, else what the program said.
QString WhenText(const journal::Change &change)
{
    // The receivedAt time is preferred over the client's instant; when neither is valid, the text
    // is "?".
    const QDateTime when = change.receivedAt.isValid() ? change.receivedAt : change.instant;
    return when.isValid() ? LocalTime(when.toMSecsSinceEpoch()) : QStringLiteral("?");
}

// A value on one line, quoted, so that an empty one still shows.
QString Quoted(const QString &text)
{
    // simplified() folds line breaks and runs of spaces into single spaces, so a multi-line note
    // stays on one history line; the quotes make an empty value visible as a pair of quotes.
    return QStringLiteral("\u201c%1\u201d").arg(text.simplified());
}

} // namespace

QStringList HistoryLines(const QList<journal::Change> &history)
{
    QStringList lines;
    for (const journal::Change &change : history) {
        QString what;
        // Notes and signatures have wording of their own; every other kind is named by
        // ChangeKindName and followed by its subject.
        switch (change.kind) {
        case journal::ChangeKind::Note:
            what = QStringLiteral("note %1 -> %2").arg(Quoted(change.oldValue), Quoted(change.newValue));
            break;
        case journal::ChangeKind::Signature:
            what = QStringLiteral("signed as %1").arg(change.newValue);
            break;
        default:
            what = QStringLiteral("%1 %2").arg(journal::ChangeKindName(change.kind), change.subject);
            // The arrow part appears only when at least one value is non-empty, so a change with
            // neither shows just its kind and subject.
            if (!change.oldValue.isEmpty() || !change.newValue.isEmpty())
                what += QStringLiteral(": %1 -> %2").arg(Quoted(change.oldValue),
                                                          Quoted(change.newValue));
            break;
        }
        // Each line reads "<local time>, <who>: <what>", with the reason or comment appended when
        // there is one.
        QString line = QStringLiteral("%1, %2: %3")
                           .arg(WhenText(change), journal::AttributedTo(change.recordedBy), what);
        // A blank reason is left out; for a signature the text is the signer's comment, so it is
        // labelled "comment".
        if (!change.reason.trimmed().isEmpty())
            line += (change.kind == journal::ChangeKind::Signature ? QStringLiteral("; comment: ")
                                                                   : QStringLiteral("; reason: ")) +
                    change.reason.simplified();
        lines << line;
    }
    return lines;
}

QString HistoryText(const QList<journal::Change> &history)
{
    if (history.isEmpty())
        return {};
    // A heading line, then each change indented by four spaces.
    QStringList lines = {QStringLiteral("History:")};
    for (const QString &line : HistoryLines(history))
        lines << QStringLiteral("    ") + line;
    // The amendment warning comes after every change, so it is the last line however long the
    // history is.
    if (journal::AmendedAfterSignature(history))
        lines << QStringLiteral("    The note was %1.").arg(QLatin1String(journal::kAmendedAfterApproval));
    return lines.join(u'\n');
}

QString AttributionText(const journal::Entry &entry)
{
    // With no recordedBy, the journal's fixed kBeforeAttribution text stands in for who received
    // the entry and when.
    if (entry.recordedBy.isEmpty())
        return QStringLiteral("Received by the journal: %1 (host and login above as the "
                              "client said)")
            .arg(QLatin1String(journal::kBeforeAttribution));
    // A missing receipt time shows as "?" rather than an empty time.
    return QStringLiteral("Received by the journal from %1 at %2 (host and login above as the "
                          "client said)")
        .arg(entry.recordedBy, entry.receivedAt.isValid()
                                   ? LocalTime(entry.receivedAt.toMSecsSinceEpoch())
                                   : QStringLiteral("?"));
}

QString AmendedNote(const QString &note, bool amended)
{
    if (!amended)
        return note;
    // An amended note is prefixed with the bracketed marker, for example "[<marker>] original
    // text".
    return QStringLiteral("[%1] %2").arg(QLatin1String(journal::kAmendedAfterApproval), note);
}

bool AskNote(QWidget *parent, const QString &label, QString &note, QString *reason)
{
    // The dialog lives on the stack; the widgets made with new are reparented to it through its
    // layout and go with it.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("noteDialog"));
    dialog.setWindowTitle(QStringLiteral("Note"));
    auto *text = new QLabel(label);
    auto *edit = new QPlainTextEdit;
    edit->setObjectName(QStringLiteral("noteEdit"));
    edit->setAccessibleName(QStringLiteral("Note"));
    // Tab moves the focus instead of inserting a tab character, so the keyboard can reach the
    // reason and the buttons.
    edit->setTabChangesFocus(true);
    edit->setPlainText(note);
    text->setBuddy(edit);
    const QFontMetrics metrics = edit->fontMetrics();
    // Sized to about 60 average characters by 8 lines of the edit's font.
    edit->setMinimumSize(metrics.averageCharWidth() * 60, metrics.lineSpacing() * 8);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(edit, 1);
    QLineEdit *why = nullptr;
    if (reason) {
        // What was recorded is changed only with its reason, kept in the entry's history.
        why = new QLineEdit;
        why->setObjectName(QStringLiteral("noteReason"));
        why->setAccessibleName(QStringLiteral("Reason for the change"));
        auto *whyLabel = new QLabel(QStringLiteral("&Reason for the change:"));
        whyLabel->setBuddy(why);
        layout->addWidget(whyLabel);
        layout->addWidget(why);
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        // OK starts disabled and is enabled only while the reason holds non-space text.
        ok->setEnabled(false);
        QObject::connect(why, &QLineEdit::textChanged, ok, [ok](const QString &typed) {
            ok->setEnabled(!typed.trimmed().isEmpty());
        });
    }
    layout->addWidget(buttons);
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A further guard: an accepted dialog with a blank reason still counts as cancelled.
    if (why && why->text().trimmed().isEmpty())
        return false;
    // The note and reason are written only on success, so after false the caller's values are
    // unchanged.
    note = edit->toPlainText();
    if (why)
        *reason = why->text().trimmed();
    return true;
}

SignDialog::SignDialog(const QList<qint64> &selected, bool server, QWidget *parent)
    : QDialog(parent), selected_(new QRadioButton), filter_(new QRadioButton),
      meaning_(new QComboBox), comment_(new QLineEdit),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("signDialog"));
    setWindowTitle(QStringLiteral("Sign entries"));
    selected_->setObjectName(QStringLiteral("signSelected"));
    // Singular for one entry, for example "The 3 selected entries" for three.
    selected_->setText(selected.size() == 1
                           ? QStringLiteral("The selected entry")
                           : QStringLiteral("The %1 selected entries").arg(selected.size()));
    // With no selection, that choice is disabled and the filter choice is checked instead.
    selected_->setEnabled(!selected.isEmpty());
    filter_->setObjectName(QStringLiteral("signFilter"));
    // A count of -1 means it is not known yet: the label says "counting…", and Check still allows
    // signing.
    SetFilterCount(-1);
    (selected.isEmpty() ? filter_ : selected_)->setChecked(true);
    meaning_->setObjectName(QStringLiteral("signMeaning"));
    meaning_->setAccessibleName(QStringLiteral("Meaning"));
    // Each meaning is stored as its int in the item data, and Meaning() casts it back.
    meaning_->addItem(QStringLiteral("Reviewed"), int(journal::Meaning::Reviewed));
    meaning_->addItem(QStringLiteral("Approved"), int(journal::Meaning::Approved));
    comment_->setObjectName(QStringLiteral("signComment"));
    comment_->setAccessibleName(QStringLiteral("Comment"));

    auto *form = new QFormLayout;
    auto *what = new QVBoxLayout;
    what->addWidget(selected_);
    what->addWidget(filter_);
    form->addRow(QStringLiteral("Sign:"), what);
    form->addRow(QStringLiteral("&Meaning:"), meaning_);
    form->addRow(QStringLiteral("&Comment:"), comment_);
    if (server) {
        // Asked again for each signature: the signer is whoever knows the role's password now.
        password_ = new QLineEdit;
        password_->setObjectName(QStringLiteral("signPassword"));
        password_->setAccessibleName(QStringLiteral("Password"));
        password_->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("&Password:"), password_);
        connect(password_, &QLineEdit::textChanged, this, &SignDialog::Check);
    }
    QPushButton *sign = buttons_->addButton(QStringLiteral("&Sign"), QDialogButtonBox::AcceptRole);
    sign->setObjectName(QStringLiteral("signButton"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(filter_, &QRadioButton::toggled, this, &SignDialog::Check);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);
    Check();
}

void SignDialog::SetFilterCount(qint64 count)
{
    // For example, a count of 3 reads "The 3 entries of the filter".
    filter_->setText(count < 0 ? QStringLiteral("Every entry the filters select (counting…)")
                     : count == 1 ? QStringLiteral("The 1 entry of the filter")
                                  : QStringLiteral("The %1 entries of the filter").arg(count));
    // The count is kept as a property of the radio button so that Check can read it back.
    filter_->setProperty("count", count);
    Check();
}

void SignDialog::Check()
{
    bool ok = !password_ || !password_->text().isEmpty();
    // Signing a filter that selects no entries is blocked; an unknown count (-1) is not.
    if (filter_->isChecked() && filter_->property("count").toLongLong() == 0)
        ok = false;
    // The Sign button is found by its AcceptRole among the box's buttons; Cancel is left alone.
    for (QAbstractButton *button : buttons_->buttons())
        if (buttons_->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->setEnabled(ok);
}

bool SignDialog::SignsSelected() const
{
    return selected_->isChecked();
}

journal::Meaning SignDialog::Meaning() const
{
    return journal::Meaning(meaning_->currentData().toInt());
}

QString SignDialog::Comment() const
{
    return comment_->text().trimmed();
}

QString SignDialog::TakePassword()
{
    if (!password_)
        return {};
    // The field is cleared as the password is taken, so it does not stay in the widget and the
    // next signature asks for it again.
    QString password = password_->text();
    password_->clear();
    return password;
}

QString SignOutcomeText(const journal::ChangeOutcome &outcome, journal::Meaning meaning)
{
    // Singular for exactly one entry; otherwise the count and the meaning's name, for example "4
    // entries signed as <meaning>."
    if (outcome.status == journal::ChangeStatus::Done)
        return outcome.count == 1
                   ? QStringLiteral("1 entry signed as %1.").arg(journal::MeaningName(meaning))
                   : QStringLiteral("%1 entries signed as %2.")
                         .arg(outcome.count)
                         .arg(journal::MeaningName(meaning));
    // A rule's words start in lower case: they follow a colon on the command line too.
    if (outcome.status == journal::ChangeStatus::Refused && !outcome.message.isEmpty() &&
        outcome.message.front().isLower())
        return QStringLiteral("Nothing was signed: %1.").arg(outcome.message);
    // Other refusals, and failures, are shown exactly as the journal worded them.
    return outcome.message;
}

QString ChainVerdictText(const journal::ChainCheck &check)
{
    // When the chain could not be read, only the error is shown.
    if (!check.read)
        return check.error;
    if (!check.intact)
        return QStringLiteral("The journal's chain is broken: %1").arg(check.broken);
    // An intact chain shows its link count, then ChainHeadText's description of the head on a line
    // of its own.
    return QStringLiteral("The journal's chain is intact: %1 links checked.\n%2")
        .arg(check.links)
        .arg(journal::ChainHeadText(check.head));
}
