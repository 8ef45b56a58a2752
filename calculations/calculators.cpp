/*
 * Defines the field rules of the four calculators and one table naming each calculator with its
 * unit and fields, plus the lookups over that table. Every table is constinit, so it is filled
 * before any dynamic initialisation and other files' start-up code can read it in any order.
 * CalculateFresh picks a calculator by comparing its fields span's address with these arrays, so
 * each CalculatorInfo must point at the very array, never a copy. Each array's order is window
 * order: Save runs, and committed values and captions are listed, in that order.
 */
#include "calculations/calculation.h"
#include "core/quantities.h"

#include <algorithm>
#include <iterator>

namespace calculations {

// Constant: the windows' layout tables take their design captions from these at start-up.
// clang-format off
constinit const FieldRule kConductivityBeforeFields[4] = {
    {.kind = FieldKind::PH, .name = "ph", .prefix = "pH = ", .resetText = "",
     .limits = {.lowLimit = 7, .lowValue = 7,
                .lowMessage = "You inputted pH <7. Please, repeat again"},
     .designCaption = "pH = 0"},
    {.kind = FieldKind::Concentration, .name = "ammonia", .prefix = "Ammonia\rin ppb = ",
     .resetText = "", .reciprocalMass = core::kReciprocalMassAmmonia,
     .designCaption = "Ammonia = 0"},
    {.kind = FieldKind::Concentration, .name = "sodium", .prefix = "Sodium\rin ppb = ",
     .resetText = "", .reciprocalMass = core::kReciprocalMassSodium,
     .designCaption = "Sodium = 0"},
    {.kind = FieldKind::Concentration, .name = "chloride", .prefix = "Chloride\rin ppb = ",
     .resetText = "", .reciprocalMass = core::kReciprocalMassChloride,
     .designCaption = "Chloride =0"},
};

// Below pH 6 the window takes pH 0, not 6 ([H+] = 1 mol/L): a known quirk, kept.
constinit const FieldRule kConductivityAfterFields[2] = {
    {.kind = FieldKind::PH, .name = "ph", .prefix = "pH = ", .resetText = "",
     .limits = {.lowLimit = 6, .lowValue = 0,
                .lowMessage =
                    "At this calculation less than 6 pH is impossible. About details check in HELP"},
     .designCaption = "pH = 0"},
    {.kind = FieldKind::Concentration, .name = "chloride", .prefix = "Chloride\rin ppb = ",
     .resetText = "0", .reciprocalMass = core::kReciprocalMassChloride,
     .designCaption = "Chloride =0"},
};

// One field only. A negative ammonia saves as 0 with the box showing "0", by SaveText's rule for
// fields that are not pH.
constinit const FieldRule kPhBeforeFields[1] = {
    {.kind = FieldKind::Concentration, .name = "ammonia", .prefix = "Ammonia\rin ppb = ",
     .resetText = "", .reciprocalMass = core::kReciprocalMassAmmonia,
     .designCaption = "Ammonia =0"},
};

// K is a Conductivity field, so Commit writes its value alone, with no derived slot. New's "0"
// gives K = 0; an empty K box becomes kPureWaterK in CalculateFresh, not here.
constinit const FieldRule kPhAfterFields[2] = {
    {.kind = FieldKind::Conductivity, .name = "k", .prefix = "K =\rin mkSm/cm = ",
     .resetText = "0",
     .designCaption = "K = 0"},
    {.kind = FieldKind::Concentration, .name = "chloride", .prefix = "Chloride\rin ppb = ",
     .resetText = "0", .reciprocalMass = core::kReciprocalMassChloride,
     .designCaption = "Chloride =0"},
};
// clang-format on

namespace {

// Addresses only: constant, so the table is ready before any other file's start-up code asks.
constinit const CalculatorInfo kCalculators[] = {
    {"conductivity-before", "\xC2\xB5S/cm", kConductivityBeforeFields},
    {"conductivity-after", "\xC2\xB5S/cm", kConductivityAfterFields},
    {"ph-before", "pH", kPhBeforeFields},
    {"ph-after", "pH", kPhAfterFields},
};

} // namespace

// All four entries in window order; the tests expect exactly these four, in this order.
std::span<const CalculatorInfo> Calculators()
{
    return kCalculators;
}

// An exact, case-sensitive match on the whole name: "ph" or "" finds nothing. The pointer is into
// kCalculators, so it equals &Calculators()[i].
const CalculatorInfo *FindCalculator(std::string_view name)
{
    // c.name converts to a string_view, so this compares characters, not pointers.
    const auto found = std::find_if(std::begin(kCalculators), std::end(kCalculators),
                                    [&](const CalculatorInfo &c) { return c.name == name; });
    return found == std::end(kCalculators) ? nullptr : &*found;
}

} // namespace calculations
