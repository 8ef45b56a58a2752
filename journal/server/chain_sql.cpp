#include "journal/chain_sql.h"

namespace journal::detail {

// The expressions of journal_link() in server/schema.cpp, word for word: a released layout's
// trigger keeps computing what it was written with, so a change here is a new layout's.
QString ServerChainContent(ChainTable table)
{
    if (table == ChainTable::Entry)
        return QStringLiteral(
            "json_build_array(e.id, e.uid, e.instant, e.calculator, e.result_text, "
            "encode(e.result_value, 'hex'), e.result_decimal, e.unit, "
            "e.chloride_notices, encode(e.chloride_left, 'hex'), "
            "e.chloride_left_decimal, e.stop, e.steps, e.outcome, e.message, "
            "e.program_version, e.host, e.user_name, e.point, e.level, e.result_level, "
            "e.limits_version, e.recorded_by, e.received_at, "
            "(SELECT coalesce(json_agg(json_build_array(i.position, i.field, i.caption, "
            "encode(i.value, 'hex'), i.value_decimal, i.level) "
            "ORDER BY i.position), '[]'::json) "
            "FROM entry_input AS i WHERE i.entry_id = e.id), "
            "coalesce((SELECT n.old_value FROM audit AS n "
            "WHERE n.entry_id = e.id AND n.what = 'note' "
            "ORDER BY n.id LIMIT 1), e.note))::text");
    return QStringLiteral("json_build_array(a.id, a.entry_id, a.what, a.subject, a.old_value, "
                          "a.new_value, a.reason, a.instant, a.host, a.user_name, a.recorded_by, "
                          "a.received_at)::text");
}

} // namespace journal::detail
