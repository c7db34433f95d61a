#include "src/markup/markdown/markdown_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace scrivlet::markdown;

namespace {

// Block shapes whose reading depends on the lines around them.
const std::string document = R"(---
title: 样例
---

# Heading

A paragraph that runs
over two lines with a [link][ref] and `code`.

Setext heading
--------------

- item one
- item two

  still item two after a blank line
- [ ] task

> quoted
lazy continuation

```cpp
int f() { return 1; }
```

| a | b |
|---|---|
| 1 | 2 |

    indented code

<div>
raw html
</div>

[ref]: https://example.com

Text with a note[^n] and $x^2$.

[^n]: The note.

1. first
2. second

Last paragraph.
)";

MarkdownModel incremental(const std::string& before, const std::string& after)
{
    const MarkdownModel old_model = build_markdown_model(std::make_shared<const std::string>(before));
    const MarkdownBase base{old_model.text, std::make_shared<const std::vector<MarkdownBlock>>(old_model.blocks),
        !old_model.mermaid_sources.empty()};
    return update_markdown_model(base, std::make_shared<const std::string>(after));
}

void expect_same_model(const std::string& before, const std::string& after)
{
    const MarkdownModel whole = build_markdown_model(std::make_shared<const std::string>(after));
    const MarkdownModel updated = incremental(before, after);
    ASSERT_EQ(updated.blocks.size(), whole.blocks.size()) << after;
    for (std::size_t i = 0; i < whole.blocks.size(); ++i) {
        const MarkdownBlock& a = updated.blocks[i];
        const MarkdownBlock& b = whole.blocks[i];
        EXPECT_EQ(a.start, b.start) << i << "\n" << after;
        EXPECT_EQ(a.end, b.end) << i;
        EXPECT_EQ(a.type, b.type) << i;
        EXPECT_EQ(a.hash, b.hash) << i;
        EXPECT_EQ(a.next_start, b.next_start) << i;
        EXPECT_EQ(a.lines, b.lines) << i;
        EXPECT_EQ(a.footnotes_before, b.footnotes_before) << i;
    }
    EXPECT_EQ(updated.loans->definitions, whole.loans->definitions);
    EXPECT_EQ(updated.loans->footnote_labels, whole.loans->footnote_labels);
    EXPECT_EQ(updated.mermaid_sources, whole.mermaid_sources);
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

// An edit's blocks parsed on their own give the model a whole parse gives,
// also where the edit changes how the lines after it read.
TEST(MarkdownModelUpdateTest, EditsGiveTheWholeParsesModel)
{
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"runs\n", "runs on\n"}, // inside a paragraph
        {"Last paragraph.", "Last paragraph, longer."}, // at the end
        {"# Heading", "# Head"}, // near the start
        {"title: 样例", "title: 另一个"}, // inside the front matter
        {"---\n\n# Heading", "---\n# Heading"}, // against the front matter
        {"lines with", "lines\n\nwith"}, // splits a paragraph
        {"two lines with a [link][ref] and `code`.\n\n",
            "two lines with a [link][ref] and `code`.\n"}, // joins it to the next
        {"Setext heading\n--------------", "Setext heading\n\n--------------"}, // heading into a rule
        {"- item two\n\n  still", "- item two\n\nstill"}, // leaves the list
        {"lazy continuation\n", "\nlazy continuation\n"}, // leaves the quote
        {"```cpp\nint", "int"}, // an unclosed fence runs to the end
        {"    indented code", "```\n    indented code"}, // opens a fence
        {"<div>\n", "<pre>\n"}, // an HTML block up to its end tag
        {"[ref]: https://example.com", "[ref]: https://example.org"}, // a link definition
        {"[ref]: https://example.com", "ref: plain"}, // no longer one
        {"Text with a note[^n]", "Text with a note"}, // a footnote reference
        {"The note.", "The longer note."}, // a footnote definition
        {"| 1 | 2 |", "| 1 | 2 | 3 |"}, // a table row
        {"|---|---|", "|---|"}, // no longer a table
        {"2. second", "2. second\n\n```mermaid\ngraph TD\n```"}, // a diagram
        {"1. first", "3. first"}, // a list that cannot interrupt
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.to);
        expect_same_model(document, replaced(document, change.from, change.to));
    }
}

// Keys typed and deleted one at a time anywhere, with the characters that
// change block structure most.
// Also in pages that end in link definitions, with headings that use them.
TEST(MarkdownModelUpdateTest, SingleCharacterEditsAnywhereGiveTheWholeParsesModel)
{
    std::string pages;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        pages += "# Page " + n + "\n\n## `call(a[, b])` and [Page " + std::to_string((i + 1) % 6) + "]\n\nSee [x][p" + n
            + "] and [P" + n + "][].\n\n[p" + n + "]: #p" + n + "\n[Page " + n + "]:\n  <#page>\n  'title'\n\n";
    }
    for (const std::string& start : {document, pages}) {
        std::mt19937 random(34);
        const std::string characters = "\n\n\n -*>#|`:[]^0.1a";
        std::string text = start;
        for (int step = 0; step < 400; ++step) {
            std::string next = text;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, next.size())(random);
            if (random() % 3 == 0 && at < next.size())
                next.erase(at, 1);
            else
                next.insert(at, 1, characters[random() % characters.size()]);
            SCOPED_TRACE(step);
            expect_same_model(text, next);
            if (HasFailure())
                return;
            text = std::move(next);
        }
    }
}

// A typed character in a line of megabytes that mixes links and emphasis:
// the blocks parsed again around it read the line's far part as plain, as
// the whole parse does, or the library's inline parse would run for minutes.
TEST(MarkdownModelUpdateTest, AnEditInAHugeLineOfLinksParsesItsBlocksInOnePass)
{
    std::string line;
    while (line.size() < 2 * 1024 * 1024)
        line += "**bold** [link](https://example.com/a) _em_ `c` ";
    const std::string before = "# Title\n\n" + line + "\n\nAfter.\n";
    std::string after = before;
    after.insert(before.size() / 2, "x");
    expect_same_model(before, after);
}

// A link definition edited, made or unmade changes the hash, and so the
// layout, of the blocks that may use its label, and of no other.
TEST(MarkdownModelUpdateTest, ALinkDefinitionsEditChangesOnlyTheBlocksThatMayUseIt)
{
    const std::string before = "Uses [one].\n\nUses [Two][].\n\nUses [x][ONE] too.\n\nPlain `[one]` "
                               "text.\n\nNo links.\n\n[one]: /a\n[two]:\n  /b 'title'\n";
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::size_t> changed; // the blocks whose hash changes
    };
    const Case cases[] = {
        {"/a", "/c", {0, 2, 3}},
        {"'title'", "'other'", {1}},
        {"[two]:", "[three]:", {1}},
        {"[one]: /a\n", "", {0, 2, 3}},
        {"'title'\n", "'title'\n[ONE]: /d\n", {0, 2, 3}}, // a second, unused, definition
        {"\n[two]", "\n[Été]: /d\n[two]", {}},
        {"Uses [one].", "Uses [été].", {0}},
    };
    const MarkdownModel old_model = build_markdown_model(std::make_shared<const std::string>(before));
    for (const Case& change : cases) {
        SCOPED_TRACE(change.to);
        const std::string after = replaced(before, change.from, change.to);
        expect_same_model(before, after);
        const MarkdownModel model = incremental(before, after);
        ASSERT_EQ(model.blocks.size(), old_model.blocks.size());
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < model.blocks.size(); ++i) {
            if (model.blocks[i].hash != old_model.blocks[i].hash)
                changed.push_back(i);
        }
        EXPECT_EQ(changed, change.changed);
    }
}
