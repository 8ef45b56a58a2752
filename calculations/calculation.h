#pragma once

#include "calculations/field_rules.h"
#include "core/extended.h"
#include "core/solvers.h"
#include "core/state_records.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One Run of each calculator, Qt-free: the windows show its answer, the command line prints it,
// the journal stores it.
namespace calculations {

enum class Outcome
{
    Result,
    NoFit,
    Fault,
    Refused,
};

// One Run of a calculator, as the window's Run ends it.
struct Calculated
{
    Outcome outcome = Outcome::Result;
    // Exactly the result box's text ("4.1586", "8.66375": the formats never pad, so no blanks);
    // "" unless Result.
    std::string result;
    core::extended value = 0; // its full value
    // NoFit: the window's no-fit message; Fault: the fault box's text with its final "."
    // ("Floating point overflow."); Refused: the refusal.
    std::string message;
    core::SolverStop stop = core::SolverStop::Settled; // meaningful for a pH result only
    long steps = 0;
    int chlorideNotices = 0; // pH-after: the chloride cuts, each told as it happened
    core::extended chlorideLeftPpb = 0;
};

// Each reads its record and writes the result slot exactly as the window's Run does; faults are
// caught and returned as Outcome::Fault (the record keeps what was written before the fault).
Calculated ConductivityBefore(core::TConductivityBeforeState &state);
Calculated ConductivityAfter(core::TConductivityAfterState &state);
// onIterate(H) after each step of the solver (the window writes it into a label).
Calculated PhBefore(core::TPhBeforeState &state,
                    const std::function<void(core::extended h)> &onIterate = {},
                    long budget = core::kAmmoniaBudget);
// The chloride notice: onChlorideReduced(ppb) is called at each cut, in order (the window shows
// its box there). The K box's empty case (pure water) is the caller's: Run takes state as it is.
Calculated PhAfter(core::TPhAfterState &state,
                   const std::function<void(core::extended ppb)> &onChlorideReduced = {},
                   long budget = core::kFilteredBudget);

// What pH-after's window says at each chloride cut, before the chloride that is left.
extern const char kChlorideReduced[];
// The conductivity of pure water, µS/cm: pH-after's Run takes it when the K box is empty.
inline constexpr core::extended kPureWaterK = 0.055L;

// How a solver stopped, as the journal writes it: "settled", "cycled", "budget" ("" for NoFit).
const char *StopName(core::SolverStop stop);
// How a Run ended, as the journal and the CSV batch write it: "result", "no-fit", "fault",
// "refused".
const char *OutcomeName(Outcome outcome);

// The four calculators as tables: name ("conductivity-before", "conductivity-after",
// "ph-before", "ph-after"), unit ("µS/cm" or "pH"), and their fields' rules in window order.
struct CalculatorInfo
{
    const char *name;
    const char *unit;
    std::span<const FieldRule> fields;
};
std::span<const CalculatorInfo> Calculators();
const CalculatorInfo *FindCalculator(std::string_view name); // nullptr when unknown

// The windows' rows, the same ones Calculators() lists, in window order.
extern const FieldRule kConductivityBeforeFields[4]; // ph, ammonia, sodium, chloride
extern const FieldRule kConductivityAfterFields[2];  // ph, chloride
extern const FieldRule kPhBeforeFields[1];           // ammonia
extern const FieldRule kPhAfterFields[2];            // k, chloride

// A fresh program run's calculation from named typed texts (an absent field = never saved, as in
// a window opened for the first time; for ph-after a K box left empty, by an absent "k" or by a
// saved "" — not "  " — is pure water 0.055 as Run takes it).
// Fields are saved in window order; each notice (pH-limit messages; each chloride cut as
// "<kChlorideReduced> Chloride = <the chloride box text after the cut, trimmed> ppb") goes to
// `notice` as it happens, in order. A refused text ends it with Outcome::Refused and the refusal
// as message; a text beyond the extended range ends it with the overflow fault, as Save's fault
// box would. When a name comes twice, the last text counts.
// Unknown field names are the caller's to refuse (check them against CalculatorInfo::fields
// first); here they are ignored.
// `calculator` is one of Calculators(). `committed`, when given, receives every field of the
// calculator in window order with the value the Run computed from (0 for a field never saved,
// 0.055 for pure water's K), as the window's journal entry lists them. It is filled exactly when
// the Run happens: it stays empty after a refusal or a Save's fault, which the window never
// records either. `captions`, when given, is filled alongside: each field's caption as the window
// shows it when Run is pressed (what Save wrote, or the design caption of a field never saved).
struct FieldText
{
    std::string_view name;
    std::string_view text;
};
Calculated CalculateFresh(const CalculatorInfo &calculator, std::span<const FieldText> texts,
                          const std::function<void(const std::string &notice)> &notice,
                          std::vector<std::pair<std::string, core::extended>> *committed = nullptr,
                          std::vector<std::string> *captions = nullptr);

// The full value as `--exact` prints it: 21 significant digits.
std::string ExactText(core::extended value);

} // namespace calculations
