#pragma once

// Turns fuzzer bytes into the values the windows can hand the core.

#include "core/extended.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace fuzz {

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - used_; }

    std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }

    // Any 80-bit pattern, unnormals, pseudo-denormals and signalling NaNs included.
    core::extended AnyPattern()
    {
        unsigned char bytes[sizeof(core::extended)] = {};
        for (std::size_t i = 0; i < 10; ++i)
            bytes[i] = Byte();
        core::extended x;
        std::memcpy(&x, bytes, sizeof x);
        return x;
    }

    // A value a field can save: finite and not below zero (a typed "-0" stays negative zero).
    // Built from the fields of the format so that it is always a canonical encoding, with the
    // integer bit set exactly when the exponent is not zero.
    std::optional<core::extended> SavedValue()
    {
        std::uint64_t significand = 0;
        for (int i = 0; i < 8; ++i)
            significand = significand << 8 | Byte();
        const unsigned exponent = (Byte() << 8 | Byte()) & 0xFFFF;
        const bool negative = (exponent & 0x8000) != 0;
        const unsigned biased = exponent & 0x7FFF;
        if (biased == 0x7FFF)
            return std::nullopt;
        significand &= 0x7FFFFFFFFFFFFFFFULL;
        if (biased != 0)
            significand |= 0x8000000000000000ULL;
        if (negative && (biased != 0 || significand != 0))
            return std::nullopt;
        unsigned char bytes[sizeof(core::extended)] = {};
        std::memcpy(bytes, &significand, 8);
        const std::uint16_t top = static_cast<std::uint16_t>(exponent);
        std::memcpy(bytes + 8, &top, 2);
        core::extended x;
        std::memcpy(&x, bytes, sizeof x);
        return x;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

} // namespace fuzz
