// An HTML document as the preview reads it: the tree, the style sheet and
// the computed style of every element.
#include "fuzz/fuzz_input.h"
#include "src/markup/html/html_parser.h"
#include "src/markup/html/style_cascade.h"
#include "tests/markup/html/test_theme.h"

namespace {

using namespace scrivlet::html;

const HtmlTheme& theme = test::light_theme;

// Goes depth first, because a child's style is computed from the finished style of its parent.
void style_tree(const HtmlNode& node, const InlineStyle& parent, const HtmlDocument& document, const StyleSheet& sheet)
{
    // Text nodes get no style of their own, only the whitespace pass, and their children are not
    // visited.
    if (node.name == "#text") {
        collapse_whitespace(node.text);
        return;
    }
    const InlineStyle style =
        compute_style(node, parent, sheet, document.body_font_size.value_or(16.0F), theme, std::nullopt);
    // The result is dropped: the call is here just to be run on the input.
    collect_text_content(node);
    for (const HtmlNode& child : node.children)
        style_tree(child, style, document, sheet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const HtmlDocument document = parse_html(scrivlet::fuzz::as_text(data, size));
    const StyleSheet sheet(document.rules);
    // Top-level nodes have no parent element, so they start from a default style.
    for (const HtmlNode& node : document.nodes)
        style_tree(node, InlineStyle{}, document, sheet);
    return 0;
}
