#include "libs/texmath/colors.h"

#include <charconv>
#include <unordered_map>

namespace scrivlet::texmath {
namespace {

std::optional<Rgba> parse_hex(std::string_view digits)
{
    if (digits.size() != 3 && digits.size() != 6)
        return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    if (digits.size() == 3) {
        const auto expand = [](unsigned nibble) { return static_cast<std::uint8_t>(nibble * 17); };
        return Rgba{expand((value >> 8) & 0xF), expand((value >> 4) & 0xF), expand(value & 0xF), 255};
    }
    return Rgba{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value), 255};
}

} // namespace

std::optional<Rgba> parse_color(std::string_view spec)
{
    if (spec.starts_with("#"))
        return parse_hex(spec.substr(1));
    static const std::unordered_map<std::string_view, Rgba> named = {
        {"black", {0, 0, 0, 255}},       {"white", {255, 255, 255, 255}}, {"red", {255, 0, 0, 255}},
        {"green", {0, 128, 0, 255}},     {"blue", {0, 0, 255, 255}},      {"cyan", {0, 255, 255, 255}},
        {"magenta", {255, 0, 255, 255}}, {"yellow", {255, 255, 0, 255}},  {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},  {"orange", {255, 165, 0, 255}},  {"purple", {128, 0, 128, 255}},
        {"brown", {165, 42, 42, 255}},   {"pink", {255, 192, 203, 255}},  {"teal", {0, 128, 128, 255}},
        {"olive", {128, 128, 0, 255}},   {"violet", {238, 130, 238, 255}}, {"lime", {0, 255, 0, 255}},
        {"darkgray", {64, 64, 64, 255}}, {"lightgray", {191, 191, 191, 255}},
        {"navy", {0, 0, 128, 255}},      {"maroon", {128, 0, 0, 255}},
    };
    if (auto it = named.find(spec); it != named.end())
        return it->second;
    return parse_hex(spec);
}

} // namespace scrivlet::texmath
