/*
 * Holds the server journal's layout as four numbered lists of SQL statements and brings a database
 * up to the newest of them. ServerSchemaVersion reads the highest version recorded in
 * journal_layout, or 0 when that table does not exist. MigrateServer returns at once when the
 * journal is current. Otherwise it takes a transaction-scoped advisory lock, reads the version
 * again under it, and runs each missing step in ascending order, recording each version after its
 * statements. All of this happens in one transaction that commits or rolls back as a whole. The
 * layout's triggers keep the record append-only and stamp who and when from the server's own
 * session_user and clock.
 */
#include "journal/server/schema.h"

#include <QSqlQuery>
#include <QVariant>

namespace journal::detail {

namespace {

// The same columns, meanings and rules as the file's layout (file/schema.cpp), in PostgreSQL's words;
// the server enforces them for every role that connects, whatever program it runs.
constexpr const char *kVersion1[] = {
    R"sql(CREATE TABLE entry (
        id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        uid uuid NOT NULL UNIQUE,
        instant bigint NOT NULL,
        calculator text NOT NULL CHECK (calculator IN
            ('conductivity-before', 'conductivity-after', 'ph-before', 'ph-after')),
        result_text text,
        result_value bytea CHECK (length(result_value) = 10),
        result_decimal text,
        unit text NOT NULL CHECK (unit IN ('µS/cm', 'pH')),
        chloride_notices integer NOT NULL CHECK (chloride_notices >= 0),
        chloride_left bytea CHECK (length(chloride_left) = 10),
        chloride_left_decimal text,
        stop text NOT NULL CHECK (stop IN ('', 'settled', 'cycled', 'budget')),
        steps bigint NOT NULL CHECK (steps >= 0),
        outcome text NOT NULL CHECK (outcome IN ('result', 'no-fit', 'fault')),
        message text NOT NULL,
        program_version text NOT NULL,
        note text NOT NULL DEFAULT '',
        host text NOT NULL DEFAULT '',
        user_name text NOT NULL DEFAULT '',
        CHECK ((outcome = 'result') = (result_value IS NOT NULL)),
        CHECK ((result_text IS NULL) = (result_value IS NULL)),
        CHECK ((result_decimal IS NULL) = (result_value IS NULL)),
        CHECK ((chloride_left_decimal IS NULL) = (chloride_left IS NULL))
    ))sql",

    R"sql(CREATE TABLE entry_input (
        entry_id bigint NOT NULL REFERENCES entry (id),
        position integer NOT NULL CHECK (position >= 0),
        field text NOT NULL CHECK (field IN ('ph', 'ammonia', 'sodium', 'chloride', 'k')),
        caption text NOT NULL,
        value bytea NOT NULL CHECK (length(value) = 10),
        value_decimal text NOT NULL,
        PRIMARY KEY (entry_id, position),
        UNIQUE (entry_id, field)
    ))sql",

    // The listing's orders and filters: newest first, by calculator, noted entries.
    "CREATE INDEX entry_instant ON entry (instant, id)",
    "CREATE INDEX entry_calculator_instant ON entry (calculator, instant, id)",
    "CREATE INDEX entry_noted ON entry (instant, id) WHERE note <> ''",

    R"sql(CREATE FUNCTION journal_refuse() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN RAISE EXCEPTION '%', TG_ARGV[0] USING ERRCODE = 'integrity_constraint_violation'; END
        $$)sql",
    // Whatever columns a later layout adds, only the note may change.
    R"sql(CREATE FUNCTION journal_entry_unchanged() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF to_jsonb(NEW) - 'note' IS DISTINCT FROM to_jsonb(OLD) - 'note' THEN
                RAISE EXCEPTION 'journal entries are never changed: only the note may be edited'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER entry_unchanged BEFORE UPDATE ON entry
        FOR EACH ROW EXECUTE FUNCTION journal_entry_unchanged())sql",
    R"sql(CREATE TRIGGER entry_kept BEFORE DELETE ON entry
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('journal entries are never deleted'))sql",
    R"sql(CREATE TRIGGER entry_not_truncated BEFORE TRUNCATE ON entry
        FOR EACH STATEMENT EXECUTE FUNCTION journal_refuse('journal entries are never deleted'))sql",
    R"sql(CREATE TRIGGER entry_input_unchanged BEFORE UPDATE ON entry_input
        FOR EACH ROW EXECUTE FUNCTION
            journal_refuse('journal entries are never changed: only the note may be edited'))sql",
    R"sql(CREATE TRIGGER entry_input_kept BEFORE DELETE ON entry_input
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('journal entries are never deleted'))sql",
    R"sql(CREATE TRIGGER entry_input_not_truncated BEFORE TRUNCATE ON entry_input
        FOR EACH STATEMENT EXECUTE FUNCTION journal_refuse('journal entries are never deleted'))sql",
    // Inputs arrive with their entry, in the transaction that wrote it.
    R"sql(CREATE FUNCTION journal_input_with_entry() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF NOT EXISTS (SELECT 1 FROM entry WHERE id = NEW.entry_id
                           AND xmin::text::bigint = txid_current() % 4294967296) THEN
                RAISE EXCEPTION 'journal inputs are written with their entry only'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER entry_input_with_entry BEFORE INSERT ON entry_input
        FOR EACH ROW EXECUTE FUNCTION journal_input_with_entry())sql",

    // The leading number of a text as SQLite's CAST(text AS REAL) reads it (0 without one), for
    // sorting and drawing results as the boxes showed them. Short numbers, all a box shows, are
    // read at once; only longer ones go through the guarded reading, whose exception block costs
    // a subtransaction per call. Beyond double's range as SQLite: too large is infinite, too small
    // is zero.
    R"sql(CREATE FUNCTION journal_number_wide(digits text) RETURNS double precision
        LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $$
        BEGIN
            RETURN digits::double precision;
        EXCEPTION WHEN numeric_value_out_of_range THEN
            IF digits ~ '[eE]-' THEN
                RETURN 0;
            END IF;
            RETURN CASE WHEN digits LIKE '-%' THEN '-Infinity' ELSE 'Infinity' END;
        END $$)sql",
    R"sql(CREATE FUNCTION journal_number(text) RETURNS double precision
        LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
        SELECT CASE
            WHEN d IS NULL THEN 0
            WHEN d ~ '^[-+]?[0-9.]{1,24}([eE][-+]?[0-9]{1,2})?$' THEN d::double precision
            ELSE journal_number_wide(d)
        END
        FROM substring($1 FROM
            '^\s*([-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?)') AS d
        $$)sql",

    // The listing and the export read this, as they read the file's view of the same name; the
    // result's number (the same as the result column's, which only adds the unit) for sorting.
    R"sql(CREATE VIEW entry_view AS
        SELECT e.id AS id,
            to_char(timestamp 'epoch' + floor(e.instant / 1000.0) * interval '1 second',
                    'YYYY-MM-DD"T"HH24:MI:SS') || '.' ||
                lpad(mod(mod(e.instant, 1000) + 1000, 1000)::text, 3, '0') || 'Z' AS time,
            e.calculator AS calculator,
            (SELECT string_agg(regexp_replace(caption, '\r\n|\r|\n', ' ', 'g'), '; '
                               ORDER BY position)
                FROM entry_input WHERE entry_id = e.id) AS inputs,
            CASE WHEN e.outcome = 'result' THEN btrim(e.result_text, ' ') || ' ' || e.unit END
                AS result,
            e.chloride_notices AS notices,
            e.outcome AS outcome,
            e.note AS note,
            e.message AS message,
            e.chloride_left_decimal AS chloride_left,
            e.stop AS stop,
            e.steps AS steps,
            e.program_version AS program_version,
            e.instant AS instant,
            journal_number(e.result_text) AS result_number
        FROM entry AS e)sql",

    // A sort by result walks these instead of reading every result for each page.
    "CREATE INDEX entry_result ON entry (journal_number(result_text) NULLS FIRST, instant, id)",
    R"sql(CREATE INDEX entry_calculator_result ON entry
        (calculator, journal_number(result_text) NULLS FIRST, instant, id))sql",
};

// A trend reads the number of each result: kept with the entry, filled for those already there by
// the column's own rewrite (no UPDATE, so no trigger), and an index that holds it beside the
// period's order, so a chart's read touches neither the table nor a text. The stored decimal says
// whether the value is finite; NULL for a NaN, as in a file, which has none.
constexpr const char *kVersion2[] = {
    R"sql(ALTER TABLE entry ADD COLUMN result_number double precision GENERATED ALWAYS AS (
        CASE result_decimal WHEN 'inf' THEN 'Infinity'::double precision
            WHEN '-inf' THEN '-Infinity'::double precision
            WHEN 'nan' THEN NULL WHEN '-nan' THEN NULL
            ELSE journal_number(result_text) END) STORED)sql",
    R"sql(CREATE INDEX entry_calculator_trend ON entry (calculator, instant, id)
        INCLUDE (result_number) WHERE outcome = 'result')sql",
    R"sql(CREATE INDEX entry_trend ON entry (instant, id)
        INCLUDE (result_number) WHERE outcome = 'result')sql",
    // A BEFORE trigger sees no generated value yet in NEW; the column follows the others anyway.
    R"sql(CREATE OR REPLACE FUNCTION journal_entry_unchanged() RETURNS trigger
        LANGUAGE plpgsql AS $$
        BEGIN
            IF to_jsonb(NEW) - 'note' - 'result_number'
                IS DISTINCT FROM to_jsonb(OLD) - 'note' - 'result_number' THEN
                RAISE EXCEPTION 'journal entries are never changed: only the note may be edited'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            RETURN NEW;
        END $$)sql",
};

// The plant's norms, as in a file (file/schema.cpp, layout 5), with who and when taken by the
// server itself: its session_user and its clock, whatever a client sends.
constexpr const char *kVersion3[] = {
    R"sql(CREATE FUNCTION journal_now() RETURNS bigint LANGUAGE sql STABLE AS $$
        SELECT floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint $$)sql",
    R"sql(CREATE TABLE sampling_point (
        code text PRIMARY KEY,
        name text NOT NULL,
        added bigint NOT NULL,
        added_by text NOT NULL,
        host text NOT NULL,
        retired bigint,
        retired_by text,
        CHECK ((retired IS NULL) = (retired_by IS NULL))
    ))sql",
    R"sql(CREATE TABLE limits_version (
        version bigint PRIMARY KEY CHECK (version > 0),
        made_at bigint NOT NULL,
        made_by text NOT NULL,
        host text NOT NULL
    ))sql",
    R"sql(CREATE TABLE limit_set (
        version bigint NOT NULL REFERENCES limits_version (version),
        point text NOT NULL REFERENCES sampling_point (code),
        quantity text NOT NULL CHECK (quantity IN ('conductivity-before', 'conductivity-after',
            'ph-before', 'ph-after', 'ph', 'ammonia', 'sodium', 'chloride', 'k')),
        level1_low text,
        level1_high text,
        level2_low text,
        level2_high text,
        level3_low text,
        level3_high text,
        reason text NOT NULL,
        PRIMARY KEY (version, point, quantity)
    ))sql",

    R"sql(CREATE FUNCTION journal_point_added() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            NEW.added := journal_now();
            NEW.added_by := session_user;
            NEW.retired := NULL;
            NEW.retired_by := NULL;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER sampling_point_added BEFORE INSERT ON sampling_point
        FOR EACH ROW EXECUTE FUNCTION journal_point_added())sql",
    // The only change a point takes: retired, once; the server says who and when.
    R"sql(CREATE FUNCTION journal_point_retired() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF OLD.retired IS NOT NULL OR NEW.retired IS NULL
                OR (to_jsonb(NEW) - 'retired' - 'retired_by')
                    IS DISTINCT FROM (to_jsonb(OLD) - 'retired' - 'retired_by') THEN
                RAISE EXCEPTION 'a sampling point is only ever retired, once'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            NEW.retired := journal_now();
            NEW.retired_by := session_user;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER sampling_point_retired_once BEFORE UPDATE ON sampling_point
        FOR EACH ROW EXECUTE FUNCTION journal_point_retired())sql",
    R"sql(CREATE TRIGGER sampling_point_kept BEFORE DELETE ON sampling_point
        FOR EACH ROW EXECUTE FUNCTION
            journal_refuse('sampling points are never deleted, only retired'))sql",
    R"sql(CREATE TRIGGER sampling_point_not_truncated BEFORE TRUNCATE ON sampling_point
        FOR EACH STATEMENT EXECUTE FUNCTION
            journal_refuse('sampling points are never deleted, only retired'))sql",

    R"sql(CREATE FUNCTION journal_limits_made() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            NEW.made_at := journal_now();
            NEW.made_by := session_user;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER limits_version_made BEFORE INSERT ON limits_version
        FOR EACH ROW EXECUTE FUNCTION journal_limits_made())sql",
    // A set belongs to the newest version, made in the same transaction: history stays as it was.
    R"sql(CREATE FUNCTION journal_set_in_newest() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF NOT EXISTS (SELECT 1 FROM limits_version WHERE version = NEW.version
                           AND xmin::text::bigint = txid_current() % 4294967296)
                OR NEW.version IS DISTINCT FROM (SELECT max(version) FROM limits_version) THEN
                RAISE EXCEPTION 'limits are set in a new version only'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER limit_set_in_newest BEFORE INSERT ON limit_set
        FOR EACH ROW EXECUTE FUNCTION journal_set_in_newest())sql",
    R"sql(CREATE TRIGGER limits_version_unchanged BEFORE UPDATE ON limits_version
        FOR EACH ROW EXECUTE FUNCTION
            journal_refuse('limits are never changed: a change is a new version'))sql",
    R"sql(CREATE TRIGGER limits_version_kept BEFORE DELETE ON limits_version
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('limits are never deleted'))sql",
    R"sql(CREATE TRIGGER limits_version_not_truncated BEFORE TRUNCATE ON limits_version
        FOR EACH STATEMENT EXECUTE FUNCTION journal_refuse('limits are never deleted'))sql",
    R"sql(CREATE TRIGGER limit_set_unchanged BEFORE UPDATE ON limit_set
        FOR EACH ROW EXECUTE FUNCTION
            journal_refuse('limits are never changed: a change is a new version'))sql",
    R"sql(CREATE TRIGGER limit_set_kept BEFORE DELETE ON limit_set
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('limits are never deleted'))sql",
    R"sql(CREATE TRIGGER limit_set_not_truncated BEFORE TRUNCATE ON limit_set
        FOR EACH STATEMENT EXECUTE FUNCTION journal_refuse('limits are never deleted'))sql",

    "ALTER TABLE entry ADD COLUMN point text NOT NULL DEFAULT ''",
    "ALTER TABLE entry ADD COLUMN level integer CHECK (level BETWEEN 0 AND 3)",
    "ALTER TABLE entry ADD COLUMN result_level integer CHECK (result_level BETWEEN 0 AND 3)",
    "ALTER TABLE entry ADD COLUMN limits_version bigint CHECK (limits_version > 0)",
    "ALTER TABLE entry_input ADD COLUMN level integer CHECK (level BETWEEN 0 AND 3)",
    // The window's filters: "outside normal" and by point, newest first.
    "CREATE INDEX entry_level_instant ON entry (level, instant, id)",
    "CREATE INDEX entry_point_instant ON entry (point, instant, id)",
    R"sql(CREATE OR REPLACE VIEW entry_view AS
        SELECT e.id AS id,
            to_char(timestamp 'epoch' + floor(e.instant / 1000.0) * interval '1 second',
                    'YYYY-MM-DD"T"HH24:MI:SS') || '.' ||
                lpad(mod(mod(e.instant, 1000) + 1000, 1000)::text, 3, '0') || 'Z' AS time,
            e.calculator AS calculator,
            (SELECT string_agg(regexp_replace(caption, '\r\n|\r|\n', ' ', 'g'), '; '
                               ORDER BY position)
                FROM entry_input WHERE entry_id = e.id) AS inputs,
            CASE WHEN e.outcome = 'result' THEN btrim(e.result_text, ' ') || ' ' || e.unit END
                AS result,
            e.chloride_notices AS notices,
            e.outcome AS outcome,
            e.note AS note,
            e.message AS message,
            e.chloride_left_decimal AS chloride_left,
            e.stop AS stop,
            e.steps AS steps,
            e.program_version AS program_version,
            e.instant AS instant,
            journal_number(e.result_text) AS result_number,
            e.point AS point,
            e.level AS level
        FROM entry AS e)sql",
};

// The record: who and when as the server attributes it, the history of every change after an
// entry was written (notes, signatures, the norms), and the hash chain over entries and history
// in the order they were committed. Every rule is the server's, for any role and any program;
// the functions that write where a role has no grant run as the journal's owner.
constexpr const char *kVersion4[] = {
    "ALTER TABLE entry ADD COLUMN recorded_by text",
    "ALTER TABLE entry ADD COLUMN received_at bigint",
    R"sql(CREATE TABLE audit (
        id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        entry_id bigint REFERENCES entry (id),
        what text NOT NULL CHECK (what IN
            ('note', 'signature', 'point-added', 'point-retired', 'limits')),
        subject text NOT NULL DEFAULT '',
        old_value text,
        new_value text,
        reason text NOT NULL DEFAULT '',
        instant bigint NOT NULL,
        host text NOT NULL DEFAULT '',
        user_name text NOT NULL DEFAULT '',
        recorded_by text,
        received_at bigint,
        CHECK ((what IN ('note', 'signature')) = (entry_id IS NOT NULL)),
        CHECK (what <> 'signature' OR new_value IN ('reviewed', 'approved'))
    ))sql",
    "CREATE INDEX audit_entry ON audit (entry_id, id)",
    R"sql(CREATE TABLE chain (
        seq bigint PRIMARY KEY CHECK (seq > 0),
        entry_id bigint UNIQUE REFERENCES entry (id),
        audit_id bigint UNIQUE REFERENCES audit (id),
        hash text NOT NULL CHECK (length(hash) = 64),
        CHECK ((entry_id IS NULL) <> (audit_id IS NULL))
    ))sql",

    R"sql(CREATE TRIGGER audit_unchanged BEFORE UPDATE ON audit
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('the history is never changed'))sql",
    R"sql(CREATE TRIGGER audit_kept BEFORE DELETE ON audit
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('the history is never deleted'))sql",
    R"sql(CREATE TRIGGER audit_not_truncated BEFORE TRUNCATE ON audit
        FOR EACH STATEMENT EXECUTE FUNCTION journal_refuse('the history is never deleted'))sql",
    R"sql(CREATE TRIGGER chain_unchanged BEFORE UPDATE ON chain
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('the hash chain is never changed'))sql",
    R"sql(CREATE TRIGGER chain_kept BEFORE DELETE ON chain
        FOR EACH ROW EXECUTE FUNCTION journal_refuse('the hash chain is never deleted'))sql",
    R"sql(CREATE TRIGGER chain_not_truncated BEFORE TRUNCATE ON chain
        FOR EACH STATEMENT EXECUTE FUNCTION journal_refuse('the hash chain is never deleted'))sql",

    // Who and when are the server's own, whatever the client sent.
    R"sql(CREATE FUNCTION journal_entry_received() RETURNS trigger LANGUAGE plpgsql
        SET search_path = public, pg_temp AS $$
        BEGIN
            NEW.recorded_by := session_user;
            NEW.received_at := journal_now();
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER entry_received BEFORE INSERT ON entry
        FOR EACH ROW EXECUTE FUNCTION journal_entry_received())sql",

    // A history row as the server takes it: stamped; a note's old text read from its entry, locked
    // so that two notes at once each replace the one before; the norms' rows only from their
    // triggers. Runs as the owner: a role may insert a note without the right to lock the entry.
    R"sql(CREATE FUNCTION journal_audit_received() RETURNS trigger LANGUAGE plpgsql
        SECURITY DEFINER SET search_path = public, pg_temp AS $$
        DECLARE
            current_note text;
            recorder text;
        BEGIN
            NEW.recorded_by := session_user;
            NEW.received_at := journal_now();
            IF pg_trigger_depth() <= 1 AND NEW.what NOT IN ('note', 'signature') THEN
                RAISE EXCEPTION 'the history of the norms is written by the server only'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            IF NEW.what = 'note' THEN
                SELECT note INTO current_note FROM entry WHERE id = NEW.entry_id FOR UPDATE;
                NEW.old_value := current_note;
                NEW.new_value := coalesce(NEW.new_value, '');
                IF coalesce(current_note, '') <> '' AND NEW.reason !~ '[^[:space:]]' THEN
                    RAISE EXCEPTION 'a note that replaces another needs a reason'
                        USING ERRCODE = 'integrity_constraint_violation';
                END IF;
            ELSIF NEW.what = 'signature' AND NEW.new_value = 'approved' THEN
                SELECT recorded_by INTO recorder FROM entry WHERE id = NEW.entry_id;
                IF recorder = NEW.recorded_by THEN
                    RAISE EXCEPTION 'an entry is approved by a second person, not by whoever recorded it'
                        USING ERRCODE = 'integrity_constraint_violation';
                END IF;
            END IF;
            RETURN NEW;
        END $$)sql",
    R"sql(CREATE TRIGGER audit_received BEFORE INSERT ON audit
        FOR EACH ROW EXECUTE FUNCTION journal_audit_received())sql",
    // The note follows its history row; no role needs the right to update an entry.
    R"sql(CREATE FUNCTION journal_note_applied() RETURNS trigger LANGUAGE plpgsql
        SECURITY DEFINER SET search_path = public, pg_temp AS $$
        BEGIN
            UPDATE entry SET note = NEW.new_value WHERE id = NEW.entry_id;
            RETURN NULL;
        END $$)sql",
    R"sql(CREATE TRIGGER audit_note_applied AFTER INSERT ON audit
        FOR EACH ROW WHEN (NEW.what = 'note') EXECUTE FUNCTION journal_note_applied())sql",
    // Only the note changes, and only as its newest history row says.
    R"sql(CREATE OR REPLACE FUNCTION journal_entry_unchanged() RETURNS trigger
        LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
        BEGIN
            IF to_jsonb(NEW) - 'note' - 'result_number'
                IS DISTINCT FROM to_jsonb(OLD) - 'note' - 'result_number' THEN
                RAISE EXCEPTION 'journal entries are never changed: only the note may be edited'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            IF NEW.note IS DISTINCT FROM OLD.note AND NEW.note IS DISTINCT FROM
                (SELECT new_value FROM audit WHERE entry_id = NEW.id AND what = 'note'
                 ORDER BY id DESC LIMIT 1) THEN
                RAISE EXCEPTION 'a note changes only with its history'
                    USING ERRCODE = 'integrity_constraint_violation';
            END IF;
            RETURN NEW;
        END $$)sql",

    // The norms' history, one row per change, as the norms' own rows say who and when.
    R"sql(CREATE FUNCTION journal_point_history() RETURNS trigger LANGUAGE plpgsql
        SECURITY DEFINER SET search_path = public, pg_temp AS $$
        BEGIN
            IF TG_OP = 'INSERT' THEN
                INSERT INTO audit (what, subject, new_value, instant, host, user_name)
                    VALUES ('point-added', NEW.code, NEW.name, NEW.added, NEW.host, NEW.added_by);
            ELSIF OLD.retired IS NULL AND NEW.retired IS NOT NULL THEN
                INSERT INTO audit (what, subject, instant, host, user_name)
                    VALUES ('point-retired', NEW.code, NEW.retired, '', NEW.retired_by);
            END IF;
            RETURN NULL;
        END $$)sql",
    R"sql(CREATE TRIGGER sampling_point_history AFTER INSERT OR UPDATE ON sampling_point
        FOR EACH ROW EXECUTE FUNCTION journal_point_history())sql",
    R"sql(CREATE FUNCTION journal_limits_history() RETURNS trigger LANGUAGE plpgsql
        SECURITY DEFINER SET search_path = public, pg_temp AS $$
        BEGIN
            INSERT INTO audit (what, subject, new_value, reason, instant, host, user_name)
                SELECT 'limits', 'version ' || v.version || ': ' || NEW.point || ' ' || NEW.quantity,
                    concat_ws(';', coalesce(NEW.level1_low, ''), coalesce(NEW.level1_high, ''),
                              coalesce(NEW.level2_low, ''), coalesce(NEW.level2_high, ''),
                              coalesce(NEW.level3_low, ''), coalesce(NEW.level3_high, '')),
                    NEW.reason, v.made_at, v.host, v.made_by
                FROM limits_version AS v WHERE v.version = NEW.version;
            RETURN NULL;
        END $$)sql",
    R"sql(CREATE TRIGGER limit_set_history AFTER INSERT ON limit_set
        FOR EACH ROW EXECUTE FUNCTION journal_limits_history())sql",

    // The chain: each row linked as its transaction commits, one transaction after the other
    // under the lock, so a link's previous is the head every other writer saw. The contents are
    // ServerChainContent's (server/chain_sql.cpp), written here as they were released.
    R"sql(CREATE FUNCTION journal_link() RETURNS trigger LANGUAGE plpgsql
        SECURITY DEFINER SET search_path = public, pg_temp AS $$
        DECLARE
            head_seq bigint;
            head_hash text;
            content text;
        BEGIN
            PERFORM pg_advisory_xact_lock(4127005205);
            SELECT seq, hash INTO head_seq, head_hash FROM chain ORDER BY seq DESC LIMIT 1;
            IF TG_TABLE_NAME = 'entry' THEN
                SELECT json_build_array(e.id, e.uid, e.instant, e.calculator, e.result_text,
                        encode(e.result_value, 'hex'), e.result_decimal, e.unit,
                        e.chloride_notices, encode(e.chloride_left, 'hex'),
                        e.chloride_left_decimal, e.stop, e.steps, e.outcome, e.message,
                        e.program_version, e.host, e.user_name, e.point, e.level, e.result_level,
                        e.limits_version, e.recorded_by, e.received_at,
                        (SELECT coalesce(json_agg(json_build_array(i.position, i.field, i.caption,
                                    encode(i.value, 'hex'), i.value_decimal, i.level)
                                    ORDER BY i.position), '[]'::json)
                            FROM entry_input AS i WHERE i.entry_id = e.id),
                        coalesce((SELECT n.old_value FROM audit AS n
                                  WHERE n.entry_id = e.id AND n.what = 'note'
                                  ORDER BY n.id LIMIT 1), e.note))::text
                    INTO content FROM entry AS e WHERE e.id = NEW.id;
                INSERT INTO chain (seq, entry_id, hash) VALUES (coalesce(head_seq, 0) + 1, NEW.id,
                    encode(sha256(convert_to(coalesce(head_hash, '') || E'\n' || content, 'UTF8')),
                           'hex'));
            ELSE
                SELECT json_build_array(a.id, a.entry_id, a.what, a.subject, a.old_value,
                        a.new_value, a.reason, a.instant, a.host, a.user_name, a.recorded_by,
                        a.received_at)::text
                    INTO content FROM audit AS a WHERE a.id = NEW.id;
                INSERT INTO chain (seq, audit_id, hash) VALUES (coalesce(head_seq, 0) + 1, NEW.id,
                    encode(sha256(convert_to(coalesce(head_hash, '') || E'\n' || content, 'UTF8')),
                           'hex'));
            END IF;
            RETURN NULL;
        END $$)sql",
    R"sql(CREATE CONSTRAINT TRIGGER entry_linked AFTER INSERT ON entry
        DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION journal_link())sql",
    R"sql(CREATE CONSTRAINT TRIGGER audit_linked AFTER INSERT ON audit
        DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION journal_link())sql",
    // Entries written before the record are linked first, in the order of their ids.
    R"sql(DO $$
        DECLARE
            linked record;
            link bigint := 0;
            previous text := '';
        BEGIN
            FOR linked IN SELECT e.id AS id, json_build_array(e.id, e.uid, e.instant, e.calculator,
                        e.result_text, encode(e.result_value, 'hex'), e.result_decimal, e.unit,
                        e.chloride_notices, encode(e.chloride_left, 'hex'),
                        e.chloride_left_decimal, e.stop, e.steps, e.outcome, e.message,
                        e.program_version, e.host, e.user_name, e.point, e.level, e.result_level,
                        e.limits_version, e.recorded_by, e.received_at,
                        (SELECT coalesce(json_agg(json_build_array(i.position, i.field, i.caption,
                                    encode(i.value, 'hex'), i.value_decimal, i.level)
                                    ORDER BY i.position), '[]'::json)
                            FROM entry_input AS i WHERE i.entry_id = e.id),
                        coalesce((SELECT n.old_value FROM audit AS n
                                  WHERE n.entry_id = e.id AND n.what = 'note'
                                  ORDER BY n.id LIMIT 1), e.note))::text AS content
                FROM entry AS e ORDER BY e.id
            LOOP
                link := link + 1;
                previous := encode(sha256(convert_to(previous || E'\n' || linked.content, 'UTF8')),
                                   'hex');
                INSERT INTO chain (seq, entry_id, hash) VALUES (link, linked.id, previous);
            END LOOP;
        END $$)sql",

    // Signatures as the export writes them; amended when a note row follows a signature.
    R"sql(CREATE OR REPLACE VIEW entry_view AS
        SELECT e.id AS id,
            to_char(timestamp 'epoch' + floor(e.instant / 1000.0) * interval '1 second',
                    'YYYY-MM-DD"T"HH24:MI:SS') || '.' ||
                lpad(mod(mod(e.instant, 1000) + 1000, 1000)::text, 3, '0') || 'Z' AS time,
            e.calculator AS calculator,
            (SELECT string_agg(regexp_replace(caption, '\r\n|\r|\n', ' ', 'g'), '; '
                               ORDER BY position)
                FROM entry_input WHERE entry_id = e.id) AS inputs,
            CASE WHEN e.outcome = 'result' THEN btrim(e.result_text, ' ') || ' ' || e.unit END
                AS result,
            e.chloride_notices AS notices,
            e.outcome AS outcome,
            e.note AS note,
            e.message AS message,
            e.chloride_left_decimal AS chloride_left,
            e.stop AS stop,
            e.steps AS steps,
            e.program_version AS program_version,
            e.instant AS instant,
            journal_number(e.result_text) AS result_number,
            e.point AS point,
            e.level AS level,
            e.recorded_by AS recorded_by,
            e.received_at AS received_at,
            (SELECT string_agg(s.new_value || ' by ' ||
                        coalesce(s.recorded_by, 'recorded before attribution') || ' at ' ||
                        to_char(timestamp 'epoch' + floor(coalesce(s.received_at, s.instant)
                                / 1000.0) * interval '1 second', 'YYYY-MM-DD"T"HH24:MI:SS') ||
                        '.' || lpad(mod(mod(coalesce(s.received_at, s.instant), 1000) + 1000,
                                        1000)::text, 3, '0') || 'Z',
                        ' | ' ORDER BY s.id)
                FROM audit AS s WHERE s.entry_id = e.id AND s.what = 'signature') AS signatures,
            CASE WHEN EXISTS (SELECT 1 FROM audit AS s JOIN audit AS n
                                ON n.entry_id = s.entry_id AND n.what = 'note' AND n.id > s.id
                              WHERE s.entry_id = e.id AND s.what = 'signature')
                THEN 1 ELSE 0 END AS amended
        FROM entry AS e)sql",
};

// The steps in the order MigrateServer applies them. Later steps use objects made by earlier ones:
// version 2's generated column calls version 1's journal_number, and version 4's chain content
// reads the point and level columns added by version 3. A step whose version is recorded never
// runs again on that database, so a change to the layout goes into a new step with the next
// number. Version 1 makes entries and inputs, 2 adds the stored result number and trend indexes, 3
// adds the norms, and 4 adds attribution, history and the hash chain.
constexpr Migration kMigrations[] = {
    {1, kVersion1},
    {2, kVersion2},
    {3, kVersion3},
    {4, kVersion4},
};

// Ties the number of steps to kServerSchemaVersion. With versions 1 to 4 listed in order, the
// count equals the last version, the value MigrateServer treats as up to date.
static_assert(std::size(kMigrations) == kServerSchemaVersion);

// Any constant: every program that migrates takes the same lock.
constexpr const char *kLock = "SELECT pg_advisory_xact_lock(4127005203)";

} // namespace

// The whole list in applying order, the same statements MigrateServer runs.
std::span<const Migration> ServerMigrations()
{
    return kMigrations;
}

// Returns the highest recorded version, 0 for a database without journal_layout, or -1 with error
// set when a query fails. Callers tell a failure by a negative value, since 0 is a valid answer.
int ServerSchemaVersion(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery query(db);
    // to_regclass yields NULL instead of an error for a relation that does not exist, so a
    // database that has never been migrated reads as false here rather than failing.
    if (!query.exec(QStringLiteral("SELECT to_regclass('journal_layout') IS NOT NULL")) ||
        !query.next()) {
        error = query.lastError();
        return -1;
    }
    // No layout table means no journal yet: every step is still to run.
    if (!query.value(0).toBool())
        return 0;
    // An empty layout table reads as 0 through coalesce, the same as a missing one.
    if (!query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM journal_layout")) ||
        !query.next()) {
        error = query.lastError();
        return -1;
    }
    // For example, rows 1, 2 and 3 give 3, and MigrateServer then runs only step 4.
    return query.value(0).toInt();
}

// Brings the layout to kServerSchemaVersion or leaves the database as it was, and returns false
// with error set on any failure. Concurrent callers are serialised by the advisory lock; the
// second one finds the work done once the first commits. A journal newer than kServerSchemaVersion
// is also left untouched and reported as success.
bool MigrateServer(QSqlDatabase &db, QSqlError &error)
{
    // This first read is outside any transaction and takes no lock, so its answer is only used to
    // skip the work.
    const int before = ServerSchemaVersion(db, error);
    if (before < 0)
        return false;
    // At version 4 or above no transaction is begun, so opening a current journal never waits on
    // another program's migration.
    if (before >= kServerSchemaVersion)
        return true; // an up-to-date journal is opened without taking the lock
    // The lock below is transaction-scoped, so the steps and the lock share this one transaction.
    if (!db.transaction()) {
        error = db.lastError();
        return false;
    }
    // Under the lock the layout read next is still true when the steps commit.
    bool done = Run(db, QString::fromLatin1(kLock), error) &&
                Run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS journal_layout "
                                       "(version integer NOT NULL)"),
                    error);
    // Read again because another program may have migrated between the first read and the lock.
    // For example, the first read gives 2, another program commits 4, and this read gives 4, so
    // every step is skipped and the commit records nothing.
    const int version = done ? ServerSchemaVersion(db, error) : -1;
    // A failed read leaves done false, which turns every step below into a skip and leads to the
    // rollback.
    done = done && version >= 0;
    // After a failure the loop keeps going but only skips, so the statement that failed is the one
    // whose error is returned.
    for (const Migration &step : kMigrations) {
        // version is fixed before the loop and the steps ascend, so a step runs only when its
        // number exceeds what was recorded. From version 2, steps 3 and 4 run; from 0, all four
        // run.
        if (!done || version >= step.version)
            continue;
        // The step's statements run first and its version is recorded only if they all succeed.
        // Version 4's last block links the entries already present, in id order. Seq 1 gets the
        // SHA-256 hex of an empty previous hash, a newline and entry 1's JSON; seq 2 hashes seq
        // 1's hash, a newline and entry 2's JSON; and so on. This is the same formula journal_link
        // applies at each later commit.
        done = RunStatements(db, step, error) &&
               Run(db, QStringLiteral("INSERT INTO journal_layout VALUES (%1)").arg(step.version),
                   error);
    }
    // Nothing is kept unless every pending step and its layout row commit together.
    if (done && db.commit())
        return true;
    // When done is still true the failure came from the commit itself; otherwise error already
    // holds the failing statement's error.
    if (done)
        error = db.lastError();
    // Undoes any steps already run, so the database keeps its earlier layout and its
    // journal_layout rows still match it.
    db.rollback();
    return false;
}

} // namespace journal::detail
