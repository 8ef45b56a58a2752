#pragma once

// For tests that compare what a file and a server give for the same entries: each attributes its
// rows its own way, and everything else must be the same bytes. Header-only; Qt Core.

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <utility>

namespace journal_test {

// The export without the columns that a file and a server attribute each their own way (who:
// the login or the server's role; when: each one's clock), the rest byte for byte; `recorders`
// (when given) gets each record's recorded_by.
inline QByteArray WithoutAttribution(const QByteArray &csv, QStringList *recorders = nullptr)
{
    QByteArray out, field;
    QList<QByteArray> fields;
    QList<qsizetype> dropped;
    qsizetype recorder = -1;
    bool quoted = false, header = true;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted || c == '"') {
            field += c;
            if (!quoted)
                quoted = true;
            else if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"')
                field += csv[++i];
            else if (c == '"')
                quoted = false;
        } else if (c == ',') {
            fields << std::exchange(field, {});
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            ++i;
            fields << std::exchange(field, {});
            if (header) {
                for (qsizetype f = fields.size() - 1; f >= 0; --f) {
                    if (fields[f] == "recorded_by" || fields[f].startsWith("received_at"))
                        dropped << f;
                }
                recorder = fields.indexOf("recorded_by");
            } else if (recorders && recorder >= 0 && recorder < fields.size()) {
                *recorders << QString::fromUtf8(fields[recorder]);
            }
            header = false;
            for (const qsizetype f : dropped) {
                if (f < fields.size())
                    fields.removeAt(f);
            }
            out += fields.join(',') + "\r\n";
            fields.clear();
        } else {
            field += c;
        }
    }
    return out + field;
}

} // namespace journal_test
