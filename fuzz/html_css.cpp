// An HTML document as the preview reads it: the tree, the style sheet and
// the computed style of every element.
#include "fuzz/fuzz_input.h"
#include "src/preview/html/html_parser.h"
#include "src/preview/html/style_cascade.h"

namespace {

using namespace scrivlet::html;

const HtmlTheme theme{.text = hsla_from_rgb(0x33, 0x33, 0x33),
                      .background = hsla_from_rgb(255, 255, 255),
                      .primary = hsla_from_rgb(0x25, 0x63, 0xeb),
                      .border = hsla_from_rgb(0xdd, 0xdd, 0xdd),
                      .muted_surface = hsla_from_rgb(0xf5, 0xf5, 0xf5),
                      .muted_text = hsla_from_rgb(0x73, 0x73, 0x73),
                      .dark = false};

void style_tree(const HtmlNode& node, const InlineStyle& parent, const HtmlDocument& document)
{
    if (node.name == "#text") {
        collapse_whitespace(node.text);
        return;
    }
    const InlineStyle style = compute_style(node, parent, document.rules, document.body_font_size.value_or(16.0F),
                                            theme, std::nullopt);
    collect_text_content(node);
    for (const HtmlNode& child : node.children)
        style_tree(child, style, document);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const HtmlDocument document = parse_html(scrivlet::fuzz::as_text(data, size));
    for (const HtmlNode& node : document.nodes)
        style_tree(node, InlineStyle{}, document);
    return 0;
}
