/*
 * Converts a colour written as text to an opaque Rgba. Text with a leading # goes straight to the
 * hex parser; other text is looked up in a fixed name table and then tried as bare hex digits, so
 * f80 and #f80 give the same result. Text that fits neither form, empty text included, yields
 * nullopt.
 */
#include "libs/texmath/colors.h"

#include <charconv>
#include <unordered_map>

namespace scrivlet::texmath {
namespace {

std::optional<Rgba> parse_hex(std::string_view digits)
{
    // Six digits at most keep the value within 0xFFFFFF, so the parse cannot overflow.
    if (digits.size() != 3 && digits.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // After at least one digit, from_chars stops at a non-hex character without an error, so 12g
    // is caught only by the pointer check.
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    if (digits.size() == 3) {
        // Multiplying by 17 doubles the digit: f80 splits into 15, 8, 0 and becomes 255, 136, 0.
        const auto expand = [](unsigned nibble) { return static_cast<std::uint8_t>(nibble * 17); };
        return Rgba{expand((value >> 8) & 0xF), expand((value >> 4) & 0xF), expand(value & 0xF), 255};
    }
    // The casts keep the low eight bits: ff8000 shifted by 8 is 0xFF80, which leaves 0x80 for
    // green.
    return Rgba{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value), 255};
}

} // namespace

std::optional<Rgba> parse_color(std::string_view spec)
{
    if (spec.starts_with("#"))
        return parse_hex(spec.substr(1));
    // Built on the first call and shared by later ones; the keys view string literals, so they
    // stay valid. Lookup is case-sensitive. Here darkgray (64) and lightgray (191) differ from the
    // CSS values 169 and 211.
    static const std::unordered_map<std::string_view, Rgba> named = {
        {"black", {0, 0, 0, 255}},
        {"white", {255, 255, 255, 255}},
        {"red", {255, 0, 0, 255}},
        {"green", {0, 128, 0, 255}},
        {"blue", {0, 0, 255, 255}},
        {"cyan", {0, 255, 255, 255}},
        {"magenta", {255, 0, 255, 255}},
        {"yellow", {255, 255, 0, 255}},
        {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},
        {"orange", {255, 165, 0, 255}},
        {"purple", {128, 0, 128, 255}},
        {"brown", {165, 42, 42, 255}},
        {"pink", {255, 192, 203, 255}},
        {"teal", {0, 128, 128, 255}},
        {"olive", {128, 128, 0, 255}},
        {"violet", {238, 130, 238, 255}},
        {"lime", {0, 255, 0, 255}},
        {"darkgray", {64, 64, 64, 255}},
        {"lightgray", {191, 191, 191, 255}},
        {"navy", {0, 0, 128, 255}},
        {"maroon", {128, 0, 0, 255}},
        {"aqua", {0, 255, 255, 255}},
        {"fuchsia", {255, 0, 255, 255}},
        {"silver", {192, 192, 192, 255}},
        {"gold", {255, 215, 0, 255}},
        {"indigo", {75, 0, 130, 255}},
        {"coral", {255, 127, 80, 255}},
        {"crimson", {220, 20, 60, 255}},
        {"salmon", {250, 128, 114, 255}},
        {"khaki", {240, 230, 140, 255}},
        {"tan", {210, 180, 140, 255}},
        {"plum", {221, 160, 221, 255}},
        {"orchid", {218, 112, 214, 255}},
        {"tomato", {255, 99, 71, 255}},
        {"turquoise", {64, 224, 208, 255}},
        {"skyblue", {135, 206, 235, 255}},
        {"steelblue", {70, 130, 180, 255}},
        {"royalblue", {65, 105, 225, 255}},
        {"forestgreen", {34, 139, 34, 255}},
        {"seagreen", {46, 139, 87, 255}},
        {"darkred", {139, 0, 0, 255}},
        {"darkblue", {0, 0, 139, 255}},
        {"darkgreen", {0, 100, 0, 255}},
        {"darkorange", {255, 140, 0, 255}},
        {"goldenrod", {218, 165, 32, 255}},
        {"chocolate", {210, 105, 30, 255}},
        {"sienna", {160, 82, 45, 255}},
        {"slategray", {112, 128, 144, 255}},
        {"dimgray", {105, 105, 105, 255}},
        {"lightblue", {173, 216, 230, 255}},
        {"lightgreen", {144, 238, 144, 255}},
        {"hotpink", {255, 105, 180, 255}},
        {"deeppink", {255, 20, 147, 255}},
        {"limegreen", {50, 205, 50, 255}},
        {"midnightblue", {25, 25, 112, 255}},
    };
    if (auto it = named.find(spec); it != named.end())
        return it->second;
    // Unknown names end here too: Red fails on its first letter, navyblue on its length.
    return parse_hex(spec);
}

} // namespace scrivlet::texmath
