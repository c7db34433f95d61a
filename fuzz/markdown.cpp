// A Markdown text as the preview reads it: front matter, the tree with the
// source range of every node, math and Mermaid blocks, task items.
#include "fuzz/fuzz_input.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/markdown_tree.h"
#include "src/markup/markdown/math_syntax.h"

#include <cmark-gfm.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace scrivlet;
    const auto text = fuzz::as_text(data, size);
    const auto tree = markdown::MarkdownTree::parse(text);
    // The iterator walks nodes that belong to `tree`, so `tree` has to outlive it.
    cmark_iter* iter = cmark_iter_new(tree.root());
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        // cmark reports a node with children twice, on entry and on exit; taking entries alone
        // handles each node once.
        if (event != CMARK_EVENT_ENTER)
            continue;
        cmark_node* node = cmark_iter_get_node(iter);
        tree.range_of(node);
        markdown::math_kind(node);
        // The source is asked for just where is_math has accepted the node.
        if (markdown::is_math(node))
            markdown::math_source(node);
        markdown::extension_node(node);
        markdown::is_checked_task(node);
        if (cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK && markdown::is_fenced(node)) {
            // The info string may be null, which is passed on as an empty one.
            const char* info = cmark_node_get_fence_info(node);
            markdown::fence_language(info ? info : "");
        }
    }
    // Freed by hand, so an early return added to the loop would leak it.
    cmark_iter_free(iter);
    markdown::find_mermaid_sources(text);
    markdown::MarkdownTree::parse_plain(text);
    return 0;
}
