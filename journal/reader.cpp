#include "journal/reader.h"

#include "journal/extended_bytes.h"
#include "journal/journal.h"
#include "journal/schema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QVariant>
#include <atomic>

namespace journal {

namespace {

QString ConnectionName()
{
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-reader-%1").arg(++serial);
}

// The filter's terms are fixed text; its values are bound.
QString Where(const Filter &filter)
{
    QStringList terms;
    if (!filter.calculator.isEmpty())
        terms << QStringLiteral("calculator = :calculator");
    if (filter.from.isValid())
        terms << QStringLiteral("instant >= :from");
    if (filter.to.isValid())
        terms << QStringLiteral("instant < :to");
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND ");
}

void Bind(QSqlQuery &query, const Filter &filter)
{
    if (!filter.calculator.isEmpty())
        query.bindValue(QStringLiteral(":calculator"), filter.calculator);
    if (filter.from.isValid())
        query.bindValue(QStringLiteral(":from"), filter.from.toMSecsSinceEpoch());
    if (filter.to.isValid())
        query.bindValue(QStringLiteral(":to"), filter.to.toMSecsSinceEpoch());
}

std::optional<core::extended> Value(const QVariant &stored)
{
    return stored.isNull() ? std::nullopt : ExtendedFromBytes(stored.toByteArray());
}

} // namespace

Reader::Reader(const QString &path) : path_(path), name_(ConnectionName())
{
    if (!QFileInfo::exists(path)) {
        error_ = QStringLiteral("There is no journal at %1.").arg(path);
        return;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count()));
    QSqlQuery query(db_);
    QSqlError error;
    if (!db_.open())
        error = db_.lastError();
    else if (!query.exec(QStringLiteral("PRAGMA query_only = ON")))
        error = query.lastError();
    if (error.isValid()) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2").arg(path, error.text());
        return;
    }
    const int version = detail::SchemaVersion(db_, error);
    if (version != detail::kSchemaVersion)
        error_ = version < 0
                     ? QStringLiteral("The journal %1 cannot be read: %2").arg(path, error.text())
                     : QStringLiteral("The journal %1 has layout %2; this program reads "
                                      "layout %3.")
                           .arg(path)
                           .arg(version)
                           .arg(detail::kSchemaVersion);
}

Reader::~Reader()
{
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

QString Reader::Error() const
{
    return error_;
}

QList<qint64> Reader::Ids(const Filter &filter) const
{
    if (!error_.isEmpty())
        return {};
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT id FROM entry%1 ORDER BY instant, id").arg(Where(filter)));
    Bind(query, filter);
    if (!query.exec()) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2")
                     .arg(path_, query.lastError().text());
        return {};
    }
    QList<qint64> ids;
    while (query.next())
        ids.append(query.value(0).toLongLong());
    return ids;
}

std::optional<Entry> Reader::Read(qint64 id) const
{
    if (!error_.isEmpty())
        return std::nullopt;
    const auto failed = [this, id](const QString &why) {
        error_ =
            QStringLiteral("Entry %1 of the journal %2 cannot be read: %3").arg(id).arg(path_, why);
        return std::nullopt;
    };
    QSqlQuery row(db_);
    row.prepare(QStringLiteral(
        "SELECT instant, calculator, result_text, result_value, unit, chloride_notices, "
        "chloride_left, stop, steps, outcome, message, program_version, note FROM entry "
        "WHERE id = :id"));
    row.bindValue(QStringLiteral(":id"), id);
    if (!row.exec())
        return failed(row.lastError().text());
    if (!row.next())
        return std::nullopt;
    Entry entry;
    entry.instant = QDateTime::fromMSecsSinceEpoch(row.value(0).toLongLong(), Qt::UTC);
    entry.calculator = row.value(1).toString();
    entry.resultText = row.value(2).toString();
    entry.resultValue = Value(row.value(3));
    entry.unit = row.value(4).toString();
    entry.chlorideNotices = row.value(5).toInt();
    entry.chlorideLeftPpb = Value(row.value(6));
    entry.stop = row.value(7).toString();
    entry.steps = row.value(8).toLongLong();
    entry.outcome = row.value(9).toString();
    entry.message = row.value(10).toString();
    entry.programVersion = row.value(11).toString();
    entry.note = row.value(12).toString();
    if (entry.resultValue.has_value() != !row.value(3).isNull() ||
        entry.chlorideLeftPpb.has_value() != !row.value(6).isNull())
        return failed(QStringLiteral("a stored value is not ten bytes long"));

    QSqlQuery inputs(db_);
    inputs.prepare(QStringLiteral("SELECT field, caption, value FROM entry_input "
                                  "WHERE entry_id = :id ORDER BY position"));
    inputs.bindValue(QStringLiteral(":id"), id);
    if (!inputs.exec())
        return failed(inputs.lastError().text());
    while (inputs.next()) {
        const std::optional<core::extended> value = Value(inputs.value(2));
        if (!value)
            return failed(QStringLiteral("a stored value is not ten bytes long"));
        entry.inputs.append({inputs.value(0).toString(), inputs.value(1).toString(), *value});
    }
    return entry;
}

bool Reader::Show(QSqlQueryModel &model, const Filter &filter) const
{
    if (!error_.isEmpty())
        return false;
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("SELECT * FROM entry_view%1 ORDER BY instant DESC, id DESC")
                      .arg(Where(filter)));
    Bind(query, filter);
    if (!query.exec()) {
        error_ = QStringLiteral("The journal %1 cannot be read: %2")
                     .arg(path_, query.lastError().text());
        return false;
    }
    model.setQuery(std::move(query));
    return true;
}

} // namespace journal
