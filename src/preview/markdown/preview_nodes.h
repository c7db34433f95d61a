#pragma once

#include "src/preview/markdown/markdown_nodes.h"
#include "src/preview/markdown/math_render_queue.h"
#include "src/preview/mermaid/render_mermaid_png.h"
#include "src/preview/render_cache.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::preview {

// The payload of the "math_inline" and "math_block" nodes.
struct MathSource {
    std::string source;
    bool display = false;
};

// Mappers of the preview's custom nodes.
std::optional<CustomNode> map_math_inline_node(const MarkdownNode& node);
std::optional<CustomNode> map_math_block_node(const MarkdownNode& node);
std::optional<CustomNode> map_mermaid_code_block(const MarkdownNode& node);

// Renderers. Inline formulas give nothing on failure, so that their TeX
// source stays in the sentence, and show that source while they render;
// display formulas show a placeholder meanwhile.
std::optional<NodeElement> render_math_inline(
    const CustomNode& node, const NodeContext& context, MathRenderQueue& formulas);
NodeElement render_math_block(const CustomNode& node, float preview_font_size, MathRenderQueue& formulas);
// Draws the diagram in the state the cache holds now for its picture at
// `scale`; loads a ready PNG through `images`.
NodeElement render_mermaid_block(const CustomNode& node, bool dark, int scale,
    const std::shared_ptr<PreviewRenderCache>& cache, ImageCache* images, QObject* guard, std::function<void()> wake);

NodeElement render_mermaid_source(const QString& code);
NodeElement mermaid_image_loading(const QColor& colour);
NodeElement mermaid_image_fallback(const QColor& colour);

// The background job of one diagram: draws it at `scale`, leaving the
// writing of its picture to the caller.
tl::expected<DrawnMermaid, std::string> mermaid_render_job(
    std::string_view code, bool dark, int scale, const std::stop_token& stop = {});

} // namespace scrivlet::preview
