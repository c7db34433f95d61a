#pragma once

#include "src/kit/canvas/element.h"
#include "src/markup/html/css_style.h"
#include "src/markup/html/html_node.h"
#include "src/markup/html/style_cascade.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace scrivlet::preview {

using LinkHandler = std::function<void(const std::string& target)>;

// The most elements one render builds: a long manual needs a fraction of
// it, and the elements of a page so built stay within a few hundred MB.
// What comes after is left out with the cut-short note.
inline constexpr std::size_t max_document_elements = 250'000;

// What every element of one render shares.
struct HtmlRenderContext {
    const html::HtmlDocument& document;
    float base_size = 16.0F;
    html::HtmlTheme theme;
    LinkHandler link_handler;
    // A stop request ends the render early; what it built is then dropped.
    std::stop_token stop;
    mutable std::size_t elements_left = max_document_elements;
    // No more elements are built: the budget is spent or a stop was asked.
    bool exhausted() const { return elements_left == 0 || stop.stop_requested(); }
    // Whether the inline text laid out so far on the current line ends in
    // white space (or the line is empty): the next text then drops its
    // leading space, so spaces between inline elements collapse to one.
    mutable bool after_space = true;
    // What the elements built now inherit (the chain of enclosing start
    // tags and the document's settings), hashed: part of every element key.
    mutable std::uint64_t scope = 0;
    html::StyleSheet sheet{document.rules};
};

// The element of one node, its style computed from `parent`.
std::unique_ptr<kit::canvas::Element> render_html_node(const html::HtmlNode& node, const html::InlineStyle& parent,
    const HtmlRenderContext& context, std::optional<std::string> marker = std::nullopt);

// The children of a block: inline runs gathered into wrapping rows, blocks
// on their own.
std::vector<std::unique_ptr<kit::canvas::Element>> render_html_children(
    const html::HtmlNode& node, const html::InlineStyle& style, const HtmlRenderContext& context);

// The whole document as one column; top-level nodes each on their own line.
std::unique_ptr<kit::canvas::Element> render_html_document(const HtmlRenderContext& context);

// The style every top-level node inherits from.
html::InlineStyle initial_style(float base_size, const html::HtmlTheme& theme);

// The style's width, else a "width" attribute that is a plain number.
std::optional<float> attr_width(std::optional<float> style_width, const std::vector<html::Attribute>& attributes);

QColor to_qcolor(const html::HslaColor& colour);

} // namespace scrivlet::preview
