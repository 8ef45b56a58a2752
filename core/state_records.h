#pragma once

#include "core/extended.h"

namespace core {

// One record per calculator. Each exists once per run, starts at zero and outlives its windows.
// Plain data: the core's solvers read and write the pH records directly.

struct TConductivityBeforeState
{
    extended pH = 0, hydrogen = 0, hydroxide = 0;
    extended ammoniaPpb = 0, ammoniaMolar = 0;
    extended sodiumPpb = 0, sodiumMolar = 0;
    extended chloridePpb = 0, chlorideMolar = 0;
    extended conductivity = 0; // result, µS/cm
};

struct TConductivityAfterState
{
    extended pH = 0, hydrogen = 0, hydroxide = 0;
    extended chloridePpb = 0, chlorideMolar = 0;
    extended conductivity = 0; // result, µS/cm
};

struct TPhBeforeState
{
    extended ammoniaPpb = 0, ammoniaMolar = 0;
    extended iterate = 0, previousIterate = 0; // [H+], mol/L
    extended pH = 0;                           // result
};

struct TPhAfterState
{
    extended conductivity = 0; // K, µS/cm
    extended chloridePpb = 0, chlorideMolar = 0;
    extended iterate = 0, previousIterate = 0; // [H+], mol/L
    extended pH = 0;                           // result
};

} // namespace core
