/*
 * Checks two layers of editor highlighting: the mapping from one TextMate scope name to a style
 * name, and the building of styled runs over a text. The mapping is tested alone with a table. The
 * runs are tested both end to end, by passing text and a grammar to highlight_editor_text, and
 * directly, by feeding hand-built scope stacks to push_styled_range. Offsets are positions in the
 * whole text, and each span is half-open, so its end is the first position after it.
 */
#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/grammar.h"
#include "src/text/highlight/editor_runs.h"

#include <gtest/gtest.h>

using scrivlet::EditorSpan;
using scrivlet::highlight_editor_text;
using scrivlet::highlight_style_for_scope;
namespace textmate = scrivlet::textmate;

namespace scrivlet {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of EditorSpan. Without it, a failed comparison of runs would not print in this readable form.
void PrintTo(const EditorSpan& span, std::ostream* os)
{
    *os << "[" << span.start << ", " << span.end << ") " << span.style;
}
} // namespace scrivlet

namespace {

const textmate::Grammar& editor_grammar(std::string_view token)
{
    // The result is dereferenced at once, so the token must name a syntax that the editor set
    // holds.
    return *textmate::embedded_grammar_set(textmate::GrammarSetKind::editor).find_syntax(token);
}

// Scans for the first run covering the offset and gives an empty view if there is none. A run [0,
// 5) covers offset 4 but not 5.
std::string_view style_at(const std::vector<EditorSpan>& runs, std::size_t offset)
{
    for (const auto& run : runs) {
        if (run.start <= offset && offset < run.end)
            return run.style;
    }
    return {};
}

} // namespace

TEST(ScopeRules, TableInItsOrder)
{
    struct Case {
        const char* scope;
        const char* style; // empty: none
    };
    // Narrow scopes must win over the broader ones they extend: storage.type gives type, yet
    // storage.type.class.js gives keyword. Matching respects whole dotted segments and case, so
    // "keywords" and "Keyword.control" get no style although "keyword.control" does.
    const Case cases[] = {
        {"meta.preprocessor.include.c", "preproc"},
        {"meta.function-call.generic.python", "function"},
        {"meta.mapping.key.yaml", "property"},
        {"meta.block.js", ""},
        {"source.rust", ""},
        {"text.html.markdown", ""},
        {"invalid.illegal", ""},
        {"punctuation.definition.string.begin.js", ""},
        {"punctuation.definition.comment.js", ""},
        {"comment.block.documentation.java", "comment.doc"},
        {"comment.line.double-slash.js", "comment"},
        {"constant.character.escape.c", "string.escape"},
        {"string.regexp.js", "string.regex"},
        {"string.quoted.double.c", "string"},
        {"constant.numeric.integer", "number"},
        {"constant.language.boolean.true", "boolean"},
        {"constant.language.null", "constant"},
        {"support.constant.math", "constant"},
        {"entity.name.constant", "constant"},
        {"keyword.operator.assignment", "operator"},
        {"keyword.control.import.js", "preproc"},
        {"keyword.control", "keyword"},
        {"storage.modifier.static", "keyword"},
        {"storage.type.primitive", "type"},
        {"storage.type.function.python", "keyword"},
        {"storage.type.class.js", "keyword"},
        {"storage.type", "type"},
        {"entity.name.function.cpp", "function"},
        {"variable.function", "function"},
        {"entity.name.type.class", "type"},
        {"support.class.builtin", "type"},
        {"entity.name.tag.html", "tag"},
        {"entity.other.attribute-name.class", "attribute"},
        {"entity.name.label", "label"},
        {"markup.heading.1.markdown", "title"},
        {"variable.language.this", "variable.special"},
        {"variable.other.property.js", "property"},
        {"variable.other.readwrite", "variable"},
        {"markup.bold.markdown", "emphasis.strong"},
        {"markup.italic.markdown", "emphasis"},
        {"markup.underline.link.markdown", "link_uri"},
        {"markup.raw.block", "text.literal"},
        {"markup.list.unnumbered", "punctuation.list_marker"},
        {"punctuation.section.block.begin", "punctuation.bracket"},
        {"punctuation.definition.block", "punctuation.bracket"},
        {"punctuation.separator.comma", "punctuation.delimiter"},
        {"punctuation.terminator.statement", "punctuation.delimiter"},
        {"punctuation.definition", "punctuation"},
        {"keywords", ""},
        {"storage", ""},
        {"entity.name", ""},
        {"Keyword.control", ""},
        {"markup.quote", ""},
    };
    for (const auto& c : cases) {
        const auto style = highlight_style_for_scope(c.scope);
        // A missing style is folded into the empty string to match the table's empty entries. The
        // scope is streamed so that a failure names its row.
        EXPECT_EQ(style.value_or(""), c.style) << c.scope;
    }
}

TEST(EditorRuns, MarkersJoinTheirStringsAndComments)
{
    // The quotes sit at offsets 8 and 11 and the comment starts at 14 in a text of 22 characters.
    // The expected string run is therefore [8, 12), quotes included.
    const std::string text = "let s = \"ab\"; // note\n";
    const auto runs = highlight_editor_text(editor_grammar("js"), text);
    const auto quote = text.find('"');
    const auto close = text.rfind('"');
    const auto comment = text.find("//");
    EXPECT_TRUE(std::find(runs.begin(), runs.end(), EditorSpan{quote, close + 1, "string"}) != runs.end());
    // The comment run may end at 22 or 21, with or without the newline.
    EXPECT_TRUE(std::find(runs.begin(), runs.end(), EditorSpan{comment, text.size(), "comment"}) != runs.end()
        || std::find(runs.begin(), runs.end(), EditorSpan{comment, text.size() - 1, "comment"}) != runs.end());
    // Runs must be in order without overlap, and two that touch must differ in style, or they
    // should have been merged.
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_LE(runs[i - 1].end, runs[i].start);
        EXPECT_FALSE(runs[i - 1].end == runs[i].start && runs[i - 1].style == runs[i].style);
    }
}

TEST(EditorRuns, FunctionCallsAndPlainMeta)
{
    const std::string text = "print(x)\n";
    const auto runs = highlight_editor_text(editor_grammar("py"), text);
    EXPECT_EQ(style_at(runs, 0), "function");
}

TEST(EditorRuns, NeighboursMergeOnlyWhenTheyTouch)
{
    std::vector<EditorSpan> runs;
    scrivlet::ScopeStyleCache cache;
    textmate::ScopeStacks stacks;
    const auto* root = stacks.push(nullptr, textmate::intern_scope("source.x"));
    const auto* keyword = stacks.push(root, textmate::intern_scope("keyword.control.x"));
    const auto* other_keyword = stacks.push(root, textmate::intern_scope("storage.modifier.x"));
    // This scope has no style of its own, so its range has to take keyword from the parent on the
    // stack.
    const auto* meta = stacks.push(keyword, textmate::intern_scope("meta.thing"));
    scrivlet::push_styled_range(cache, 0, 2, keyword, runs);
    scrivlet::push_styled_range(cache, 2, 4, other_keyword, runs);
    scrivlet::push_styled_range(cache, 4, 6, root, runs);
    scrivlet::push_styled_range(cache, 6, 8, meta, runs);
    scrivlet::push_styled_range(cache, 8, 8, keyword, runs);
    // The first two ranges touch and share a style, so they become [0, 4) despite different
    // scopes. The unstyled root range leaves a gap at 4 to 6, which keeps the next keyword run
    // separate, and the empty range at 8 adds nothing.
    EXPECT_EQ(runs, (std::vector<EditorSpan>{{0, 4, "keyword"}, {6, 8, "keyword"}}));
}

TEST(EditorRuns, EmptyTextAndUnreadableLines)
{
    EXPECT_TRUE(highlight_editor_text(editor_grammar("js"), "").empty());

    const std::string fixture = R"json({"patterns": [
        {"match": "(a|aa)+b", "name": "slow"}, {"match": "\\d+", "name": "constant.numeric"}]})json";
    textmate::GrammarSet set({{"slow", "source.slow", {"slow"}, {}, fixture}});
    // No b follows the long stretch of a's, so a backtracking matcher faces an exponential number
    // of ways to split it into a and aa. The first line is expected to yield no runs, not even for
    // its leading 1, while the next line is still highlighted.
    const std::string text = "1 b" + std::string(5000, 'a') + "\n2\n";
    const auto runs = highlight_editor_text(*set.find_syntax("slow"), text);
    // An assertion that stops the test is needed here, since front() on an empty vector is
    // undefined.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().start, text.size() - 2);
    EXPECT_EQ(runs.front().style, "number");
}
