#pragma once

#include "cli/options.h"
#include "journal/entry.h"
#include "journal/norms.h"

#include <QString>
#include <optional>

// A Run at a sampling point, judged at once by the journal's limits, as the window would show
// it: for calc --point and the batch's point column. The record keeps the store's own judgement,
// made when the entry is written.
namespace cli {

// The norms of the journal `choice` names, read now; none for a file that is not there yet (it
// is read, never created, here). Nothing when they cannot be read (a server not reached, a file
// that is no journal): `error` then says why.
std::optional<journal::Norms> ReadNorms(const JournalChoice &choice, QString *error);

// Empty when `code` names a point in use in `norms`; else why not, naming it.
QString CheckPoint(const journal::Norms &norms, const QString &code);

// Judges `entry` at its point by `norms`, and tells on stderr each quantity beyond normal
// (journal::Excursions) and a judged result that is normal, one line each, the result first.
void JudgeAndTell(const journal::Norms &norms, journal::Entry &entry);

} // namespace cli
