/*
 * Supplies the preview's heading sizes and code background, and adapts highlight_code's spans to
 * the form the Markdown view takes.
 */
#include "src/preview/markdown/preview_style.h"

#include "src/markup/highlight/code_highlight.h"

namespace scrivlet::preview {

HeadingStyle preview_heading_style(std::uint8_t level)
{
    static constexpr qreal sizes[] = {26, 20, 16.5, 15, 14, 13.5};
    // Clamped before 1 is subtracted, so level 0 is drawn like level 1 and level 9 like level 6,
    // and the index stays inside `sizes`.
    const std::size_t index = std::clamp<std::size_t>(level, 1, 6) - 1;
    HeadingStyle style;
    style.size = sizes[index];
    style.weight = 600;
    if (index < 3)
        style.bottom_margin = 4;
    return style;
}

QColor preview_code_background(bool dark, const QColor& muted_surface)
{
    return dark ? muted_surface : QColor::fromHslF(0.583333F, 0.285714F, 0.972549F, 1.0F);
}

CodeHighlighter preview_code_highlight(bool dark)
{
    // Captures only the flag, by value, so the callback may outlive this call.
    return [dark](std::string_view language, std::string_view code) {
        std::vector<CodeSpan> spans;
        for (const HighlightSpan& span : highlight_code(std::string(language), std::string(code), dark)) {
            // Stays an invalid QColor when the style names no colour, which differs from black.
            QColor colour;
            if (span.style.color)
                colour = QColor::fromHslF(
                    span.style.color->h, span.style.color->s, span.style.color->l, span.style.color->a);
            spans.push_back({span.start, span.end, colour});
        }
        return spans;
    };
}

} // namespace scrivlet::preview
