#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::engine {

// The literal a case-insensitive pattern of the form "(?i)" followed by
// plain or backslash-escaped characters stands for, when comparing each
// byte with ASCII case folding finds exactly what the automaton finds: the
// literal is ASCII and holds no letter with a case partner outside ASCII
// (k: the Kelvin sign, s: the long s). Nothing for any other pattern.
std::optional<std::string> folded_ascii_literal(std::string_view pattern);

// Whether `byte` equals the literal's byte `wanted` under that folding.
inline bool folded_equal(std::uint8_t byte, std::uint8_t wanted)
{
    const bool letter = (wanted | 0x20) >= 'a' && (wanted | 0x20) <= 'z';
    return letter ? (byte | 0x20) == (wanted | 0x20) : byte == wanted;
}

// The first position in [from, end) where the literal's first two bytes
// (its first alone when it has one) stand under folding, or `end`. Bytes
// up to end + 1 are read when the literal has two or more.
const std::uint8_t* find_folded_start(const std::uint8_t* from, const std::uint8_t* end, std::string_view literal);

} // namespace scrivlet::engine
