#include "src/markup/markdown/markdown_tree.h"

#include "src/markup/markdown/markdown_blocks.h"
#include "src/markup/markdown/markdown_parser.h"

#include <gtest/gtest.h>

#include <memory>

using namespace scrivlet::markdown;

namespace {

// The kinds of math nodes in a text, in order.
std::vector<std::pair<MathKind, std::string>> math_nodes(std::string_view text)
{
    const MarkdownTree tree = MarkdownTree::parse(text);
    std::vector<std::pair<MathKind, std::string>> found;
    cmark_iter* iter = cmark_iter_new(tree.root());
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && math_kind(node) != MathKind::None)
            found.emplace_back(math_kind(node), cmark_node_get_literal(node));
    }
    cmark_iter_free(iter);
    return found;
}

} // namespace

TEST(FrontMatterTest, NeedsAnOpeningAndAClosingFence)
{
    struct Case {
        const char* text;
        bool found;
        const char* inner;
        std::uint64_t end;
    };
    const Case cases[] = {
        {"---\ntitle: A\n---\nbody\n", true, "title: A\n", 17},
        {"---  \na: 1\n...\n", true, "a: 1\n", 15},
        {"---\n---\n", false, "", 0},
        {"---\n\n# comment\n---\n", false, "", 0},
        {"---\ntitle: A\n", false, "", 0},
        {"text\n---\na\n---\n", false, "", 0},
        {"----\na\n---\n", false, "", 0},
        // Between the fences a mapping, after blank and comment lines;
        // anything else is a rule and a setext heading.
        {"---\n# 站点\n\n标题: 中文\n---\n", true, "# 站点\n\n标题: 中文\n", 33},
        {"---\n\"quoted key\": 1\nlist:\n  - a\n---\n", true, "\"quoted key\": 1\nlist:\n  - a\n", 36},
        {"---\nFoo\n---\nBar\n", false, "", 0},
        {"---\n# only a heading\n---\n", false, "", 0},
        {"---\n- item: 1\n---\n", false, "", 0},
        {"---\n  indented: 1\n---\n", false, "", 0},
        {"---\nkey:value\n---\n", false, "", 0},
        {"---\nhttp://a.b/c\n---\n", false, "", 0},
        // Files with CRLF line ends: a key whose value follows on later lines.
        {"---\r\ntags:\r\n  - a\r\n---\r\n", true, "tags:\r\n  - a\r\n", 24},
        {"---\r\ntitle: A\r\n...\r\n", true, "title: A\r\n", 20},
    };
    for (const Case& c : cases) {
        const auto front = find_front_matter(c.text);
        ASSERT_EQ(front.has_value(), c.found) << c.text;
        if (!front)
            continue;
        EXPECT_EQ(front->text, c.inner) << c.text;
        EXPECT_EQ(front->end, c.end) << c.text;
    }
}

TEST(MarkdownTreeTest, FrontMatterKeepsLaterOffsetsAndIsNoHeading)
{
    const std::string text = "---\ntitle: A\n---\n# Heading\n";
    const MarkdownTree tree = MarkdownTree::parse(text);
    cmark_node* first = cmark_node_first_child(tree.root());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cmark_node_get_type(first), CMARK_NODE_HEADING);
    EXPECT_EQ(cmark_node_get_heading_level(first), 1);
    const auto range = tree.range_of(first);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, text.find("# Heading"));
    EXPECT_EQ(range->second, text.size() - 1);
}

TEST(MarkdownTreeTest, DollarSignsMakeMathOnlyWhereTheyEnclose)
{
    using Found = std::vector<std::pair<MathKind, std::string>>;
    EXPECT_EQ(math_nodes("a $x^2$ b"), (Found{{MathKind::Inline, "x^2"}}));
    EXPECT_EQ(math_nodes("$$\n\\frac{1}{2}\n$$"), (Found{{MathKind::Display, "\n\\frac{1}{2}\n"}}));
    EXPECT_EQ(math_nodes("$a\\$b$"), (Found{{MathKind::Inline, "a\\$b"}}));
    EXPECT_EQ(math_nodes("$\\$x$ and $\\\\$"), (Found{{MathKind::Inline, "\\$x"}, {MathKind::Inline, "\\\\"}}));
    EXPECT_EQ(math_nodes("costs $5 and $6"), Found{});
    EXPECT_EQ(math_nodes("$ x$ and $x $"), Found{});
    EXPECT_EQ(math_nodes("\\$x$"), Found{});
    EXPECT_EQ(math_nodes("`$x$`"), Found{});
    EXPECT_EQ(math_nodes("unclosed $x"), Found{});
}

TEST(MarkdownTreeTest, GfmExtensionsAreOn)
{
    const MarkdownTree tree = MarkdownTree::parse("| a | b |\n|---|--:|\n| 1 | 2 |\n\n- [x] done\n\n~~gone~~\n");
    std::vector<std::string> types;
    for (cmark_node* node = cmark_node_first_child(tree.root()); node; node = cmark_node_next(node))
        types.emplace_back(cmark_node_get_type_string(node));
    EXPECT_EQ(types, (std::vector<std::string>{"table", "list", "paragraph"}));
    cmark_node* item = cmark_node_first_child(cmark_node_next(cmark_node_first_child(tree.root())));
    EXPECT_STREQ(cmark_node_get_type_string(item), "tasklist");
}

TEST(MermaidSourcesTest, FindsFencesNamedMermaidInAnyCase)
{
    const std::string text = "```Mermaid\ngraph TD\n```\n"
                             "```MERMAID title\nA-->B\n```\n"
                             "```mermaid-js\nno\n```\n"
                             "```{mermaid}\nno\n```\n"
                             "    graph TD\n    indented\n\n"
                             "> ```mermaid\n> quoted\n> ```\n\n"
                             "- ```mermaid\n  listed\n  ```\n";
    EXPECT_EQ(find_mermaid_sources(text), (std::vector<std::string>{"graph TD\n", "A-->B\n", "quoted\n", "listed\n"}));
}

TEST(MermaidSourcesTest, AnUnclosedFenceRunsToTheEndOfItsBlock)
{
    EXPECT_EQ(find_mermaid_sources("```mermaid\nA-->B\nB-->C"), (std::vector<std::string>{"A-->B\nB-->C\n"}));
}

TEST(MermaidSourcesTest, LanguageWordMatchesOnlyAtFullLength)
{
    EXPECT_TRUE(is_mermaid_language("mErMaId"));
    EXPECT_FALSE(is_mermaid_language("mermaids"));
    EXPECT_FALSE(is_mermaid_language("merm"));
    EXPECT_EQ(fence_language("  mermaid  title"), "mermaid");
    EXPECT_EQ(fence_language(""), "");
}

namespace {

// Every node of a tree with what it shows: kind, text and source range.
std::vector<std::string> node_lines(const MarkdownTree& tree)
{
    std::vector<std::string> lines;
    cmark_iter* iter = cmark_iter_new(tree.root());
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER)
            continue;
        const char* literal = cmark_node_get_literal(node);
        const auto range = tree.range_of(node).value_or(std::pair<std::uint64_t, std::uint64_t>{});
        lines.push_back(std::string(cmark_node_get_type_string(node)) + " " + (literal ? literal : "") + " "
            + std::to_string(range.first) + "-" + std::to_string(range.second));
    }
    cmark_iter_free(iter);
    return lines;
}

} // namespace

// A tree whose nodes live in an arena is the tree the allocator would give,
// for every kind of node, long text in one node included.
TEST(MarkdownTreeTest, AnArenaTreeEqualsTheUsualOne)
{
    std::string long_paragraph;
    for (int i = 0; i < 20000; ++i)
        long_paragraph += "word" + std::to_string(i) + (i % 7 == 0 ? " *em* " : " ");
    const std::string text = "---\ntitle: A\n---\n# Heading $x^2$\n\n| a | b |\n|---|---|\n| 1 | ~~2~~ |\n\n"
                             "- [x] done\n- [ ] open\n\n> quote with $$y$$ and `code`[^1]\n\n"
                             "```mermaid\ngraph TD\n```\n\n[^1]: the note\n\n[link]: https://example.com\n\n"
        + long_paragraph + "\n";
    EXPECT_EQ(node_lines(MarkdownTree::parse(text, std::make_shared<scrivlet::markdown::ParseArena>())),
        node_lines(MarkdownTree::parse(text)));
    EXPECT_EQ(node_lines(MarkdownTree::parse_plain(text, std::make_shared<scrivlet::markdown::ParseArena>())),
        node_lines(MarkdownTree::parse_plain(text)));
    EXPECT_EQ(find_mermaid_sources(text), std::vector<std::string>{"graph TD\n"});
}

// What the view parses again on the UI thread for one block stays bounded,
// however large the block: its start is parsed, and its neighbours are
// parsed without it.
TEST(MarkdownRunTest, AHugeBlockIsParsedAgainOnlyFromItsStart)
{
    std::string table = "| a | b |\n|---|---|\n";
    for (int i = 0; table.size() < 300'000; ++i)
        table += "| " + std::to_string(i) + " | 数据 |\n";
    std::string line;
    while (line.size() < 300'000)
        line += "word **strong** `code` ";
    for (const std::string& huge : {table, line + "\n", "```\n" + table + "```\n"}) {
        const auto text = std::make_shared<const std::string>("# Title\n\n" + huge + "\nafter\n");
        const MarkdownModel model = build_markdown_model(text);
        ASSERT_EQ(model.blocks.size(), 3U);
        EXPECT_EQ(markdown_run_around(model.blocks, 0, 32 * 1024), (std::pair<std::size_t, std::size_t>{0, 1}));
        EXPECT_EQ(markdown_run_around(model.blocks, 2, 32 * 1024), (std::pair<std::size_t, std::size_t>{2, 3}));
        ASSERT_EQ(markdown_run_around(model.blocks, 1, 32 * 1024), (std::pair<std::size_t, std::size_t>{1, 2}));
        const MarkdownRun run = parse_markdown_run(*text, model.blocks, *model.loans, 1, 2);
        EXPECT_TRUE(run.cut);
        EXPECT_LE(run.tree->source().size(), max_parsed_block_bytes + model.loans->definitions.size());
        ASSERT_NE(run.nodes[0], nullptr) << huge.substr(0, 20);
        EXPECT_EQ(cmark_node_get_type(run.nodes[0]), model.blocks[1].type) << "the same kind of block";
    }
}

// A table is parsed again only as far as the view shows it: its header and
// `max_table_rows` rows, the last of which tells the view to say the rest
// is left out. Short rows reach that long before the byte limit.
TEST(MarkdownRunTest, ALongTableIsParsedAgainOnlyAsFarAsItIsShown)
{
    struct Case {
        int body_rows;
        bool cut;
    };
    for (const Case& c : {Case{max_table_rows - 1, false}, Case{max_table_rows, false}, Case{max_table_rows + 1, true},
             Case{5000, true}, Case{40000, true}}) {
        std::string table = "| a | b |\n|---|---|\n";
        for (int i = 0; i < c.body_rows; ++i)
            table += "| " + std::to_string(i) + " | 数 |\n";
        const std::string text = "# Title\n\n" + table + "\nafter\n";
        const MarkdownModel model = build_markdown_model(std::make_shared<const std::string>(text));
        ASSERT_EQ(model.blocks.size(), 3U);
        ASSERT_TRUE(model.blocks[1].table);
        const auto [first, end] = markdown_run_around(model.blocks, 1, 16 * 1024);
        EXPECT_EQ(first == 1 && end == 2, c.cut) << c.body_rows << " rows: a table cut short stands alone";
        const MarkdownRun run = parse_markdown_run(text, model.blocks, *model.loans, first, end);
        EXPECT_EQ(run.cut, c.cut) << c.body_rows;
        cmark_node* node = run.nodes[1 - first];
        ASSERT_NE(node, nullptr) << c.body_rows;
        int rows = 0;
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row))
            ++rows;
        EXPECT_EQ(rows, 1 + std::min(c.body_rows, max_table_rows)) << "the header and the rows shown, and one more";
        const std::string last_row = "| " + std::to_string(std::min(c.body_rows, max_table_rows) - 1) + " | 数 |";
        const auto range = run.tree->range_of(cmark_node_last_child(node));
        ASSERT_TRUE(range);
        EXPECT_EQ(text.substr(range->first, range->second - range->first), last_row) << c.body_rows;
    }
}

// A line of megabytes that mixes links and emphasis (a minified file, a
// log) is split into the same blocks as any text, in one pass: the
// library's inline parse of it whole would take it many minutes, far past
// the test runner's limit.
TEST(MarkdownRunTest, AHugeLineOfLinksAndEmphasisKeepsTheBlocksAroundIt)
{
    std::string line;
    while (line.size() < 2 * 1024 * 1024)
        line += "**bold** [link](https://example.com/a) _em_ `c` $x$ ~~s~~ ";
    const std::string rule(64 * 1024, '*');
    const std::string text = "# Title\n\n" + line + "\n\n" + rule + "\n\n```mermaid\ngraph TD\n```\n";
    const MarkdownModel model = build_markdown_model(std::make_shared<const std::string>(text));
    ASSERT_EQ(model.blocks.size(), 4U);
    EXPECT_EQ(model.blocks[1].type, CMARK_NODE_PARAGRAPH);
    EXPECT_EQ(model.blocks[1].start, 9U);
    EXPECT_EQ(model.blocks[1].end, 9 + line.size());
    EXPECT_EQ(model.blocks[2].type, CMARK_NODE_THEMATIC_BREAK) << "a long rule stays a rule";
    EXPECT_EQ(model.blocks[3].type, CMARK_NODE_CODE_BLOCK);
    EXPECT_EQ(model.mermaid_sources, std::vector<std::string>{"graph TD\n"});

    const MarkdownRun run = parse_markdown_run(text, model.blocks, *model.loans, 1, 2);
    EXPECT_TRUE(run.cut);
    ASSERT_NE(run.nodes[0], nullptr);
    EXPECT_EQ(cmark_node_get_type(cmark_node_first_child(run.nodes[0])), CMARK_NODE_STRONG)
        << "its start keeps its markup";
}

namespace {

// Every block of a tree, with its kind and lines; code keeps its text.
std::vector<std::string> block_lines(const MarkdownTree& tree)
{
    std::vector<std::string> lines;
    cmark_iter* iter = cmark_iter_new(tree.root());
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        const int type = cmark_node_get_type(node);
        if (event != CMARK_EVENT_ENTER || (type & CMARK_NODE_TYPE_MASK) != CMARK_NODE_TYPE_BLOCK)
            continue;
        const char* code = type == CMARK_NODE_CODE_BLOCK ? cmark_node_get_literal(node) : nullptr;
        lines.push_back(std::string(cmark_node_get_type_string(node)) + " "
            + std::to_string(cmark_node_get_start_line(node)) + "-" + std::to_string(cmark_node_get_end_line(node))
            + " " + (code ? code : ""));
    }
    cmark_iter_free(iter);
    return lines;
}

} // namespace

// Reading inlines as plain past a paragraph's start moves no block, and
// code keeps its text, in every shape a line may start a block in.
TEST(MarkdownTreeTest, InlinesReadAsPlainLeaveEveryBlockInPlace)
{
    const char* texts[] = {
        "some text _a_ [b](c)\n# heading *x* `y`\nmore text _a_ [b](c)\n",
        "some text _a_ [b](c)\n- item *a*\n- item [b](c)\n> quote `x` *y*\n",
        "some text _a_ [b](c)\n* * *\nmore *x*\n_ _ _\n",
        "some text _a_ [b](c)\n```\nx*y [z] `w`\n```\nafter *x*\n~~~ info_x\n_code_ [z]\n~~~\n",
        "some text _a_ [b](c)\n1. one *two* three\n2) `x`\n   ```\n   a*b [c]\n   ```\n",
        "| a | b |\n|---|---|\n| *x* | [y](z) |\n| `u` | ~~v~~ |\n",
        "heading text *a*\n===\nsome text _a_ [b](c)\n---\n",
        "some text\n\n[ref]: /url *t*\n\n[x][ref] and _more_ text\n",
        "some text _a_ [b](c)\n    ```\n    code *x*\nlazy _y_ [z]\n",
        "> some text _a_ [b](c)\n> ```\n> q*u [o]\n> ```\n> after *x*\n",
    };
    for (const char* text : texts) {
        const std::string plain = scrivlet::markdown::without_inlines_past(text, 8);
        ASSERT_FALSE(plain.empty()) << text;
        EXPECT_NE(plain, text);
        EXPECT_EQ(block_lines(MarkdownTree::parse(plain)), block_lines(MarkdownTree::parse(text))) << text;
    }
}

// A paragraph of megabytes in short lines is split into the same blocks
// as any text, in one pass, and the source of a diagram right after it
// stays whole: the library's inline parse of the paragraph whole would
// take it hours, far past the test runner's limit.
TEST(MarkdownRunTest, AParagraphOfMegabytesInShortLinesKeepsTheBlocksAroundIt)
{
    std::string paragraph;
    while (paragraph.size() < 2 * 1024 * 1024)
        paragraph += "**bold** [link](https://example.com/a) _em_ `c` $x$ ~~s~~\n";
    const std::string diagram = "graph TD\n  A --> B[x]\n";
    const std::string text = "# Title\n\n" + paragraph + "```mermaid\n" + diagram + "```\n";
    const MarkdownModel model = build_markdown_model(std::make_shared<const std::string>(text));
    ASSERT_EQ(model.blocks.size(), 3U);
    EXPECT_EQ(model.blocks[1].type, CMARK_NODE_PARAGRAPH);
    EXPECT_EQ(model.blocks[1].start, 9U);
    EXPECT_EQ(model.blocks[2].type, CMARK_NODE_CODE_BLOCK);
    EXPECT_EQ(model.mermaid_sources, std::vector<std::string>{diagram});
}

namespace {

std::vector<std::string> link_urls(cmark_node* root)
{
    std::vector<std::string> urls;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_LINK)
            urls.emplace_back(cmark_node_get_url(node));
    }
    cmark_iter_free(iter);
    return urls;
}

} // namespace

// A block parsed again borrows the definitions its references may look up,
// however their case and spacing differ, the first one of a label still
// winning, and those of the footnotes it shows; the rest of a long text's
// reference lists stay out of its parse.
TEST(MarkdownRunTest, ABlockParsedAgainBorrowsOnlyTheDefinitionsItMayUse)
{
    std::string text =
        "# Title\n\nSee [Alpha], [beta\n  ONE][] and [dup][].[^n]\n\n[alpha]: /a\n[dup]: /dup-first\n\nBetween.\n\n";
    for (int i = 0; i < 500; ++i)
        text += "[unused " + std::to_string(i) + "]: /unused\n\nFiller " + std::to_string(i) + ".\n\n";
    text += "[Beta one]: /b\n\n[dup]: /dup-second\n\n[^n]: A note on [gamma].\n\n[gamma]: /g\n";
    const auto shared = std::make_shared<const std::string>(text);
    const MarkdownModel model = build_markdown_model(shared);
    ASSERT_GT(model.blocks.size(), 2U);
    ASSERT_EQ(model.blocks[1].type, CMARK_NODE_PARAGRAPH);

    const MarkdownRun run = parse_markdown_run(text, model.blocks, *model.loans, 1, 2);
    ASSERT_NE(run.nodes[0], nullptr);
    EXPECT_EQ(link_urls(run.nodes[0]), (std::vector<std::string>{"/a", "/b", "/dup-first"}));
    EXPECT_EQ(link_urls(run.tree->root()), (std::vector<std::string>{"/a", "/b", "/dup-first", "/g"}))
        << "the footnote's own reference is defined too";
    EXPECT_EQ(run.tree->source().find("unused"), std::string::npos);
}
