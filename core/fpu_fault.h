#pragma once

#include <stdexcept>
#include <string>

namespace core {

// An invalid operation, a division by zero (also the logarithm of 0) or an overflow raised by
// the core's own arithmetic. Underflow and inexact results never raise it.
// what() is the platform message, without a final full stop:
//   "Invalid floating point operation", "Floating point division by zero",
//   "Floating point overflow".
class FloatingPointFault : public std::runtime_error
{
public:
    enum class Kind
    {
        Invalid,
        DivisionByZero,
        Overflow
    };

    explicit FloatingPointFault(Kind kind);
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace core
