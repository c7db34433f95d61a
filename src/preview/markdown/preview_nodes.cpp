/*
 * Turns the formula and Mermaid nodes of the parsed Markdown into custom nodes, and those into
 * elements the preview lays out. A mapper packs a node's source into a typed payload beside a
 * plain-text fallback; the matching renderer takes the payload back out with any_cast, so both
 * must name exactly the same type. Formulas are asked for from the render queue, while the diagram
 * renderer only looks up what the cache holds and starts no drawing itself. Each renderer shows
 * the state it finds at that moment, so a pending one has to be rendered again to show its
 * picture.
 */
#include "src/preview/markdown/preview_nodes.h"

#include "libs/mermaid/theme.h"
#include "src/kit/theme_registry.h"
#include "src/markup/markdown/markdown_tree.h"
#include "src/preview/mermaid/mermaid_cache_key.h"
#include "src/preview/mermaid/render_mermaid_png.h"

#include <cmath>

namespace scrivlet::preview {
namespace {

using kit::theme_colour;

// The kit's lengths are in rem of 16 px.
constexpr qreal rem = 16;
// These limits are in diagram pixels, the unit of the size stored with a PNG, and not in the
// device pixels its scale adds.
constexpr qreal max_diagram_width = 880;
constexpr qreal max_diagram_height = 600;
// A diagram shrinks to the column only while its labels stay this tall;
// beyond that it keeps its size and the pane scrolls sideways.
constexpr qreal min_diagram_label_pixels = 12;

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

BoxStyle message_box_style(const QColor& text)
{
    BoxStyle style;
    style.text = text;
    style.radius = 0.375 * rem;
    style.font_size = 0.875 * rem;
    return style;
}

NodeElement math_error_box(const QString& message)
{
    QColor background = theme_colour("danger");
    // Multiplies the theme colour's own alpha instead of replacing it: an opaque colour ends at
    // 0.08, a half-transparent one at 0.04.
    background.setAlphaF(background.alphaF() * 0.08F);
    BoxStyle style = message_box_style(theme_colour("danger"));
    style.background = background;
    style.padding_x = 0.75 * rem;
    style.padding_y = 0.5 * rem;
    return text_box(QStringLiteral("公式渲染失败：") + message, style);
}

// The code box is measured on every layout pass; the code of a diagram too
// large to draw would take that long each time, so only its start is shown.
QString shown_code(const QString& code)
{
    constexpr int most_lines = 200;
    constexpr qsizetype most_characters = 16000;
    qsizetype end = -1;
    for (int line = 0; line < most_lines && end < most_characters; ++line) {
        end = code.indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0) {
            end = code.size();
            break;
        }
    }
    // The last line found may run far past the character limit, hence the second cut. The return
    // that follows also guarantees that `end` is a valid index for the count of hidden lines.
    end = std::min(end, most_characters);
    if (end >= code.size())
        return code;
    // Each line left out starts after one of the rest's line breaks; a cut
    // inside a line leaves out that line's end as well.
    const auto hidden = QStringView(code).mid(end).count(QLatin1Char('\n')) + (code[end] == QLatin1Char('\n') ? 0 : 1);
    // With 250 short lines the cut is on the 200th break, the rest holds 50 breaks and 50 lines
    // are reported. A single line of 20000 characters is cut at 16000, the rest holds no break,
    // and the added 1 reports that line.
    return code.left(end) + QStringLiteral("\n…（以下 %1 行未显示）").arg(hidden);
}

// A formula's source stands in its place while it renders, cut short so
// that a huge one does not make a line of its own width.
QString shown_while_rendering(const QString& source)
{
    // Counted in QChars, without the ellipsis, so a shortened source is 121 long.
    constexpr qsizetype longest = 120;
    if (source.size() <= longest)
        return source;
    return source.left(longest) + QStringLiteral("…");
}

NodeElement math_pending_box()
{
    BoxStyle style = message_box_style(theme_colour("muted.foreground"));
    style.background = theme_colour("muted.background");
    style.padding_x = 0.75 * rem;
    style.padding_y = 0.5 * rem;
    return text_box(QStringLiteral("公式渲染中…"), style);
}

} // namespace

// Declines other node kinds with nullopt. The payload owns a copy of the source, and the fallback
// is the text render_math_inline shows until the picture is ready.
std::optional<CustomNode> map_math_inline_node(const MarkdownNode& node)
{
    if (node.kind != MarkdownNode::Kind::InlineMath)
        return std::nullopt;
    return CustomNode{QStringLiteral("math_inline"), MathSource{std::string(node.text), false}, qstring(node.text), {}};
}

std::optional<CustomNode> map_math_block_node(const MarkdownNode& node)
{
    if (node.kind != MarkdownNode::Kind::DisplayMath)
        return std::nullopt;
    return CustomNode{QStringLiteral("math_block"), MathSource{std::string(node.text), true}, qstring(node.text), {}};
}

// Takes only fenced blocks whose language word names Mermaid; an indented block is declined. The
// text is held by a shared pointer, so copying the payload does not copy the diagram's source.
std::optional<CustomNode> map_mermaid_code_block(const MarkdownNode& node)
{
    if (node.kind != MarkdownNode::Kind::CodeBlock || !node.fenced || !markdown::is_mermaid_language(node.language))
        return std::nullopt;
    const auto code = std::make_shared<const std::string>(node.text);
    const QString fallback = QStringLiteral("```mermaid\n") + qstring(node.text) + QStringLiteral("\n```");
    return CustomNode{QStringLiteral("mermaid"), code, fallback, QStringLiteral("Mermaid 图表")};
}

// The result has two layers: an empty one means the formula is still rendering, a filled one
// holding an error means it failed. They must be tested in this order, because the second test
// dereferences the first.
std::optional<NodeElement> render_math_inline(
    const CustomNode& node, const NodeContext& context, MathRenderQueue& formulas)
{
    const auto* math = std::any_cast<MathSource>(&node.payload);
    if (!math)
        return std::nullopt;
    const auto result = formulas.find_or_queue(math->source, math->display, static_cast<float>(context.font_size));
    if (!result)
        return inline_text_element(shown_while_rendering(node.fallback), context.text_colour, context.font_size);
    if (!*result)
        return std::nullopt;
    // picture_of gets the same source, display flag and font size as the look-up above, so the
    // picture belongs to the size given here. The baseline is measured down from the picture's top
    // and lets the formula sit on the line of text around it.
    return picture_element(formulas.picture_of(math->source, math->display, static_cast<float>(context.font_size)),
        QSizeF((*result)->width, (*result)->height), (*result)->baseline);
}

// Unlike the inline renderer this one has an element for every outcome: a pending box, the
// picture, or a box with the error text. A payload of another type gives an empty column.
NodeElement render_math_block(const CustomNode& node, float preview_font_size, MathRenderQueue& formulas)
{
    const auto* math = std::any_cast<MathSource>(&node.payload);
    if (!math)
        return column_element({}, 0, 0.5 * rem);
    // Display formulas are set a tenth larger than the text, 17.6 px for a 16 px preview. Both
    // queue calls below have to use this size and not the preview's.
    const float font_size = 1.1F * preview_font_size;
    const auto result = formulas.find_or_queue(math->source, math->display, font_size);
    if (!result)
        return column_element({math_pending_box()}, 0, 0.5 * rem);
    // No baseline is passed, as a display formula stands by itself and has no line of text to
    // align with.
    NodeElement child = *result ? picture_element(formulas.picture_of(math->source, math->display, font_size),
                            QSizeF((*result)->width, (*result)->height), std::nullopt)
                                : math_error_box(QString::fromStdString(result->error()));
    return column_element({std::move(child)}, 0, 0.5 * rem);
}

NodeElement render_mermaid_source(const QString& code)
{
    BoxStyle style = message_box_style(theme_colour("foreground"));
    style.background = theme_colour("muted.background");
    style.padding_x = 0.75 * rem;
    style.padding_y = 0.75 * rem;
    style.font_family = QStringLiteral("Consolas");
    // One closing line break is dropped before the lines are counted. Otherwise 250 lines ending
    // in a break would be reported as 51 hidden instead of 50.
    QString shown = code;
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    return text_box(shown_code(shown), style);
}

NodeElement mermaid_image_loading(const QColor& colour)
{
    return text_element(QStringLiteral("图表加载中…"), colour, 0.875 * rem);
}

NodeElement mermaid_image_fallback(const QColor& colour)
{
    return text_element(QStringLiteral("图表图片加载失败"), colour, 0.875 * rem);
}

// A diagram without a known state shows its source, a pending one a notice, a failed one the error
// above its source, and a finished one its PNG. `wake` is moved into the image request, so it must
// not be used after that.
NodeElement render_mermaid_block(const CustomNode& node, bool dark, int scale,
    const std::shared_ptr<PreviewRenderCache>& cache, ImageCache* images, QObject* guard, std::function<void()> wake)
{
    const auto* code = std::any_cast<std::shared_ptr<const std::string>>(&node.payload);
    if (!code || !*code)
        return column_element({}, 0, 0);
    const QString source = QString::fromStdString(**code);
    // Copy what the state says and let go of the lock before drawing.
    std::optional<MermaidRenderState> state;
    // Without a cache, or when its lock cannot be had, `state` stays empty and the diagram is
    // shown as source, just like one that has no entry yet.
    if (auto guard_lock = cache ? cache->lock() : std::nullopt) {
        // The entry is found only if it was stored for the same theme and scale. Trailing line
        // breaks do not matter, since mermaid_cache_key removes them.
        const auto found = guard_lock->mermaid().find(mermaid_cache_key(**code, dark, scale));
        if (found != guard_lock->mermaid().end())
            state = found->second;
    }

    std::vector<NodeElement> children;
    if (!state) {
        children.push_back(render_mermaid_source(source));
    } else if (std::holds_alternative<MermaidPending>(*state)) {
        BoxStyle style = message_box_style(theme_colour("muted.foreground"));
        style.border = theme_colour("border");
        style.background = theme_colour("muted.background");
        style.padding_x = rem;
        style.padding_y = 1.5 * rem;
        children.push_back(text_box(QStringLiteral("Mermaid 图表渲染中…"), style));
    } else if (const auto* failed = std::get_if<MermaidFailed>(&*state)) {
        BoxStyle style = message_box_style(theme_colour("danger"));
        style.border = theme_colour("danger");
        style.padding_x = rem;
        style.padding_y = 0.75 * rem;
        children.push_back(
            text_box(QStringLiteral("Mermaid 渲染失败：") + QString::fromStdString(failed->error), style));
        children.push_back(render_mermaid_source(source));
    } else {
        const auto& png = std::get<MermaidPng>(*state);
        const ImageResource resource{ImageResource::Kind::Path, png.path.string()};
        // An empty result means the image is still loading, an error that it failed. Without an
        // image cache an error is made up here, so that the block reports a failure and not a load
        // that would never finish.
        const auto image = images ? images->load(resource, guard, std::move(wake))
                                  : std::optional<ImageResult>(tl::make_unexpected(QString()));
        if (!image) {
            children.push_back(mermaid_image_loading(theme_colour("muted.foreground")));
        } else if (!*image) {
            children.push_back(mermaid_image_fallback(theme_colour("danger")));
        } else {
            // Width and height are capped separately, so 1200 by 300 becomes 880 by 300; `natural`
            // carries the true proportions along. A size that is not finite falls back to the
            // limit and gives no natural size.
            const qreal width =
                std::isfinite(png.width) ? std::min<qreal>(png.width, max_diagram_width) : max_diagram_width;
            const qreal height =
                std::isfinite(png.height) ? std::min<qreal>(png.height, max_diagram_height) : max_diagram_height;
            // The narrowest width at which labels keep their least height. With a theme font of 16
            // px the ratio is 12 / 16 = 0.75, and a diagram 1200 wide may shrink to 900. The ratio
            // stops at 1, so a smaller font never asks for more than the natural width.
            const qreal label_pixels = (dark ? mermaid::dark_theme() : mermaid::light_theme()).font_size;
            const qreal legible = std::min<qreal>(1, min_diagram_label_pixels / label_pixels);
            const qreal min_width = std::isfinite(png.width) ? png.width * legible : 0;
            const std::optional<QSizeF> natural = std::isfinite(png.width) && std::isfinite(png.height)
                ? std::optional<QSizeF>(QSizeF(png.width, png.height))
                : std::nullopt;
            children.push_back(image_element(**image, QSizeF(width, height), 0.375 * rem, min_width, natural));
        }
    }
    return column_element(std::move(children), 0.5 * rem, 0.75 * rem);
}

// Waiting for a render turn and the check for a stop request both happen inside draw_mermaid_png,
// so this call can block.
tl::expected<DrawnMermaid, std::string> mermaid_render_job(
    std::string_view code, bool dark, int scale, const std::stop_token& stop)
{
    return draw_mermaid_png(code, dark, scale, stop);
}

} // namespace scrivlet::preview
