#pragma once

#include "src/preview/markdown/markdown_nodes.h"
#include "src/preview/render_cache.h"

#include <memory>
#include <stop_token>
#include <string>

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
// source stays in the sentence.
std::optional<NodeElement> render_math_inline(
    const CustomNode& node, const NodeContext& context, const std::shared_ptr<PreviewRenderCache>& cache);
NodeElement render_math_block(
    const CustomNode& node, float preview_font_size, const std::shared_ptr<PreviewRenderCache>& cache);
// Draws the diagram in the state the cache holds now; loads a ready PNG
// through `images`.
NodeElement render_mermaid_block(const CustomNode& node, bool dark, const std::shared_ptr<PreviewRenderCache>& cache,
    ImageCache* images, QObject* guard, std::function<void()> wake);

NodeElement render_mermaid_source(const QString& code);
NodeElement mermaid_image_loading(const QColor& colour);
NodeElement mermaid_image_fallback(const QColor& colour);

// The background job of one diagram.
tl::expected<MermaidPng, std::string> mermaid_render_job(std::string code, bool dark, const std::stop_token& stop = {});

} // namespace scrivlet::preview
