#pragma once

#include "src/markup/markdown/markdown_parser.h"

#include <cmark-gfm.h>

namespace scrivlet::markdown {

// The inline nodes of a parsed Markdown tree, walked the same way for every
// output (the preview on screen, the PDF on paper): the walk decides what a
// node is, the style what it looks like there. Emphasis, strong emphasis,
// links and strikeouts give their children a changed format; every other
// node is a leaf the style writes out. `Style` provides, for its `Format`:
//
//   bool enter(cmark_node*)                 false skips the node (a budget spent)
//   void too_deep(cmark_node*, const Format&)  nested past `max_depth`: as plain text
//   void text(cmark_node*, const Format&)
//   void html(cmark_node*, const Format&)      inline HTML
//   void soft_break(const Format&)
//   void line_break(const Format&)
//   void code(cmark_node*, const Format&)      code spans, formulas among them
//   void image(cmark_node*, const Format&)
//   void footnote_reference(cmark_node*, const Format&)
//   Format emphasis(Format), strong(Format), link(cmark_node*, Format), strikethrough(Format)
//
// A style that keeps these private makes InlineWalk<Style> its friend.
template <typename Style>
class InlineWalk {
public:
    // The children of `parent`, one level below `depth`.
    template <typename Format>
    static void children(cmark_node* parent, const Format& format, int depth, int max_depth, Style& style)
    {
        for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child))
            node(child, format, depth + 1, max_depth, style);
    }

    template <typename Format>
    static void node(cmark_node* node, const Format& format, int depth, int max_depth, Style& style)
    {
        if (!style.enter(node))
            return;
        if (depth > max_depth) {
            style.too_deep(node, format);
            return;
        }
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT: style.text(node, format); return;
        case CMARK_NODE_HTML_INLINE: style.html(node, format); return;
        case CMARK_NODE_SOFTBREAK: style.soft_break(format); return;
        case CMARK_NODE_LINEBREAK: style.line_break(format); return;
        case CMARK_NODE_CODE: style.code(node, format); return;
        case CMARK_NODE_IMAGE: style.image(node, format); return;
        case CMARK_NODE_FOOTNOTE_REFERENCE: style.footnote_reference(node, format); return;
        case CMARK_NODE_EMPH: children(node, style.emphasis(format), depth, max_depth, style); return;
        case CMARK_NODE_STRONG: children(node, style.strong(format), depth, max_depth, style); return;
        case CMARK_NODE_LINK: children(node, style.link(node, format), depth, max_depth, style); return;
        default:
            if (extension_node(node) == ExtensionNode::Strikethrough)
                children(node, style.strikethrough(format), depth, max_depth, style);
            else
                children(node, format, depth, max_depth, style);
            return;
        }
    }
};

} // namespace scrivlet::markdown
