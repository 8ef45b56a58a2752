#include "journal/chain_sql.h"

namespace journal::detail {

// Written out column by column rather than made from the column table: a later layout's new
// column must not change what an older link was computed over. Full values as hex; the inputs in
// their order; the note as first recorded, since the note alone may change afterwards (through
// its history, which is chained itself).
QString FileChainContent(ChainTable table)
{
    if (table == ChainTable::Audit)
        return QStringLiteral(
            "json_array(a.id, a.entry_id, a.what, a.subject, a.old_value, a.new_value, a.reason, "
            "a.instant, a.host, a.user_name, a.recorded_by, a.received_at)");
    return QStringLiteral(
        "json_array(e.id, e.instant, e.calculator, e.result_text, hex(e.result_value), "
        "e.result_decimal, e.unit, e.chloride_notices, hex(e.chloride_left), "
        "e.chloride_left_decimal, e.stop, e.steps, e.outcome, e.message, e.program_version, "
        "e.uid, e.host, e.user_name, e.point, e.level, e.result_level, e.limits_version, "
        "e.recorded_by, e.received_at, "
        "(SELECT json_group_array(json_array(i.position, i.field, i.caption, hex(i.value), "
        "i.value_decimal, i.level)) FROM (SELECT * FROM entry_input WHERE entry_id = e.id "
        "ORDER BY position) AS i), "
        "coalesce((SELECT n.old_value FROM audit AS n WHERE n.entry_id = e.id AND n.what = 'note' "
        "ORDER BY n.id LIMIT 1), e.note))");
}

} // namespace journal::detail
