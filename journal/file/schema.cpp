#include "journal/file/schema.h"

#include <QSqlQuery>
#include <QVariant>

namespace journal::detail {

namespace {

// Times are UTC milliseconds since 1970; full values are the ten x87 bytes (extended_bytes.h)
// with a 21-digit decimal text beside them for people and SQL.
constexpr const char *kVersion1[] = {
    R"sql(CREATE TABLE entry (
        id INTEGER PRIMARY KEY,
        instant INTEGER NOT NULL,
        calculator TEXT NOT NULL CHECK (calculator IN
            ('conductivity-before', 'conductivity-after', 'ph-before', 'ph-after')),
        result_text TEXT,
        result_value BLOB CHECK (length(result_value) = 10),
        result_decimal TEXT,
        unit TEXT NOT NULL CHECK (unit IN ('µS/cm', 'pH')),
        chloride_notices INTEGER NOT NULL CHECK (chloride_notices >= 0),
        chloride_left BLOB CHECK (length(chloride_left) = 10),
        chloride_left_decimal TEXT,
        stop TEXT NOT NULL CHECK (stop IN ('', 'settled', 'cycled', 'budget')),
        steps INTEGER NOT NULL CHECK (steps >= 0),
        outcome TEXT NOT NULL CHECK (outcome IN ('result', 'no-fit', 'fault')),
        message TEXT NOT NULL,
        program_version TEXT NOT NULL,
        note TEXT NOT NULL DEFAULT '',
        CHECK ((outcome = 'result') = (result_value IS NOT NULL)),
        CHECK ((result_text IS NULL) = (result_value IS NULL)),
        CHECK ((result_decimal IS NULL) = (result_value IS NULL)),
        CHECK ((chloride_left_decimal IS NULL) = (chloride_left IS NULL))
    ) STRICT)sql",

    R"sql(CREATE TABLE entry_input (
        entry_id INTEGER NOT NULL REFERENCES entry (id),
        position INTEGER NOT NULL CHECK (position >= 0),
        field TEXT NOT NULL CHECK (field IN ('ph', 'ammonia', 'sodium', 'chloride', 'k')),
        caption TEXT NOT NULL,
        value BLOB NOT NULL CHECK (length(value) = 10),
        value_decimal TEXT NOT NULL,
        PRIMARY KEY (entry_id, position),
        UNIQUE (entry_id, field)
    ) STRICT, WITHOUT ROWID)sql",

    // Both keep the rowid as their last column, so "ORDER BY instant DESC, id DESC" needs no sort.
    "CREATE INDEX entry_instant ON entry (instant)",
    "CREATE INDEX entry_calculator_instant ON entry (calculator, instant)",

    // Every column but the note. A later step that adds a column to entry recreates this trigger.
    R"sql(CREATE TRIGGER entry_unchanged
        BEFORE UPDATE OF id, instant, calculator, result_text, result_value, result_decimal, unit,
            chloride_notices, chloride_left, chloride_left_decimal, stop, steps, outcome, message,
            program_version
        ON entry
        BEGIN SELECT RAISE(ABORT, 'journal entries are never changed: only the note may be edited');
        END)sql",
    R"sql(CREATE TRIGGER entry_kept BEFORE DELETE ON entry
        BEGIN SELECT RAISE(ABORT, 'journal entries are never deleted'); END)sql",
    // REPLACE deletes without firing delete triggers: refuse it before it gets that far.
    R"sql(CREATE TRIGGER entry_not_replaced BEFORE INSERT ON entry
        WHEN EXISTS (SELECT 1 FROM entry WHERE id = NEW.id)
        BEGIN SELECT RAISE(ABORT, 'journal entries are never replaced'); END)sql",
    R"sql(CREATE TRIGGER entry_input_unchanged BEFORE UPDATE ON entry_input
        BEGIN SELECT RAISE(ABORT, 'journal entries are never changed: only the note may be edited');
        END)sql",
    R"sql(CREATE TRIGGER entry_input_kept BEFORE DELETE ON entry_input
        BEGIN SELECT RAISE(ABORT, 'journal entries are never deleted'); END)sql",
    // Inputs arrive with their entry, in its transaction; none are added to an older entry later.
    R"sql(CREATE TRIGGER entry_input_with_entry BEFORE INSERT ON entry_input
        WHEN NEW.entry_id IS NOT (SELECT max(id) FROM entry)
            OR EXISTS (SELECT 1 FROM entry_input WHERE entry_id = NEW.entry_id
                       AND (position = NEW.position OR field = NEW.field))
        BEGIN SELECT RAISE(ABORT, 'journal inputs are written with their entry only'); END)sql",

    // What the journal window lists and the export writes, one row per entry. Captions break
    // lines with CR; a listing shows them on one line.
    R"sql(CREATE VIEW entry_view AS
        SELECT e.id AS id,
            strftime('%Y-%m-%dT%H:%M:%fZ', e.instant / 1000.0, 'unixepoch') AS time,
            e.calculator AS calculator,
            (SELECT group_concat(text, '; ') FROM (
                SELECT replace(replace(replace(caption, char(13, 10), ' '), char(13), ' '),
                               char(10), ' ') AS text
                FROM entry_input WHERE entry_id = e.id ORDER BY position)) AS inputs,
            CASE WHEN e.outcome = 'result' THEN trim(e.result_text) || ' ' || e.unit END AS result,
            e.chloride_notices AS notices,
            e.outcome AS outcome,
            e.note AS note,
            e.message AS message,
            e.chloride_left_decimal AS chloride_left,
            e.stop AS stop,
            e.steps AS steps,
            e.program_version AS program_version,
            e.instant AS instant
        FROM entry AS e)sql",
};

// Notes are few: a note filter reads this small index instead of every entry.
constexpr const char *kVersion2[] = {
    "CREATE INDEX entry_noted ON entry (note) WHERE note <> ''",
};

// Entries travel between journals (a laboratory's server among them): each carries a UUID made
// where it was recorded, and the computer and login that recorded it. Earlier entries get a UUID
// of their own here, once; where they came from was not kept.
constexpr const char *kVersion3[] = {
    "ALTER TABLE entry ADD COLUMN uid TEXT",
    "ALTER TABLE entry ADD COLUMN host TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entry ADD COLUMN user_name TEXT NOT NULL DEFAULT ''",
    "UPDATE entry SET uid = " JOURNAL_RANDOM_UUID " WHERE uid IS NULL",
    "CREATE UNIQUE INDEX entry_uid ON entry (uid)",
    R"sql(CREATE TRIGGER entry_has_uid BEFORE INSERT ON entry
        WHEN NEW.uid IS NULL OR length(NEW.uid) <> 36
        BEGIN SELECT RAISE(ABORT, 'a journal entry needs its UUID'); END)sql",
    "DROP TRIGGER entry_unchanged",
    R"sql(CREATE TRIGGER entry_unchanged
        BEFORE UPDATE OF id, instant, calculator, result_text, result_value, result_decimal, unit,
            chloride_notices, chloride_left, chloride_left_decimal, stop, steps, outcome, message,
            program_version, uid, host, user_name
        ON entry
        BEGIN SELECT RAISE(ABORT, 'journal entries are never changed: only the note may be edited');
        END)sql",
};

// The rules hold for a console too, whose foreign keys are off. INSERT OR REPLACE naming an
// entry's uid would delete that entry (REPLACE fires no delete trigger): such an insert is
// ignored instead (one naming an existing id is refused, as before), which is also what this program's "ON CONFLICT (uid) DO NOTHING" means. An
// input goes only to the entry this very connection inserted last (last_insert_rowid(): entry
// is the only rowid table written, entry_input has none), so that no later transaction of
// another connection adds one to the newest entry.
constexpr const char *kVersion4[] = {
    R"sql(CREATE TRIGGER entry_uid_kept BEFORE INSERT ON entry
        WHEN EXISTS (SELECT 1 FROM entry WHERE uid = NEW.uid)
            AND NOT EXISTS (SELECT 1 FROM entry WHERE id = NEW.id)
        BEGIN SELECT RAISE(IGNORE); END)sql",
    "DROP TRIGGER entry_input_with_entry",
    R"sql(CREATE TRIGGER entry_input_with_entry BEFORE INSERT ON entry_input
        WHEN NEW.entry_id IS NOT last_insert_rowid()
            OR NEW.entry_id IS NOT (SELECT max(id) FROM entry)
            OR EXISTS (SELECT 1 FROM entry_input WHERE entry_id = NEW.entry_id
                       AND (position = NEW.position OR field = NEW.field))
        BEGIN SELECT RAISE(ABORT, 'journal inputs are written with their entry only'); END)sql",
};

// The plant's norms, kept with the entries: sampling points, and versions of limit sets. None is
// ever deleted or changed, so each entry's judgement can be traced to the limits it met; a point
// is only ever retired, once. Each entry records its point and the judgement its store made.
constexpr const char *kVersion5[] = {
    R"sql(CREATE TABLE sampling_point (
        code TEXT NOT NULL PRIMARY KEY,
        name TEXT NOT NULL,
        added INTEGER NOT NULL,
        added_by TEXT NOT NULL,
        host TEXT NOT NULL,
        retired INTEGER,
        retired_by TEXT,
        CHECK ((retired IS NULL) = (retired_by IS NULL))
    ) STRICT, WITHOUT ROWID)sql",
    // A rowid table, so that last_insert_rowid() says which connection made the newest version.
    // (Inputs still follow their entry: both on one connection, with no version between.)
    R"sql(CREATE TABLE limits_version (
        version INTEGER PRIMARY KEY CHECK (version > 0),
        made_at INTEGER NOT NULL,
        made_by TEXT NOT NULL,
        host TEXT NOT NULL
    ) STRICT)sql",
    R"sql(CREATE TABLE limit_set (
        version INTEGER NOT NULL REFERENCES limits_version (version),
        point TEXT NOT NULL REFERENCES sampling_point (code),
        quantity TEXT NOT NULL CHECK (quantity IN ('conductivity-before', 'conductivity-after',
            'ph-before', 'ph-after', 'ph', 'ammonia', 'sodium', 'chloride', 'k')),
        level1_low TEXT,
        level1_high TEXT,
        level2_low TEXT,
        level2_high TEXT,
        level3_low TEXT,
        level3_high TEXT,
        reason TEXT NOT NULL,
        PRIMARY KEY (version, point, quantity)
    ) STRICT, WITHOUT ROWID)sql",

    R"sql(CREATE TRIGGER sampling_point_kept BEFORE DELETE ON sampling_point
        BEGIN SELECT RAISE(ABORT, 'sampling points are never deleted, only retired'); END)sql",
    R"sql(CREATE TRIGGER sampling_point_retired_once BEFORE UPDATE ON sampling_point
        WHEN OLD.retired IS NOT NULL OR NEW.retired IS NULL OR NEW.retired_by IS NULL
            OR NEW.code IS NOT OLD.code OR NEW.name IS NOT OLD.name OR NEW.added IS NOT OLD.added
            OR NEW.added_by IS NOT OLD.added_by OR NEW.host IS NOT OLD.host
        BEGIN SELECT RAISE(ABORT, 'a sampling point is only ever retired, once'); END)sql",
    R"sql(CREATE TRIGGER limits_version_unchanged BEFORE UPDATE ON limits_version
        BEGIN SELECT RAISE(ABORT, 'limits are never changed: a change is a new version'); END)sql",
    R"sql(CREATE TRIGGER limits_version_kept BEFORE DELETE ON limits_version
        BEGIN SELECT RAISE(ABORT, 'limits are never deleted'); END)sql",
    R"sql(CREATE TRIGGER limit_set_unchanged BEFORE UPDATE ON limit_set
        BEGIN SELECT RAISE(ABORT, 'limits are never changed: a change is a new version'); END)sql",
    R"sql(CREATE TRIGGER limit_set_kept BEFORE DELETE ON limit_set
        BEGIN SELECT RAISE(ABORT, 'limits are never deleted'); END)sql",
    // REPLACE deletes without firing delete triggers: refuse it before it gets that far.
    R"sql(CREATE TRIGGER sampling_point_not_replaced BEFORE INSERT ON sampling_point
        WHEN EXISTS (SELECT 1 FROM sampling_point WHERE code = NEW.code)
        BEGIN SELECT RAISE(ABORT, 'sampling points are never replaced'); END)sql",
    R"sql(CREATE TRIGGER limits_version_not_replaced BEFORE INSERT ON limits_version
        WHEN EXISTS (SELECT 1 FROM limits_version WHERE version = NEW.version)
        BEGIN SELECT RAISE(ABORT, 'limits are never replaced'); END)sql",
    // A set belongs to the newest version, made by the same connection just before: one added to
    // a version made earlier would rewrite history.
    R"sql(CREATE TRIGGER limit_set_in_newest BEFORE INSERT ON limit_set
        WHEN NEW.version IS NOT (SELECT max(version) FROM limits_version)
            OR NEW.version IS NOT last_insert_rowid()
            OR EXISTS (SELECT 1 FROM limit_set WHERE version = NEW.version
                       AND point = NEW.point AND quantity = NEW.quantity)
        BEGIN SELECT RAISE(ABORT, 'limits are set in a new version only'); END)sql",

    "ALTER TABLE entry ADD COLUMN point TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entry ADD COLUMN level INTEGER CHECK (level BETWEEN 0 AND 3)",
    "ALTER TABLE entry ADD COLUMN result_level INTEGER CHECK (result_level BETWEEN 0 AND 3)",
    "ALTER TABLE entry ADD COLUMN limits_version INTEGER CHECK (limits_version > 0)",
    "ALTER TABLE entry_input ADD COLUMN level INTEGER CHECK (level BETWEEN 0 AND 3)",
    // The window's filters: "outside normal" and by point, newest first.
    "CREATE INDEX entry_level_instant ON entry (level, instant)",
    "CREATE INDEX entry_point_instant ON entry (point, instant)",
    "DROP TRIGGER entry_unchanged",
    R"sql(CREATE TRIGGER entry_unchanged
        BEFORE UPDATE OF id, instant, calculator, result_text, result_value, result_decimal, unit,
            chloride_notices, chloride_left, chloride_left_decimal, stop, steps, outcome, message,
            program_version, uid, host, user_name, point, level, result_level, limits_version
        ON entry
        BEGIN SELECT RAISE(ABORT, 'journal entries are never changed: only the note may be edited');
        END)sql",
    "DROP VIEW entry_view",
    R"sql(CREATE VIEW entry_view AS
        SELECT e.id AS id,
            strftime('%Y-%m-%dT%H:%M:%fZ', e.instant / 1000.0, 'unixepoch') AS time,
            e.calculator AS calculator,
            (SELECT group_concat(text, '; ') FROM (
                SELECT replace(replace(replace(caption, char(13, 10), ' '), char(13), ' '),
                               char(10), ' ') AS text
                FROM entry_input WHERE entry_id = e.id ORDER BY position)) AS inputs,
            CASE WHEN e.outcome = 'result' THEN trim(e.result_text) || ' ' || e.unit END AS result,
            e.chloride_notices AS notices,
            e.outcome AS outcome,
            e.note AS note,
            e.message AS message,
            e.chloride_left_decimal AS chloride_left,
            e.stop AS stop,
            e.steps AS steps,
            e.program_version AS program_version,
            e.instant AS instant,
            e.point AS point,
            e.level AS level
        FROM entry AS e)sql",
};

// The journal as a record. Each entry says who recorded it and when, as this journal attributes
// it; `audit` keeps every change after an entry was written (its note, its signatures) and every
// change of the norms, and nothing in it ever changes; `chain` links every entry and history row
// in writing order, each link the SHA-256 of the one before and its row (chain_sql.h), made by
// the writer as it commits. Entries written before keep no attribution and get no history; the
// writer links them when it first opens the file.
constexpr const char *kVersion6[] = {
    "ALTER TABLE entry ADD COLUMN recorded_by TEXT",
    "ALTER TABLE entry ADD COLUMN received_at INTEGER",
    R"sql(CREATE TABLE audit (
        id INTEGER PRIMARY KEY,
        entry_id INTEGER REFERENCES entry (id),
        what TEXT NOT NULL CHECK (what IN
            ('note', 'signature', 'point-added', 'point-retired', 'limits')),
        subject TEXT NOT NULL DEFAULT '',
        old_value TEXT,
        new_value TEXT,
        reason TEXT NOT NULL DEFAULT '',
        instant INTEGER NOT NULL,
        host TEXT NOT NULL DEFAULT '',
        user_name TEXT NOT NULL DEFAULT '',
        recorded_by TEXT,
        received_at INTEGER,
        CHECK ((what IN ('note', 'signature')) = (entry_id IS NOT NULL)),
        CHECK (what <> 'signature' OR new_value IN ('reviewed', 'approved'))
    ) STRICT)sql",
    "CREATE INDEX audit_entry ON audit (entry_id, id)",
    R"sql(CREATE TABLE chain (
        seq INTEGER PRIMARY KEY CHECK (seq > 0),
        entry_id INTEGER UNIQUE REFERENCES entry (id),
        audit_id INTEGER UNIQUE REFERENCES audit (id),
        hash TEXT NOT NULL CHECK (length(hash) = 64),
        CHECK ((entry_id IS NULL) <> (audit_id IS NULL))
    ) STRICT)sql",

    R"sql(CREATE TRIGGER audit_unchanged BEFORE UPDATE ON audit
        BEGIN SELECT RAISE(ABORT, 'the journal''s history is never changed'); END)sql",
    R"sql(CREATE TRIGGER audit_kept BEFORE DELETE ON audit
        BEGIN SELECT RAISE(ABORT, 'the journal''s history is never deleted'); END)sql",
    // REPLACE deletes without firing delete triggers: refuse it before it gets that far.
    R"sql(CREATE TRIGGER audit_not_replaced BEFORE INSERT ON audit
        WHEN EXISTS (SELECT 1 FROM audit WHERE id = NEW.id)
        BEGIN SELECT RAISE(ABORT, 'the journal''s history is never replaced'); END)sql",
    R"sql(CREATE TRIGGER chain_unchanged BEFORE UPDATE ON chain
        BEGIN SELECT RAISE(ABORT, 'the journal''s chain is never changed'); END)sql",
    R"sql(CREATE TRIGGER chain_kept BEFORE DELETE ON chain
        BEGIN SELECT RAISE(ABORT, 'the journal''s chain is never deleted'); END)sql",
    R"sql(CREATE TRIGGER chain_not_replaced BEFORE INSERT ON chain
        WHEN EXISTS (SELECT 1 FROM chain WHERE seq = NEW.seq)
            OR EXISTS (SELECT 1 FROM chain WHERE entry_id = NEW.entry_id)
            OR EXISTS (SELECT 1 FROM chain WHERE audit_id = NEW.audit_id)
        BEGIN SELECT RAISE(ABORT, 'the journal''s chain is never replaced'); END)sql",

    // A console's foreign keys are off: an entry's history row names an entry that is there.
    R"sql(CREATE TRIGGER audit_of_entry BEFORE INSERT ON audit
        WHEN NEW.entry_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM entry WHERE id = NEW.entry_id)
        BEGIN SELECT RAISE(ABORT, 'a history row belongs to an entry of the journal'); END)sql",
    R"sql(CREATE TRIGGER audit_note_replaces BEFORE INSERT ON audit
        WHEN NEW.what = 'note' AND (NEW.new_value IS NULL
            OR NEW.old_value IS NOT (SELECT note FROM entry WHERE id = NEW.entry_id))
        BEGIN SELECT RAISE(ABORT, 'a note''s history holds the note it replaces'); END)sql",
    R"sql(CREATE TRIGGER audit_note_reason BEFORE INSERT ON audit
        WHEN NEW.what = 'note' AND NEW.old_value <> ''
            AND trim(NEW.reason, ' ' || char(9, 10, 13)) = ''
        BEGIN SELECT RAISE(ABORT, 'a note that replaces another needs a reason'); END)sql",
    R"sql(CREATE TRIGGER audit_approved_by_another BEFORE INSERT ON audit
        WHEN NEW.what = 'signature' AND NEW.new_value = 'approved'
            AND NEW.recorded_by = (SELECT recorded_by FROM entry WHERE id = NEW.entry_id)
        BEGIN SELECT RAISE(ABORT,
            'an entry is approved by a second person, not by whoever recorded it'); END)sql",
    // The note follows its history, and only its history.
    R"sql(CREATE TRIGGER audit_note_kept AFTER INSERT ON audit WHEN NEW.what = 'note'
        BEGIN UPDATE entry SET note = NEW.new_value WHERE id = NEW.entry_id; END)sql",
    R"sql(CREATE TRIGGER entry_note_with_history BEFORE UPDATE OF note ON entry
        WHEN NEW.note IS NOT (SELECT new_value FROM audit WHERE entry_id = OLD.id AND what = 'note'
                              ORDER BY id DESC LIMIT 1)
        BEGIN SELECT RAISE(ABORT, 'a note changes only with its history'); END)sql",
    "DROP TRIGGER entry_unchanged",
    R"sql(CREATE TRIGGER entry_unchanged
        BEFORE UPDATE OF id, instant, calculator, result_text, result_value, result_decimal, unit,
            chloride_notices, chloride_left, chloride_left_decimal, stop, steps, outcome, message,
            program_version, uid, host, user_name, point, level, result_level, limits_version,
            recorded_by, received_at
        ON entry
        BEGIN SELECT RAISE(ABORT, 'journal entries are never changed: only the note may be edited');
        END)sql",

    // The norms' changes, written by the norms' own rows: who and where as the change says, and
    // when this file received it by the writer's clock.
    R"sql(CREATE TRIGGER sampling_point_added AFTER INSERT ON sampling_point
        BEGIN INSERT INTO audit (what, subject, new_value, instant, host, user_name, recorded_by,
                                 received_at)
            VALUES ('point-added', NEW.code, NEW.name, NEW.added, NEW.host, NEW.added_by,
                    NEW.added_by, CAST(strftime('%s', 'now') AS INTEGER) * 1000
                        + CAST(substr(strftime('%f', 'now'), 4) AS INTEGER));
        END)sql",
    R"sql(CREATE TRIGGER sampling_point_retired AFTER UPDATE OF retired ON sampling_point
        WHEN OLD.retired IS NULL AND NEW.retired IS NOT NULL
        BEGIN INSERT INTO audit (what, subject, instant, user_name, recorded_by, received_at)
            VALUES ('point-retired', NEW.code, NEW.retired, NEW.retired_by, NEW.retired_by,
                    CAST(strftime('%s', 'now') AS INTEGER) * 1000
                        + CAST(substr(strftime('%f', 'now'), 4) AS INTEGER));
        END)sql",
    R"sql(CREATE TRIGGER limit_set_added AFTER INSERT ON limit_set
        BEGIN INSERT INTO audit (what, subject, new_value, reason, instant, host, user_name,
                                 recorded_by, received_at)
            SELECT 'limits', 'version ' || NEW.version || ': ' || NEW.point || ' ' || NEW.quantity,
                coalesce(NEW.level1_low, '') || ';' || coalesce(NEW.level1_high, '') || ';' ||
                    coalesce(NEW.level2_low, '') || ';' || coalesce(NEW.level2_high, '') || ';' ||
                    coalesce(NEW.level3_low, '') || ';' || coalesce(NEW.level3_high, ''),
                NEW.reason, v.made_at, v.host, v.made_by, v.made_by,
                CAST(strftime('%s', 'now') AS INTEGER) * 1000
                    + CAST(substr(strftime('%f', 'now'), 4) AS INTEGER)
            FROM limits_version AS v WHERE v.version = NEW.version;
        END)sql",

    "DROP VIEW entry_view",
    R"sql(CREATE VIEW entry_view AS
        SELECT e.id AS id,
            strftime('%Y-%m-%dT%H:%M:%fZ', e.instant / 1000.0, 'unixepoch') AS time,
            e.calculator AS calculator,
            (SELECT group_concat(text, '; ') FROM (
                SELECT replace(replace(replace(caption, char(13, 10), ' '), char(13), ' '),
                               char(10), ' ') AS text
                FROM entry_input WHERE entry_id = e.id ORDER BY position)) AS inputs,
            CASE WHEN e.outcome = 'result' THEN trim(e.result_text) || ' ' || e.unit END AS result,
            e.chloride_notices AS notices,
            e.outcome AS outcome,
            e.note AS note,
            e.message AS message,
            e.chloride_left_decimal AS chloride_left,
            e.stop AS stop,
            e.steps AS steps,
            e.program_version AS program_version,
            e.instant AS instant,
            e.point AS point,
            e.level AS level,
            e.recorded_by AS recorded_by,
            e.received_at AS received_at,
            (SELECT group_concat(text, ' | ') FROM (
                SELECT s.new_value || ' by ' || coalesce(s.recorded_by, 'recorded before attribution')
                    || ' at ' || strftime('%Y-%m-%dT%H:%M:%fZ',
                                          coalesce(s.received_at, s.instant) / 1000.0, 'unixepoch')
                    AS text
                FROM audit AS s WHERE s.entry_id = e.id AND s.what = 'signature' ORDER BY s.id))
                AS signatures,
            EXISTS (SELECT 1 FROM audit AS n WHERE n.entry_id = e.id AND n.what = 'note'
                    AND n.id > (SELECT min(s.id) FROM audit AS s
                                WHERE s.entry_id = e.id AND s.what = 'signature')) AS amended
        FROM entry AS e)sql",
};

constexpr Migration kMigrations[] = {
    {1, kVersion1},
    {2, kVersion2},
    {3, kVersion3},
    {4, kVersion4},
    {5, kVersion5},
    {6, kVersion6},
};

static_assert(std::size(kMigrations) == kSchemaVersion);

} // namespace

std::span<const Migration> Migrations()
{
    return kMigrations;
}

int SchemaVersion(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        error = query.lastError();
        return -1;
    }
    return query.value(0).toInt();
}

bool Migrate(QSqlDatabase &db, QSqlError &error)
{
    for (const Migration &step : kMigrations) {
        const int before = SchemaVersion(db, error);
        if (before < 0)
            return false;
        if (before >= step.version)
            continue; // an up-to-date file is opened without taking the write lock
        // IMMEDIATE takes the write lock first, so that the version read next is still true
        // when the step commits.
        if (!Run(db, QStringLiteral("BEGIN IMMEDIATE"), error))
            return false;
        const int version = SchemaVersion(db, error);
        bool done = version >= 0;
        if (done && version < step.version) {
            done = RunStatements(db, step, error) &&
                   Run(db, QStringLiteral("PRAGMA user_version = %1").arg(step.version), error);
        }
        if (!done || !Run(db, QStringLiteral("COMMIT"), error)) {
            QSqlError ignored;
            Run(db, QStringLiteral("ROLLBACK"), ignored);
            return false;
        }
    }
    return true;
}

} // namespace journal::detail
