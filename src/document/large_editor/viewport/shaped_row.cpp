/*
 * Maps between document byte offsets and horizontal positions in one shaped row. The row's text is
 * UTF-8 while `QTextLayout` counts UTF-16 units, so both directions walk the bytes and convert. A
 * row with no laid-out line has width 0.
 */
#include "src/document/large_editor/viewport/shaped_row.h"

#include <cmath>

#include <QTextLayout>

namespace scrivlet::large_editor {

namespace {

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A sequence counts at its lead byte, and a lead of 0xF0 or more stands for a surrogate pair. The
// 7 bytes of "aé😀" give 1 + 1 + 2 = 4 units.
int utf16_index(const std::string& text, std::size_t bytes)
{
    int units = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        if (!is_continuation(text[i]))
            units += static_cast<unsigned char>(text[i]) >= 0xF0 ? 2 : 1;
    }
    return units;
}

} // namespace

float ShapedRow::width() const
{
    return layout && layout->lineCount() > 0 ? static_cast<float>(layout->lineAt(0).naturalTextWidth()) : 0.0F;
}

float ShapedRow::x_of(std::uint64_t offset) const
{
    if (!layout || layout->lineCount() == 0 || offset >= content_end)
        return offset >= content_end ? width() : 0.0F;
    const std::uint64_t bytes = offset < start ? 0 : offset - start;
    return static_cast<float>(layout->lineAt(0).cursorToX(utf16_index(text, bytes)));
}

std::uint64_t ShapedRow::offset_at_x(float x) const
{
    // The row's end is the first candidate and the comparison below is strict, so on a tie the end
    // wins, then the earlier offset.
    std::uint64_t best = content_end;
    float best_distance = std::fabs(width() - x);
    if (!layout || layout->lineCount() == 0)
        return best;
    const QTextLine line = layout->lineAt(0);
    int units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i]))
            continue;
        if (layout->isValidCursorPosition(units)) {
            const float distance = std::fabs(static_cast<float>(line.cursorToX(units)) - x);
            if (distance < best_distance) {
                best_distance = distance;
                best = start + i;
            }
        }
        units += static_cast<unsigned char>(text[i]) >= 0xF0 ? 2 : 1;
    }
    return best;
}

} // namespace scrivlet::large_editor
