/*
 * Maps each fault kind to its fixed message, and builds the exception with that text as what()
 * while keeping the kind for kind().
 */
#include "core/fpu_fault.h"

namespace core {

namespace {

const char *MessageOf(FloatingPointFault::Kind kind)
{
    switch (kind) {
    case FloatingPointFault::Kind::Invalid:
        return "Invalid floating point operation";
    case FloatingPointFault::Kind::DivisionByZero:
        return "Floating point division by zero";
    case FloatingPointFault::Kind::Overflow:
        return "Floating point overflow";
    }
    // A Kind value outside the three named ones gets the invalid-operation message.
    return "Invalid floating point operation";
}

} // namespace

FloatingPointFault::FloatingPointFault(Kind kind) : std::runtime_error(MessageOf(kind)), kind_(kind)
{}

} // namespace core
