/*
 * Checks the order and content of the calls BlockWalk makes on a style. RecordingStyle turns each
 * call into one line of text, walk runs it over a parsed document, and the test compares the lines
 * with a table of cases. Inline content arrives as a BlockInlines object, which runs an InlineWalk
 * over the same style when called and appends to a string. The budget is spent on blocks alone,
 * since the inline hook enter accepts every node.
 */
#include "src/markup/markdown/block_walk.h"

#include "src/markup/markdown/markdown_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scrivlet::markdown;

namespace {

// Writes each block as one line: what it is, what the walk told about it,
// and its inlines' text after a colon.
class RecordingStyle {
public:
    explicit RecordingStyle(int budget) : budget_(budget) {}

    std::vector<std::string> blocks;

private:
    // The hooks are private, and both walks call them, so both need to be friends.
    friend class BlockWalk<RecordingStyle>;
    friend class InlineWalk<RecordingStyle>;
    using Format = std::string*;
    using Inlines = BlockInlines<RecordingStyle>;

    // Admits as many blocks as the budget and refuses those after it. The count goes on falling
    // below zero, which still refuses.
    bool enter_block(cmark_node*) { return budget_-- > 0; }
    void flat_text(cmark_node*) { blocks.emplace_back("flat"); }
    void paragraph(const Inlines& inlines) { with_text("p", inlines); }
    void heading(int level, const Inlines& inlines) { with_text("h" + std::to_string(level), inlines); }
    void code_block(cmark_node*, const CodeBlockShape& code)
    {
        // The language keeps its place when empty, hence the two spaces in "code  fenced:first"
        // for a fence without one.
        blocks.push_back(
            "code " + std::string(code.language) + (code.fenced ? " fenced" : "") + ":" + std::string(code.code));
    }
    void html_block(cmark_node*) { blocks.emplace_back("html"); }
    void thematic_break() { blocks.emplace_back("rule"); }
    void begin_quote() { blocks.emplace_back("quote"); }
    void end_quote() { blocks.emplace_back("/quote"); }
    void begin_list(const ListShape& list)
    {
        // Bullet lists have a start and delimiter too, so they are written as "ul 1." in the
        // expected lines.
        blocks.push_back(std::string(list.ordered ? "ol " : "ul ") + std::to_string(list.start) + list.delimiter
            + (list.tight ? " tight" : " loose") + " level " + std::to_string(list.level));
    }
    void end_list(const ListShape&) { blocks.emplace_back("/list"); }
    void list_item(cmark_node*, const ListEntry& entry, const Inlines& first_paragraph)
    {
        // Indexed by the enum's value, so the strings must follow the order of its enumerators: no
        // task, open, done.
        static const char* const tasks[] = {"", " [ ]", " [x]"};
        with_text("item " + std::to_string(entry.number) + tasks[static_cast<int>(entry.task)], first_paragraph);
    }
    void table(cmark_node*, const TableShape& shape)
    {
        std::string aligned;
        // The letters follow the enum's values in the same way: left, centre, right. A column
        // without colons comes out as "l".
        for (const CellAlignment alignment : shape.alignments)
            aligned += "lcr"[static_cast<int>(alignment)];
        // The row count includes the header and is what remains after the cut: three rows under a
        // limit of 2 give "2x1" and " cut".
        blocks.push_back("table " + std::to_string(shape.rows) + "x" + std::to_string(shape.columns) + " " + aligned
            + (shape.header_row ? " header" : "") + (shape.cut ? " cut" : ""));
    }
    void table_cell(const TableCell& cell, const Inlines& inlines) { with_text(place("cell", cell), inlines); }
    void end_table() { blocks.emplace_back("/table"); }
    void footnote(int number, const Inlines& first_paragraph)
    {
        with_text("note " + std::to_string(number), first_paragraph);
    }
    void end_footnote() { blocks.emplace_back("/note"); }

    // The inlines' format is the text they are written to.
    static bool enter(cmark_node*) { return true; }
    static void too_deep(cmark_node*, Format text) { *text += "…"; }
    static void text(cmark_node* node, Format text) { *text += cmark_node_get_literal(node); }
    // The parameter hides the function named text, so the call needs the class name.
    static void html(cmark_node* node, Format text) { RecordingStyle::text(node, text); }
    static void soft_break(Format text) { *text += ' '; }
    static void line_break(Format text) { *text += ' '; }
    static void code(cmark_node* node, Format text) { RecordingStyle::text(node, text); }
    static void image(cmark_node*, Format) {}
    static void footnote_reference(cmark_node* node, Format text)
    {
        *text += "^" + std::string(cmark_node_get_literal(node));
    }
    // Marks return the same pointer, so text inside them goes on in the same string and leaves no
    // trace of the mark.
    static Format emphasis(Format text) { return text; }
    static Format strong(Format text) { return text; }
    static Format link(cmark_node*, Format text) { return text; }
    static Format strikethrough(Format text) { return text; }

    static std::string place(const char* kind, const TableCell& cell)
    {
        return std::string(kind) + " " + std::to_string(cell.row) + "," + std::to_string(cell.column)
            + (cell.header ? " header" : "");
    }

    // The colon tells a missing paragraph from an empty one. An item that starts with a code block
    // has no node and gives "item 1", while a short row's cell has a node without text and gives
    // "cell 1,1:".
    void with_text(const std::string& block, const Inlines& inlines)
    {
        std::string written;
        inlines(&written);
        blocks.push_back(inlines.node() ? block + ":" + written : block);
    }

    int budget_;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> blocks;
    // The cases fill this in the order nesting depth, table rows, and notes numbered before this
    // walk.
    BlockWalk<RecordingStyle>::Limits limits{};
    int budget = 1000;
};

std::vector<std::string> walk(const Case& test)
{
    const DocumentNode document = parse_markdown(test.text);
    RecordingStyle style(test.budget);
    // Starts from the document's children at depth 0, so the document itself costs no budget. The
    // nodes belong to document, which has to live until the walk ends.
    BlockWalk<RecordingStyle>(style, test.limits).children(document.get(), 0);
    return style.blocks;
}

} // namespace

TEST(BlockWalkTest, TellsEachStyleTheStructureOfTheBlocks)
{
    // With a depth limit of 1, quotes at depths 0 and 1 are opened and the one at depth 2 is flat.
    // A budget of 2 pays for the list and its first item; "/list" still comes, so begin and end
    // calls stay paired. Notes are numbered by first reference, so [^b] is note 1, and the rule
    // before them is left out when earlier notes exist, as the first note here is then 3.
    const std::vector<Case> cases{
        {"nested lists count from their own starts",
            "3) three\n4) four\n   - a\n   - [x] b\n\n     more\n- ```\n  first\n  ```\n",
            {"ol 3) tight level 0", "item 3:three", "item 4:four", "ul 1. loose level 1", "item 1:a", "item 2 [x]:b",
                "p:more", "/list", "/list", "ul 1. tight level 0", "item 1", "code  fenced:first\n", "/list"}},
        // Every row has a cell for each column, a short row empty ones.
        {"a table's alignment, header and short rows", "| a | b | c |\n|:--|:-:|--:|\n| 1 |\n| x | y | z | w |\n",
            {"table 3x3 lcr header", "cell 0,0 header:a", "cell 0,1 header:b", "cell 0,2 header:c", "cell 1,0:1",
                "cell 1,1:", "cell 1,2:", "cell 2,0:x", "cell 2,1:y", "cell 2,2:z", "/table"}},
        {"a table past the row limit is cut", "| a |\n|---|\n| 1 |\n| 2 |\n",
            {"table 2x1 l header cut", "cell 0,0 header:a", "cell 1,0:1", "/table"}, {32, 2, 0}},
        {"notes in the order of their references, after one rule",
            "x[^b] y[^a]\n\n[^a]: first\n\n    more in a\n[^b]: second\n",
            {"p:x^1 y^2", "rule", "note 1:second", "/note", "note 2:first", "p:more in a", "/note"}},
        {"notes go on from those before the walked blocks", "x[^a]\n\n[^a]: only\n", {"p:x^1", "note 3:only", "/note"},
            {32, 1000, 2}},
        {"blocks past the depth limit are flat", "> > > deep\n", {"quote", "quote", "flat", "/quote", "/quote"},
            {1, 1000, 0}},
        {"a spent budget stops the items", "- a\n- b\n- c\n\nafter\n", {"ul 1. tight level 0", "item 1:a", "/list"}, {},
            2},
        {"headings, fences and rules", "## two\n\n```Mermaid extra\ng\n```\n\n    plain\n\n***\n<div>\n",
            {"h2:two", "code Mermaid fenced:g\n", "code :plain\n", "rule", "html"}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(walk(test), test.blocks) << test.name;
}
