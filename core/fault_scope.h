#pragma once

// Internal to the core: brackets the core's own arithmetic with the FPU's exception flags.

#include "core/fpu_fault.h"

#include <cfenv>

#ifdef __clang__
#pragma STDC FENV_ACCESS ON
#endif

namespace core::detail {

// Makes x opaque to the optimiser at this point. Both g++ and clang otherwise move pure
// arithmetic across feclearexcept/fetestexcept (GCC ignores FENV_ACCESS), so a 1/0 would be
// computed before the flags are cleared or after they are read and the fault would be missed.
// Laundering the inputs after Enter() and the results before Leave() pins the arithmetic between.
template <class T> inline void Launder(T &x)
{
    asm volatile("" : "+m"(x) : : "memory");
}

// Saves the caller's flags and clears them, so that only the core's own arithmetic is judged and a
// flag left by the caller (Qt, a callback) is neither blamed on the core nor lost.
class FaultScope
{
public:
    FaultScope() { Enter(); }
    ~FaultScope()
    {
        if (active_)
            fesetexceptflag(&saved_, FE_ALL_EXCEPT);
    }
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;

    void Enter()
    {
        asm volatile("" : : : "memory");
        fegetexceptflag(&saved_, FE_ALL_EXCEPT);
        feclearexcept(FE_ALL_EXCEPT);
        active_ = true;
        asm volatile("" : : : "memory");
    }

    // Ends the bracket: restores the caller's flags, then throws if the core's arithmetic raised an
    // invalid operation, a division by zero or an overflow (in that priority).
    void Leave()
    {
        asm volatile("" : : : "memory");
        const int raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        fesetexceptflag(&saved_, FE_ALL_EXCEPT);
        active_ = false;
        asm volatile("" : : : "memory");
        if (raised & FE_INVALID)
            throw FloatingPointFault(FloatingPointFault::Kind::Invalid);
        if (raised & FE_DIVBYZERO)
            throw FloatingPointFault(FloatingPointFault::Kind::DivisionByZero);
        if (raised & FE_OVERFLOW)
            throw FloatingPointFault(FloatingPointFault::Kind::Overflow);
    }

    // Ends the bracket with a fault the core decided on itself (no flag was involved).
    [[noreturn]] void Raise(FloatingPointFault::Kind kind)
    {
        fesetexceptflag(&saved_, FE_ALL_EXCEPT);
        active_ = false;
        throw FloatingPointFault(kind);
    }

private:
    fexcept_t saved_{};
    bool active_ = false;
};

} // namespace core::detail
