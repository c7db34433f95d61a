// A long text is parsed a part at a time: the blocks, diagrams and headings
// must be those of the whole parse, and the memory a parse takes must follow
// the part, not the text.
#include "src/markup/markdown/markdown_blocks.h"
#include "src/markup/markdown/outline.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace scrivlet;
using namespace scrivlet::markdown;

namespace {

// `unit` again and again until the text is `bytes` long or longer.
std::string repeated(const std::string& unit, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    return text;
}

// A text of more than two parts: `head`, then `unit` repeated, then `tail`.
std::string long_text(const std::string& head, const std::string& unit, const std::string& tail)
{
    return head + repeated(unit, 5 * parsed_part_bytes / 2) + tail;
}

struct Block {
    std::uint64_t start;
    std::uint64_t end;
    int type;
    bool operator==(const Block&) const = default;
};

// The top-level blocks of one parse of the whole text, as the model had
// them before texts were parsed in parts.
std::vector<Block> whole_parse_blocks(const std::string& text)
{
    const MarkdownTree tree = MarkdownTree::parse(text);
    std::vector<Block> blocks;
    if (tree.front_matter())
        blocks.push_back({0, tree.front_matter()->end, 0});
    for (cmark_node* child = cmark_node_first_child(tree.root()); child; child = cmark_node_next(child)) {
        const auto range = tree.range_of(child).value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
        blocks.push_back({range.first, range.second, cmark_node_get_type(child)});
    }
    return blocks;
}

long resident_mib(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0)
            kib = std::atol(line + length);
    }
    std::fclose(status);
    return kib / 1024;
}

// How far, in MiB, the resident memory of a child process rose above what
// it held at its start while it ran `work`.
long peak_mib_of(const std::function<void()>& work)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Forgets the peak of the test process it was forked from.
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", refs);
            std::fclose(refs);
        }
        const long before = resident_mib("VmRSS:");
        work();
        const long mib = resident_mib("VmHWM:") - before;
        (void)!::write(pipe_ends[1], &mib, sizeof mib);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    long mib = -1;
    if (::read(pipe_ends[0], &mib, sizeof mib) != sizeof mib)
        mib = -1;
    ::close(pipe_ends[0]);
    ::waitpid(child, nullptr, 0);
    return mib;
}

const std::string short_blocks =
    "## 小节\n\n段落 **粗体** 和 `代码` 以及 [链接](https://example.com/)。\n\n- 第一项\n- 第二项\n\n";

struct NamedText {
    const char* name;
    std::string text;
};

// The model's blocks and diagrams and the outline's headings of each text
// read in parts are those of one parse of the whole.
void expect_parts_give_the_whole(const std::vector<NamedText>& cases)
{
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const MarkdownModel model = build_markdown_model(std::make_shared<const std::string>(text));
        std::vector<Block> blocks;
        for (const MarkdownBlock& block : model.blocks)
            blocks.push_back({block.start, block.end, block.type});
        EXPECT_EQ(blocks, whole_parse_blocks(text));
        EXPECT_EQ(model.mermaid_sources, find_mermaid_sources(MarkdownTree::parse(text)));
        EXPECT_EQ(index_outline(TextSnapshot(text)).headings, extract_outline(text));
    }
}

} // namespace

// Texts whose parts meet where a naive cut would change the blocks: code
// and raw HTML running over blank lines and unindented lines, a loose list,
// a fence left open inside a list item, front matter, diagrams.
TEST(LongTextParts, PartsGiveTheWholeParsesBlocksAndHeadings)
{
    expect_parts_give_the_whole({
        {"short blocks", long_text("", short_blocks, "")},
        {"front matter", long_text("---\ntitle: 长文\n\nnote: x\n---\n\n", short_blocks, "")},
        {"fence over blank lines", long_text("# 开始\n\n```\n", "代码\n\n# 不是标题\n\n", "```\n\n# 结束\n\nafter\n")},
        {"comment over blank lines", long_text("# 开始\n\n<!--\n", "note\n\n# 不是标题\n\n", "-->\n\n# 结束\n")},
        {"fence open in a list item", long_text("", "- item\n\n  ```\n  code\n\n# 标题\n\n", "")},
        {"loose list", long_text("# 列表\n\n", "- one\n\n  more\n\n- two\n\n", "# 结束\n")},
        {"diagrams", long_text("", "```mermaid\ngraph TD\n  A --> B\n```\n\n# 图\n\n", "")},
    });
}

// A list of millions of lines, cut before its items: the parts join where
// the whole has one list, and only there.
TEST(LongTextParts, AListCutBeforeItsItemsJoinsAsTheWholeParses)
{
    expect_parts_give_the_whole({
        {"one list of many items", long_text("# 列表\n\n", "- 项\n", "\n# 结束\n")},
        {"items holding items", long_text("", "- 项\n  - 子项\n\n    more\n", "")},
        {"lists of other marks", long_text("", "- a\n  b\n* c\n+ d\n1. e\n2) f\n", "")},
        {"a list further in", long_text("", "  - 项\n    more\n", "")},
        {"items further in than the first", long_text("- a\n", "  - b\n - c\n   - d\n", "")},
        {"ordered items holding more", long_text("", "1. 项\n   - 子项\n\n   ## 项中标题\n", "after\n")},
        {"items whose lines go on lazily", long_text("", "- item\nlazy line\nlazy line\n", "")},
        {"items with a fence open across them", long_text("- a\n  ```\n", "- a\n", "  ```\n")},
    });
}

// A paragraph, a table or a quote of millions of lines, cut between lines.
TEST(LongTextParts, ParagraphsTablesAndQuotesCutBetweenLinesJoinAsTheWholeParses)
{
    expect_parts_give_the_whole({
        {"one paragraph of many lines", long_text("# 段\n\n", "一行文字 text\n", "\n# 结束\n")},
        {"lines further in", long_text("", "  text\n a\n", "")},
        {"items of lines further in", long_text("", "- item\n  more\n  more\n", "")},
        {"a paragraph underlined far below", long_text("", "line of text\n", "===\n")},
        {"lines that start blocks or not", long_text("", "1,2\n2. b\n#tag\n*x* y\n[a]: /u\n<span>\n  c\n    d\n", "")},
        // The only lines where a cut could fall would turn the paragraph
        // before them into a heading or a table's head.
        {"underlined paragraphs", long_text("", "1 text\n===\n\n", "")},
        {"tables after a paragraph", long_text("", "1 a|b\n-|-\n\n", "")},
        {"a table of many rows", long_text("a | b\n- | -\n", "row | 行\n", "text\n    code\n")},
        {"a table whose rows look like its head", long_text("| a | b |\n| - | - |\n", "| 行 | r |\n|:-|-|\n", "")},
        {"tables under lines of text", long_text("", "| a | b |\n| - | - |\n| 行 |\ntext\n", "")},
        {"one quote of many lines", long_text("", "> 引用 quoted\n", "\n# 结束\n")},
        {"a quote whose list goes on lazily", long_text("> - item\n", "> lazy line\n", "")},
        {"a quote of many items", long_text("", "> - 项\n>   more\n> * other\n", "")},
        {"quotes in quotes", long_text("", "> > deep\n> > 深\n", "")},
        {"quotes going on lazily", long_text("", "> > deep\n> lazy\n> lazy\n", "")},
        {"a quote underlined far below", long_text("", "> line of text\n", "> ===\n")},
    });
}

// A heading that uses a link definition far after it, in another part.
TEST(LongTextParts, AHeadingReadsADefinitionFromAnotherPart)
{
    const std::string text = long_text("# [目标]\n\n", short_blocks, "[目标]: https://example.com/\n");
    const std::vector<OutlineHeading> headings = index_outline(TextSnapshot(text)).headings;
    ASSERT_FALSE(headings.empty());
    EXPECT_EQ(headings.front().text, "目标");
}

// Ten megabytes of short blocks: a whole tree of them takes some forty
// times the text.
TEST(LongTextParts, TheParseOfTenMegabytesOfShortBlocksTakesMemoryInProportion)
{
    const auto text = std::make_shared<const std::string>(repeated(short_blocks, 10 << 20));
    const long model_peak = peak_mib_of([&] { (void)build_markdown_model(text); });
    const long outline_peak = peak_mib_of([&] { (void)index_outline(TextSnapshot(*text)); });
    ASSERT_GT(model_peak, 0);
    EXPECT_LT(model_peak, 100);
    EXPECT_LT(outline_peak, 100);
}

namespace {

struct RepeatedLines {
    const char* name;
    std::string head;
    std::string lines;
};

// Millions of lines in one block: a whole tree of them takes two hundred
// to four hundred and fifty times the text.
void expect_parsed_a_part_at_a_time(const std::vector<RepeatedLines>& cases)
{
    for (const auto& [name, head, lines] : cases) {
        SCOPED_TRACE(name);
        const auto text = std::make_shared<const std::string>(head + repeated(lines, 8 << 20));
        const long model_peak = peak_mib_of([&] { (void)build_markdown_model(text); });
        const long outline_peak = peak_mib_of([&] { (void)index_outline(TextSnapshot(*text)); });
        ASSERT_GT(model_peak, 0);
        EXPECT_LT(model_peak, 400);
        EXPECT_LT(outline_peak, 400);
    }
}

} // namespace

TEST(LongTextParts, AListOfMillionsOfLinesIsParsedAPartAtATime)
{
    expect_parsed_a_part_at_a_time({
        {"list", "", "- a\n"},
        {"items holding items", "", "- a\n  - b\n"},
        {"a list further in", "", "   1. a\n"},
        {"items of lines further in", "", "- a\n  b\n  c\n"},
    });
}

TEST(LongTextParts, AQuoteTableOrParagraphOfMillionsOfLinesIsParsedAPartAtATime)
{
    expect_parsed_a_part_at_a_time({
        {"quote", "", "> a\n"},
        {"quotes in quotes", "", "> > a\n"},
        {"a quote of items", "", "> - a\n"},
        {"table", "a|b\n-|-\n", "a|b\n"},
        {"paragraph of lines further in", "", "  a\n"},
    });
}

// An edit at both ends of ten megabytes (an undo of several keys, a
// replace-all) changes the blocks of the whole text, which are parsed again
// a part at a time too.
TEST(LongTextParts, AnEditAcrossTenMegabytesIsParsedAgainAPartAtATime)
{
    const std::string text = repeated(short_blocks, 10 << 20);
    const std::string edited = "x" + text + "y\n";
    const long model_peak = peak_mib_of([&] {
        const MarkdownModel model = build_markdown_model(std::make_shared<const std::string>(text));
        const MarkdownBase base{model.text, std::make_shared<const std::vector<MarkdownBlock>>(model.blocks), false};
        (void)update_markdown_model(base, std::make_shared<const std::string>(edited));
    });
    const long outline_peak =
        peak_mib_of([&] { (void)update_outline(index_outline(TextSnapshot(text)), TextSnapshot(edited)); });
    ASSERT_GT(model_peak, 0);
    // Both texts and both models are held meanwhile.
    EXPECT_LT(model_peak, 200);
    EXPECT_LT(outline_peak, 200);
}
