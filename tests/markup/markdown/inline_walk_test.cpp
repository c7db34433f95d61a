/*
 * Checks which leaves InlineWalk reports and with which marks around them. RecordingStyle uses a
 * string as its format: a mark returns a longer copy for the nodes inside it, so the format of the
 * nodes after it is unchanged. The two tests cover each kind of node, then the depth limit and the
 * budget.
 */
#include "src/markup/markdown/inline_walk.h"

#include "src/markup/markdown/markdown_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scrivlet::markdown;

namespace {

// Writes each leaf as "kind:text{format}", the format being the marks of
// the enclosing emphasis, strong emphasis, links and strikeouts.
class RecordingStyle {
public:
    explicit RecordingStyle(int budget = 1000) : budget_(budget) {}

    std::vector<std::string> leaves;

private:
    friend class InlineWalk<RecordingStyle>;
    using Format = std::string;

    // Containers cost budget as well as leaves.
    bool enter(cmark_node*) { return budget_-- > 0; }
    void too_deep(cmark_node*, const Format& format) { leaves.push_back("deep{" + format + "}"); }
    void text(cmark_node* node, const Format& format) { leaf("text", node, format); }
    void html(cmark_node* node, const Format& format) { leaf("html", node, format); }
    void soft_break(const Format& format) { leaves.push_back("soft{" + format + "}"); }
    void line_break(const Format& format) { leaves.push_back("hard{" + format + "}"); }
    void code(cmark_node* node, const Format& format) { leaf("code", node, format); }
    void image(cmark_node* node, const Format& format) { leaf("image", node, format); }
    void footnote_reference(cmark_node* node, const Format& format) { leaf("note", node, format); }
    static Format emphasis(const Format& format) { return format + "e"; }
    static Format strong(const Format& format) { return format + "s"; }
    static Format link(cmark_node* node, const Format& format)
    {
        return format + "l(" + cmark_node_get_url(node) + ")";
    }
    static Format strikethrough(const Format& format) { return format + "x"; }

    void leaf(const char* kind, cmark_node* node, const Format& format)
    {
        // An image node has no literal, and a std::string cannot be built from null, so it is
        // written as "image:{}".
        const char* literal = cmark_node_get_literal(node);
        leaves.push_back(std::string(kind) + ":" + (literal ? literal : "") + "{" + format + "}");
    }

    int budget_;
};

std::vector<std::string> walk(const std::string& text, int max_depth = 32, int budget = 1000)
{
    const DocumentNode document = parse_markdown(text);
    RecordingStyle style(budget);
    // Only the first block is walked, so the text must begin with the paragraph under test.
    InlineWalk<RecordingStyle>::children(cmark_node_first_child(document.get()), std::string(), 0, max_depth, style);
    return style.leaves;
}

} // namespace

TEST(InlineWalkTest, EachNodeReachesItsStyleWithTheMarksAroundIt)
{
    // Marks are listed from the outermost in: the link inside strong emphasis gives "sl(u)". The
    // alt text is not reported.
    const std::vector<std::string> expected{"text:a {}", "text:b{e}", "text: {}", "text:c{sl(u)}", "text: {}",
        "text:d{x}", "text: {}", "code:e{}", "text: {}", "image:{}", "text: {}", "html:<i>{}", "soft{}", "text:f{}",
        "hard{}", "text:g{}"};
    EXPECT_EQ(walk("a *b* **[c](u)** ~~d~~ `e` ![alt](p) <i>\nf  \ng\n"), expected);
}

TEST(InlineWalkTest, DeepNestingAndASpentBudgetStopTheWalk)
{
    // The strong node sits at depth 1 and its child at depth 2, the limit, so "deep" already
    // carries both marks.
    EXPECT_EQ(walk("*a **b***\n", 2), (std::vector<std::string>{"text:a {e}", "deep{es}"}));
    // The budget of 2 goes to "a " and the emphasis node, so "b" is refused.
    EXPECT_EQ(walk("a *b* c\n", 32, 2), (std::vector<std::string>{"text:a {}"}));
}
