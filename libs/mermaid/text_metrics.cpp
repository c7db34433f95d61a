/*
 * Estimates the size of text without loading a font, by decoding UTF-8 and adding up a fixed
 * advance per code point. Widths are summed in ems and scaled by the font size at the end.
 */
#include "libs/mermaid/text_metrics.h"

#include <algorithm>
#include <cstdint>

namespace scrivlet::mermaid {

namespace {

// Expects i to be inside the text and always moves it on by at least one byte, so loops over it
// end. A sequence cut short stops at the first byte that does not continue it. For C3 A9 the lead
// gives 3, and 3 * 64 + 0x29 = 0xE9.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    ++i;
    while (extra-- > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        ++i;
    }
    return cp;
}

// East Asian and emoji ranges that take a full em.
bool is_wide(char32_t cp)
{
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3)
        || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60)
        || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Advance in ems, tuned to the widest of the sans-serif fallbacks on Linux.
double advance(char32_t cp)
{
    if (is_wide(cp))
        return 1.0;
    if (cp == ' ')
        return 0.32;
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        // The narrow and wide lists must be tried before the capitals, since "I", "J", "M" and "W"
        // would otherwise get 0.70.
        if (std::string_view("iljtf.,:;|!'I()[]`").find(c) != std::string_view::npos)
            return 0.34;
        if (std::string_view("mwMW@%").find(c) != std::string_view::npos)
            return 0.92;
        if (c >= 'A' && c <= 'Z')
            return 0.70;
        return 0.62;
    }
    if (cp >= 0x0300 && cp <= 0x036F)
        return 0.0; // combining marks
    return 0.68;
}

} // namespace

// "Hi" at size 10 gives (0.70 + 0.34) * 10 = 10.4.
double text_width(std::string_view text, double font_size)
{
    double ems = 0;
    for (std::size_t i = 0; i < text.size();)
        ems += advance(next_code_point(text, i));
    return ems * font_size;
}

double line_height(double font_size)
{
    return font_size * 1.3;
}

TextSize text_block_size(const std::vector<std::string>& lines, double font_size)
{
    TextSize size;
    for (const auto& line : lines)
        size.width = std::max(size.width, text_width(line, font_size));
    // An empty list still counts as one line high.
    size.height = line_height(font_size) * static_cast<double>(std::max<std::size_t>(lines.size(), 1));
    return size;
}

} // namespace scrivlet::mermaid
