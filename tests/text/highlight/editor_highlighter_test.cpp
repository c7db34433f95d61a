/*
 * Drives EditorHighlighter with edits, budgets and jobs and checks that its spans and folds come
 * out as those of colouring the final text afresh. shift_highlight_spans reports a text or an
 * edit, moves the runs already known and colours a first part; while pending is set,
 * continue_highlight does the next step. hand_off_to_whole_pass and hand_off_long_line turn the
 * rest into a job, whose result goes back through the matching adopt call. The text given must be
 * the one after the edit just reported, as the line records describe that text. Random walks use
 * fixed seeds, so failures repeat.
 */
#include "libs/textmate/data/embedded_data.h"
#include "src/text/highlight/editor_highlighter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>

using namespace scrivlet;

namespace {

EditorHighlighter javascript()
{
    auto highlighter = highlighter_for_language("js");
    EXPECT_TRUE(highlighter);
    return std::move(*highlighter);
}

std::string large_text(std::size_t size)
{
    std::string text;
    // The final resize cuts the text to the exact size, which may fall in the middle of a line:
    // lines are 11 bytes, so a size of 200000 ends after nine bytes of one, at "var x = 1", with
    // no line end.
    while (text.size() < size)
        text += "var x = 1;\n";
    text.resize(size);
    return text;
}

// Reports the text and runs every step the report leaves.
HighlightChange report(EditorHighlighter& highlighter, const std::optional<TextEdit>& edit, const std::string& text,
    bool want_folds = false)
{
    const StringHighlightText lines(text);
    // The result keeps the restyle range of this first call; from the steps below only
    // folds_changed is gathered and pending passed on. The same lines serve for the whole loop, so
    // the text must not change until it ends.
    HighlightChange change = highlighter.shift_highlight_spans(edit, lines, want_folds);
    while (change.pending) {
        const HighlightChange next = highlighter.continue_highlight(lines);
        change.folds_changed = change.folds_changed || next.folds_changed;
        change.pending = next.pending;
    }
    return change;
}

const textmate::Grammar& js_grammar()
{
    // The grammar lets a test call highlight_editor_text directly, for a reference result that
    // owes nothing to the line states the highlighter keeps.
    return *textmate::embedded_grammar_set(textmate::GrammarSetKind::editor).find_syntax("js");
}

} // namespace

TEST(HighlighterForLanguage, ResolvesAliasesAndRefusesPlainText)
{
    // Names are matched without regard to case, and an empty or unknown name gives no highlighter,
    // just as plain text does.
    for (const char* name : {"plaintext", "Plain", "PLAINTEXT", "text", "txt", "no-such-language", ""})
        EXPECT_FALSE(highlighter_for_language(name)) << name;
    for (const char* name : {"js", "JavaScript", "py", "sh", "C++", "make", "markdown_inline", "embedded_template",
             "csharp", "rust", "html", "dockerfile", "restructuredtext", "properties", "vue"})
        EXPECT_TRUE(highlighter_for_language(name)) << name;
    const auto highlighter = highlighter_for_language("Markdown-Inline");
    ASSERT_TRUE(highlighter);
    // language() returns the name as it was asked for, capitals and hyphen included.
    EXPECT_EQ(highlighter->language(), "Markdown-Inline");
}

TEST(EditorHighlighter, FirstReportFillsSpansAndFolds)
{
    auto highlighter = javascript();
    EXPECT_TRUE(highlighter.spans().empty());
    const std::string text = "function f() {\n  return 1;\n}\n";
    EXPECT_TRUE(report(highlighter, std::nullopt, text, true).folds_changed);
    EXPECT_FALSE(highlighter.spans().empty());
    EXPECT_EQ(highlighter.fold_ranges_snapshot(), (std::vector<FoldRange>{{0, 2}}));
    report(highlighter, std::nullopt, text, false);
    EXPECT_TRUE(highlighter.fold_ranges_snapshot().empty());
    EXPECT_FALSE(highlighter.pending());
}

TEST(EditorHighlighter, EditsMoveOrDropRunsUntilTheirLinesAreTokenized)
{
    // "abc" is one string run at [4, 9).
    const std::string text = "x = \"abc\";\n";
    struct Case {
        const char* name;
        TextEdit edit;
        std::optional<EditorSpan> expected;
    };
    // A TextEdit is start, old end and new end: {4, 4, 6} inserts two bytes and {0, 2, 0} deletes
    // two. An insert at the first byte of [4, 9) pushes the run to [6, 11), and one at 9 touches
    // its end and leaves it. One strictly inside drops the run, as its bytes may no longer form
    // one token.
    const Case cases[] = {
        {"insert strictly inside", {6, 6, 7}, std::nullopt},
        {"insert right after the last byte", {9, 9, 10}, EditorSpan{4, 9, "string"}},
        {"insert at the first byte", {4, 4, 6}, EditorSpan{6, 11, "string"}},
        {"delete before it", {0, 2, 0}, EditorSpan{2, 7, "string"}},
        {"delete covering it", {3, 10, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh highlighter, since a report changes the runs the next one would
        // start from.
        auto highlighter = javascript();
        report(highlighter, std::nullopt, text);
        const auto before = highlighter.spans();
        ASSERT_TRUE(std::find(before.begin(), before.end(), EditorSpan{4, 9, "string"}) != before.end());
        // No work allowed: only the shift.
        const std::string after = text.substr(0, c.edit.start) + std::string(c.edit.new_end - c.edit.start, 'q')
            + text.substr(c.edit.old_end);
        const auto change = highlighter.shift_highlight_spans(c.edit, StringHighlightText(after), false, 0);
        EXPECT_TRUE(change.pending) << c.name;
        const auto spans = highlighter.spans();
        const bool has_string =
            std::any_of(spans.begin(), spans.end(), [](const EditorSpan& s) { return s.style == "string"; });
        if (!c.expected) {
            EXPECT_FALSE(has_string) << c.name;
            continue;
        }
        EXPECT_TRUE(std::find(spans.begin(), spans.end(), *c.expected) != spans.end()) << c.name;
        EXPECT_TRUE(std::is_sorted(
            spans.begin(), spans.end(), [](const EditorSpan& a, const EditorSpan& b) { return a.start < b.start; }));
    }
}

// However the work is cut into steps, the result is that of one pass over
// the text; the first step starts at the edited line.
TEST(EditorHighlighter, StepsAddUpToAFreshRun)
{
    const std::string text = "{\n\n}\n" + large_text(200000);
    auto highlighter = javascript();
    const StringHighlightText lines(text);
    auto change = highlighter.shift_highlight_spans(std::nullopt, lines, true);
    EXPECT_TRUE(change.pending);
    ASSERT_TRUE(change.restyle);
    EXPECT_EQ(change.restyle->start, 0u);
    EXPECT_LT(change.restyle->end, text.size());
    int steps = 1;
    while (change.pending) {
        change = highlighter.continue_highlight(lines);
        ++steps;
    }
    EXPECT_GT(steps, 2);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(js_grammar(), text));
    EXPECT_EQ(highlighter.fold_ranges_snapshot(), (std::vector<FoldRange>{{0, 2}}));
}

// An edit that leaves the parse state of its line as it was costs that
// line alone, wherever it is in a long text.
TEST(EditorHighlighter, EditTokenizesUntilTheLineStatesMeet)
{
    std::string text = large_text(300000);
    auto highlighter = javascript();
    report(highlighter, std::nullopt, text, true);
    // This is the start of a line past the middle. The "y" turns it into "yvar x = 1;", which
    // still ends in the state the next line began with, so the restyle covers this line with its
    // line end and nothing after.
    const std::size_t at = text.find('\n', text.size() / 2) + 1;
    text.insert(at, "y");
    const auto change = highlighter.shift_highlight_spans(TextEdit{at, at, at + 1}, StringHighlightText(text), true);
    EXPECT_FALSE(change.pending);
    EXPECT_FALSE(change.folds_changed);
    ASSERT_TRUE(change.restyle);
    EXPECT_EQ(change.restyle->start, at);
    EXPECT_EQ(change.restyle->end, text.find('\n', at) + 1);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(js_grammar(), text));
}

TEST(EditorHighlighter, NewTextDropsTheWorkLeftForTheOldOne)
{
    auto highlighter = javascript();
    // 70000 bytes leave work pending on purpose; the report of a seven-byte text must drop it, or
    // a later step would colour lines that are gone.
    highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(large_text(70000)), true);
    ASSERT_TRUE(highlighter.pending());
    report(highlighter, std::nullopt, "var y;\n", true);
    EXPECT_FALSE(highlighter.pending());
    ASSERT_FALSE(highlighter.spans().empty());
    EXPECT_LE(highlighter.spans().back().end, 7u);
}

// A step that finds lines its records do not describe (an edit whose
// report is still to come) leaves them alone.
TEST(EditorHighlighter, StepWaitsForTheReportOfAnEditItHasNotSeen)
{
    auto highlighter = javascript();
    highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(large_text(100000)), true);
    ASSERT_TRUE(highlighter.pending());
    // The step is given a text whose replacement was not reported. It keeps pending set and
    // returns no restyle, so the work is still there to go on with after the report.
    const auto change = highlighter.continue_highlight(StringHighlightText("var y;\n"));
    EXPECT_TRUE(change.pending);
    EXPECT_FALSE(change.restyle);
}

TEST(EditorHighlighter, ApplyEditsReportsEachChangeInOrder)
{
    auto highlighter = javascript();
    report(highlighter, std::nullopt, "x = \"abc\";\n");
    const std::string once = " x = \"abc\";\n";
    const std::string twice = "  x = \"abc\";\n";
    const StringHighlightText first(once);
    const StringHighlightText second(twice);
    // Each edit comes with a pointer to the text as that edit left it, so both texts must live
    // through the call. The second insert counts in the first one's result: the string goes from 4
    // to 5 to 6.
    highlighter.apply_edits({{TextEdit{0, 0, 1}, &first}, {TextEdit{0, 0, 1}, &second}}, false);
    const auto spans = highlighter.spans();
    EXPECT_TRUE(std::find(spans.begin(), spans.end(), EditorSpan{6, 11, "string"}) != spans.end());
}

// Braces typed or lines added move the fold ranges at once.
TEST(EditorHighlighter, FoldRangesFollowEdits)
{
    std::string text = "function f() {\n  return 1;\n}\n";
    auto highlighter = javascript();
    report(highlighter, std::nullopt, text, true);
    // A line added on top moves the fold from {0, 2} to {1, 3}; once the { is erased below, the }
    // closes nothing and no fold is left.
    text.insert(0, "\n");
    EXPECT_TRUE(report(highlighter, TextEdit{0, 0, 1}, text, true).folds_changed);
    EXPECT_EQ(highlighter.fold_ranges_snapshot(), (std::vector<FoldRange>{{1, 3}}));
    const std::size_t brace = text.find('{');
    text.erase(brace, 1);
    EXPECT_TRUE(report(highlighter, TextEdit{brace, brace + 1, brace}, text, true).folds_changed);
    EXPECT_TRUE(highlighter.fold_ranges_snapshot().empty());
}

TEST(EditorHighlighter, RunsCoverTheRangeWithThemeStyles)
{
    auto highlighter = javascript();
    const std::string text = "x = \"abc\";\n";
    report(highlighter, std::nullopt, text);
    HighlightStyle red;
    red.color = Hsla{0, 1, 0.5f, 1};
    const ThemeLookup theme = [&](std::string_view name) -> std::optional<HighlightStyle> {
        if (name == "string")
            return red;
        return std::nullopt;
    };
    // The string run [4, 9) is cut to the asked range and becomes [4, 7). Runs tile the range
    // without gaps, so a range past the end of the text still gets one run in the default style,
    // while an empty range gets none.
    const auto runs = highlighter.highlight_runs({2, 7}, theme);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().first.start, 2u);
    EXPECT_EQ(runs.back().first.end, 7u);
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i - 1].first.end, runs[i].first.start);
    EXPECT_TRUE(std::find(runs.begin(), runs.end(), std::pair{ByteRange{4, 7}, red}) != runs.end());

    EXPECT_TRUE(highlighter.highlight_runs({3, 3}, theme).empty());
    const auto beyond = highlighter.highlight_runs({100, 120}, theme);
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(beyond.front(), (std::pair{ByteRange{100, 120}, HighlightStyle{}}));
}

// Re-highlighting after edits reuses lines from earlier runs; the result is
// still that of highlighting the new text afresh, also when an edit changes
// the state of every line after it.
TEST(EditorHighlighter, RehighlightAfterEditsMatchesAFreshRun)
{
    const auto& grammar = js_grammar();
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "function f" + std::to_string(i % 7) + "(a) { return a + \"s\"; } // c\n";
    auto highlighter = javascript();
    report(highlighter, std::nullopt, text);
    ASSERT_EQ(highlighter.spans(), highlight_editor_text(grammar, text));

    // No line of this text contains a closing mark, so the comment opened here runs to the end and
    // changes the state of the lines after it; taking it out again must bring the first colours
    // back.
    const std::size_t middle = text.size() / 2;
    std::string commented = text;
    commented.insert(middle, "/*");
    report(highlighter, TextEdit{middle, middle, middle + 2}, commented);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, commented));
    EXPECT_EQ(highlighter.spans().back().style, "comment");

    report(highlighter, TextEdit{middle, middle + 2, middle}, text);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text));

    // Lines joined and split again.
    const std::size_t line_break = text.find('\n', middle);
    std::string joined = text;
    joined.erase(line_break, 1);
    report(highlighter, TextEdit{line_break, line_break + 1, line_break}, joined);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, joined));
    report(highlighter, TextEdit{line_break, line_break, line_break + 1}, text);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text));
}

namespace {

// A text whose lines carry state: block comments and template strings
// that span lines, so an edit may recolour everything after it.
std::string stateful_text(std::size_t size)
{
    // The first and last lines are one pair of braces, so a fold spans the whole text and depends
    // on lines far apart. One line in five is followed by a comment and a template string that
    // each run over a line end.
    std::string text = "{\n";
    for (int i = 0; text.size() < size; ++i) {
        text += "function f" + std::to_string(i % 7) + "(a) { return a + \"s\"; } // c\n";
        if (i % 5 == 0)
            text += "/* one\n   two */ let t = `x\n${a}`;\n";
    }
    return text + "}\n";
}

// The offset counts in the text as the earlier edits of the same list left it, not in the
// original.
struct Edit {
    std::size_t at = 0;
    std::size_t removed = 0;
    std::string inserted;
};

// Puts the edit into `text` and reports it; the report colours the edited
// lines alone.
void report_during_pass(EditorHighlighter& highlighter, std::string& text, const Edit& edit)
{
    text.replace(edit.at, edit.removed, edit.inserted);
    // The old end counts in the text before the edit and the new end in the one after: replacing 3
    // bytes at 10 by 5 gives {10, 13, 15}.
    const TextEdit change{edit.at, edit.at + edit.removed, edit.at + edit.inserted.size()};
    EXPECT_FALSE(highlighter.shift_highlight_spans(change, StringHighlightText(text), true).pending);
}

} // namespace

// A text of short lines has millions of runs, which the pass stores a
// batch at a time: the runs across each batch's edge join as in one pass.
TEST(EditorHighlighter, AWholeTextPassOfMillionsOfRunsColoursAsOneRunOverTheText)
{
    std::string text;
    // 3 MiB in lines of up to 28 bytes make about 116,000 lines. The check below for more than
    // 524,288 spans thus needs over four runs a line, which guards against a text with too few
    // runs for this test.
    for (int line = 0; text.size() < (3u << 20); ++line)
        text += "var a" + std::to_string(line) + " = \"s\" + 1; // c\n";
    auto highlighter = javascript();
    ASSERT_TRUE(highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(text), true).pending);
    // The job gets its own snapshot and works without the highlighter, so edits can go on
    // meanwhile; here it is called on the spot and adopted at once.
    const WholeTextJob job = highlighter.hand_off_to_whole_pass(TextSnapshot(text));
    HighlightChange change = highlighter.adopt_whole_pass(job(std::stop_token()), StringHighlightText(text));
    while (change.pending)
        change = highlighter.continue_highlight(StringHighlightText(text));
    const std::vector<EditorSpan> spans = highlighter.spans();
    EXPECT_GT(spans.size(), std::size_t{1} << 19);
    EXPECT_EQ(spans, highlight_editor_text(js_grammar(), text));
}

// Keys typed while the first pass over a long text runs elsewhere are
// replayed on its result: the colours and folds come out as those of a
// fresh pass over the final text.
TEST(EditorHighlighter, EditsMadeDuringTheWholeTextPassEndAsAFreshRun)
{
    const std::string original = stateful_text(120000);
    // Both offsets are line starts, so middle - 1 in the cases below is a line end, and deleting
    // it joins two lines. The other offset lies in the last 3000 bytes, far past what the first
    // report coloured.
    const std::size_t middle = original.find('\n', original.size() / 2) + 1;
    const std::size_t late = original.find('\n', original.size() - 3000) + 1;
    struct Case {
        const char* name;
        std::vector<Edit> edits;
    };
    // Offsets follow the edits before them: the first case types "var " at 0 to 3 and then deletes
    // the byte at 3, the space just typed.
    const Case cases[] = {
        {"typing at the start", {{0, 0, "v"}, {1, 0, "a"}, {2, 0, "r"}, {3, 0, " "}, {3, 1, ""}}},
        {"a comment opened at the start reaches every line", {{0, 0, "/"}, {1, 0, "*"}}},
        {"typing where the pass alone has been", {{middle, 0, "x"}, {middle + 1, 0, "`"}, {late, 0, "y"}}},
        {"lines joined and split", {{middle - 1, 1, ""}, {late, 0, "\n\n"}, {2, 0, "\n"}}},
        {"lines typed in one place", {{middle + 5, 0, "\n"}, {middle + 6, 0, "\n"}, {middle + 7, 0, "`"}}},
        {"a paste over many lines, then a deletion before it", {{100, 5000, "a\n/*\nb"}, {0, 2, ""}}},
        {"a brace removed", {{0, 1, ""}}},
    };
    const auto& grammar = js_grammar();
    for (const Case& c : cases) {
        auto highlighter = javascript();
        std::string text = original;
        ASSERT_TRUE(highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(text), true).pending);
        // From here on the pending work belongs to the job, so pending() is false and an edit
        // colours just its own lines. The job still reads the snapshot of the unedited text;
        // adopting its result has to bring the two together.
        const WholeTextJob job = highlighter.hand_off_to_whole_pass(TextSnapshot(text));
        EXPECT_FALSE(highlighter.pending()) << c.name;
        for (const Edit& edit : c.edits)
            report_during_pass(highlighter, text, edit);

        const StringHighlightText lines(text);
        HighlightChange change = highlighter.adopt_whole_pass(job(std::stop_token()), lines);
        // At the hand-off the lines past the first part had no colours yet, so adopting asks for
        // the whole text to be restyled, at its present length.
        ASSERT_TRUE(change.restyle) << c.name;
        EXPECT_EQ(*change.restyle, (ByteRange{0, text.size()})) << c.name;
        while (change.pending)
            change = highlighter.continue_highlight(lines);
        EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text)) << c.name;
        auto fresh = javascript();
        report(fresh, std::nullopt, text, true);
        EXPECT_EQ(highlighter.fold_ranges_snapshot(), fresh.fold_ranges_snapshot()) << c.name;

        // Later edits go on from the adopted states.
        text.insert(0, "/*");
        report(highlighter, TextEdit{0, 0, 2}, text, true);
        EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text)) << c.name;
    }
}

// A pass made for a text since replaced, or stopped, changes nothing.
TEST(EditorHighlighter, APassForAnOlderTextIsIgnored)
{
    auto highlighter = javascript();
    const std::string old_text = stateful_text(60000);
    highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(old_text), true);
    // The job is made first and its text replaced before it runs, so its result no longer matches
    // what the highlighter holds; an empty restyle shows that it was turned away.
    const WholeTextJob old_job = highlighter.hand_off_to_whole_pass(TextSnapshot(old_text));
    const std::string text = "var y = 'z';\n";
    report(highlighter, std::nullopt, text, true);
    const auto spans = highlighter.spans();

    const StringHighlightText lines(text);
    EXPECT_FALSE(highlighter.adopt_whole_pass(old_job(std::stop_token()), lines).restyle);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(highlighter.adopt_whole_pass(old_job(stopped.get_token()), lines).restyle);
    EXPECT_EQ(highlighter.spans(), spans);
    EXPECT_EQ(spans, highlight_editor_text(js_grammar(), text));
}

namespace {

EditorHighlighter html()
{
    auto highlighter = highlighter_for_language("html");
    EXPECT_TRUE(highlighter);
    return std::move(*highlighter);
}

// A page whose elements span lines in every way the fold scan knows.
std::string html_page(int sections)
{
    // The pieces are hard on a fold scan: a > inside a quoted attribute, li elements with no end
    // tag, a <div> within a comment, and a < within a script. With twelve sections, 0, 3, 6 and 9
    // get the comment and script, and 1, 5 and 9 the div split over two lines.
    std::string text = "<!DOCTYPE html>\n<html>\n<head>\n<style>\nbody { color: red }\n</style>\n</head>\n<body>\n";
    for (int i = 0; i < sections; ++i) {
        text += "<section id=\"s" + std::to_string(i) + "\">\n<p>Some <b>bold</b> words\nover two lines</p>\n";
        if (i % 3 == 0)
            text += "<!-- a note\n<div>\n-->\n<script>\nif (a < b) {\n  f();\n}\n</script>\n";
        if (i % 4 == 1)
            text += "<div\n  class=\"x>y\">\n<ul>\n<li>one\n<li>two\n</ul>\n</div>\n";
        text += "</section>\n";
    }
    return text + "</body>\n</html>\n";
}

// What random edits are made of: tags, their parts, lines and braces.
const std::vector<std::string> tag_pieces = {"<div>", "</div>", "\n", "\n\n", "<p", ">", "\"", "'", "<!--", "-->",
    "<![CDATA[", "]]>", "<br/>", "<script>", "</script>", "<style>", "</", "x", "<SPAN>", "</span>", "{", "}", "/*",
    "*/"};

// Puts the edit into `text`, reports it and runs the work it leaves; then
// the colours and folds are those of a fresh pass over the new text.
void expect_fresh_after(EditorHighlighter& highlighter, std::string& text, const Edit& edit, const std::string& name)
{
    text.replace(edit.at, edit.removed, edit.inserted);
    report(highlighter, TextEdit{edit.at, edit.at + edit.removed, edit.at + edit.inserted.size()}, text, true);
    // Folds are compared with compute_fold_ranges, which scans the text by itself, and spans with
    // a second highlighter that has seen no edit.
    EXPECT_EQ(highlighter.fold_ranges_snapshot(), compute_fold_ranges("html", text)) << name;
    auto fresh = html();
    report(fresh, std::nullopt, text, true);
    EXPECT_EQ(highlighter.spans(), fresh.spans()) << name;
}

} // namespace

// Element folds are kept line by line: after any edit, and however far its
// effect reaches, they equal those of a fresh scan.
TEST(EditorHighlighter, ElementFoldsAfterEditsMatchAFreshScan)
{
    const std::string original = html_page(12);
    // Section 6 begins near the middle of the page and holds a comment and a script. Its first
    // line is 18 bytes long, so middle + 30 falls inside the word "bold".
    const std::size_t middle = original.find("<section id=\"s6\"");
    const std::size_t script = original.find("<script>");
    // "<!-- a note" and its line end take 12 bytes, so comment + 13 is one byte into the comment's
    // second line.
    const std::size_t comment = original.find("<!--");
    const std::size_t end = original.size();
    struct Case {
        const char* name;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        {"typing text", {{middle + 30, 0, "x"}, {middle + 31, 0, "y"}, {middle + 32, 0, " "}}},
        {"a tag typed in text", {{middle + 30, 0, "<"}, {middle + 31, 0, "b"}, {middle + 32, 0, ">"}}},
        {"an end tag removed", {{original.find("</section>", middle), 10, ""}}},
        {"lines added and joined", {{middle, 0, "\n\n"}, {middle + 1, 1, ""}, {middle + 40, 0, "<div>\n\n\n"}}},
        {"a comment opened with no end", {{middle, 0, "<!--"}}},
        {"typing inside a comment over three lines", {{comment + 13, 0, "x"}, {comment + 14, 0, "\n"}}},
        {"a comment's end removed", {{original.find("-->"), 3, ""}}},
        {"a script's end tag renamed", {{original.find("</script>") + 2, 6, "SCRIPT"}}},
        {"a raw-text element opened", {{script, 0, "<pre>\n"}}},
        {"a quote opened in a tag", {{original.find("class=") + 6, 0, "\""}}},
        {"many lines replaced by one", {{comment, middle - comment, "<div>"}}},
        {"typing at the end", {{end, 0, "<div"}, {end + 4, 0, "\n"}, {end + 5, 0, "</div"}}},
        {"a brace on an element's line", {{middle, 0, "{\n\n}"}}},
        {"everything removed and typed again", {{0, end, ""}, {0, 0, "<p>\n\n</p>"}}},
    };
    for (const Case& c : cases) {
        auto highlighter = html();
        std::string text = original;
        report(highlighter, std::nullopt, text, true);
        // Folds agree before the edits, so a later difference is the work of an edit.
        ASSERT_EQ(highlighter.fold_ranges_snapshot(), compute_fold_ranges("html", text)) << c.name;
        for (const Edit& edit : c.edits)
            expect_fresh_after(highlighter, text, edit, c.name);
    }
}

// A walk of random edits made of tag fragments, each followed by the check.
TEST(EditorHighlighter, ElementFoldsFollowRandomEdits)
{
    std::mt19937 random(7);
    auto highlighter = html();
    std::string text = html_page(3);
    report(highlighter, std::nullopt, text, true);
    for (int step = 0; step < 400; ++step) {
        // The + 1 lets an edit land at the very end. About one step in three also deletes, up to
        // 39 bytes, cut down to what the text still holds after that offset.
        const std::size_t at = random() % (text.size() + 1);
        const std::size_t removed = random() % 3 == 0 ? std::min<std::size_t>(random() % 40, text.size() - at) : 0;
        expect_fresh_after(
            highlighter, text, {at, removed, tag_pieces[random() % tag_pieces.size()]}, "step " + std::to_string(step));
        // Each step goes on from the one before, so after a first difference the rest could report
        // the same one over and over.
        if (HasFailure())
            return;
    }
}

// Keys typed near one place into a markup text while its first pass runs
// elsewhere end in the colours and folds of a fresh pass too.
TEST(EditorHighlighter, EditsDuringTheWholeTextPassKeepElementFolds)
{
    // 400 sections are more than the first report colours, which the assertion below relies on:
    // the job is handed off while work is pending.
    const std::string original = html_page(400);
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        auto highlighter = html();
        std::string text = original;
        ASSERT_TRUE(highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(text), true).pending);
        const WholeTextJob job = highlighter.hand_off_to_whole_pass(TextSnapshot(text));
        // Up to twelve edits fall within 300 bytes after one place, as typing does. The min below
        // is needed since the place may lie near the end and deletions shorten the text.
        const std::size_t place = random() % text.size();
        for (int edits = 1 + static_cast<int>(random() % 12); edits > 0; --edits) {
            const std::size_t at = std::min(text.size(), place + random() % 300);
            const std::size_t removed = random() % 3 == 0 ? std::min<std::size_t>(random() % 40, text.size() - at) : 0;
            report_during_pass(highlighter, text, {at, removed, tag_pieces[random() % tag_pieces.size()]});
        }
        const StringHighlightText lines(text);
        HighlightChange change = highlighter.adopt_whole_pass(job(std::stop_token()), lines);
        while (change.pending)
            change = highlighter.continue_highlight(lines);
        auto fresh = html();
        report(fresh, std::nullopt, text, true);
        EXPECT_EQ(highlighter.spans(), fresh.spans()) << "seed " << seed;
        EXPECT_EQ(highlighter.fold_ranges_snapshot(), compute_fold_ranges("html", text)) << "seed " << seed;
    }
}

// Random edits anywhere, on runs coloured in steps and on runs adopted from a
// whole-text pass: after each report the runs, all of them and those of any
// range, are those of a fresh pass over the text.
TEST(EditorHighlighter, RandomEditsEndAsAFreshRun)
{
    const auto& grammar = js_grammar();
    const std::string pieces[] = {"x", "\"", "/*", "*/", "\n", "`", "{", "}", "let a = 1;\n", "// c\n", ""};
    for (const bool adopted : {false, true}) {
        std::mt19937 random(adopted ? 11 : 7);
        std::string text = stateful_text(12000);
        auto highlighter = javascript();
        if (adopted) {
            const StringHighlightText lines(text);
            highlighter.shift_highlight_spans(std::nullopt, lines, true);
            const WholeTextJob job = highlighter.hand_off_to_whole_pass(TextSnapshot(text));
            HighlightChange change = highlighter.adopt_whole_pass(job(std::stop_token()), lines);
            while (change.pending)
                change = highlighter.continue_highlight(lines);
        } else {
            report(highlighter, std::nullopt, text, true);
        }
        for (int step = 0; step < 150; ++step) {
            const std::size_t at = random() % (text.size() + 1);
            // About one step in four removes up to 299 bytes, bounded by the end of the text. With
            // the empty piece inserted and nothing removed the edit is empty, and the runs must
            // stay as they were.
            const std::size_t removed = std::min<std::size_t>(random() % 4 == 0 ? random() % 300 : 0, text.size() - at);
            const std::string& inserted = pieces[random() % std::size(pieces)];
            text.replace(at, removed, inserted);
            report(highlighter, TextEdit{at, at + removed, at + inserted.size()}, text, true);
            const auto fresh = highlight_editor_text(grammar, text);
            ASSERT_EQ(highlighter.spans(), fresh) << (adopted ? "adopted, step " : "in steps, step ") << step;

            const std::size_t from = random() % (text.size() + 1);
            const std::size_t to = std::min<std::size_t>(from + random() % 400, text.size());
            std::vector<EditorSpan> expected;
            // A run belongs to the range when it ends after the start and begins before the end,
            // and it is returned whole, not cut: for [7, 20) a run [4, 9) is expected as it
            // stands, while one ending at 7 is left out.
            std::copy_if(fresh.begin(), fresh.end(), std::back_inserter(expected),
                [&](const EditorSpan& span) { return span.end > from && span.start < to; });
            ASSERT_EQ(highlighter.spans_in({from, to}), expected) << step << " [" << from << ", " << to << ")";
        }
    }
}

namespace {

// A text that counts the bytes the highlighter reads from it.
class CountingText final : public HighlightText {
public:
    explicit CountingText(std::string_view text) : text_(text) {}

    std::size_t size() const override { return text_.size(); }
    std::size_t line_count() const override { return text_.line_count(); }
    std::size_t line_start(std::size_t line) const override { return text_.line_start(line); }
    std::size_t line_of(std::size_t offset) const override { return text_.line_of(offset); }
    std::string_view bytes(std::size_t start, std::size_t end, std::string& scratch) const override
    {
        // Counts the length asked for, so bytes read twice count twice and a bound on the sum also
        // catches repeated work.
        read += end - start;
        return text_.bytes(start, end, scratch);
    }

    // Mutable because bytes is const in the interface it overrides.
    mutable std::size_t read = 0;

private:
    StringHighlightText text_;
};

std::string_view style_at(const std::vector<EditorSpan>& spans, std::size_t offset)
{
    // Ends are exclusive, so of two touching runs the later one owns the offset between them; an
    // offset in no run gives an empty style.
    for (const EditorSpan& span : spans) {
        if (span.start <= offset && offset < span.end)
            return span.style;
    }
    return {};
}

} // namespace

// A line of megabytes costs as much as the part of it that is coloured, on
// the UI thread and in the whole-text pass alike; the lines after it go on
// from the state at the cut.
TEST(EditorHighlighter, LongLinesAreColouredUpToTheBound)
{
    struct Case {
        const char* name;
        std::string opening;
        std::string_view head_style;
        std::string_view next_line_style;
    };
    const Case cases[] = {
        {"a string, which a line's end closes", "x = '", "string", "string"},
        {"a comment left open at the cut", "/*", "comment", "comment"},
    };
    const auto& grammar = js_grammar();
    const std::string next_line = "var s = \"s\";\n";
    for (const Case& c : cases) {
        // The line is over 4 MiB long, yet counted.read must stay under twice the bound: colouring
        // stops at tokenized_line_bytes and leaves the rest without runs.
        const std::string long_line = c.opening + std::string(4u << 20, 'a');
        std::string text = long_line;
        text += '\n';
        text += next_line;
        // This is the first quote of the line after, which stands at 8 in that line. In the string
        // case the line end has closed the long string and this quote opens a new one; in the
        // comment case it is still inside the comment.
        const std::size_t next_string = long_line.size() + 1 + next_line.find('"');

        auto highlighter = javascript();
        const CountingText counted(text);
        HighlightChange change = highlighter.shift_highlight_spans(std::nullopt, counted, true);
        while (change.pending)
            change = highlighter.continue_highlight(counted);
        EXPECT_LT(counted.read, 2 * textmate::tokenized_line_bytes) << c.name;
        const auto spans = highlighter.spans();
        EXPECT_EQ(style_at(spans, c.opening.size()), c.head_style) << c.name;
        EXPECT_TRUE(highlighter.spans_in({textmate::tokenized_line_bytes, long_line.size()}).empty()) << c.name;
        EXPECT_EQ(style_at(spans, next_string), c.next_line_style) << c.name;
        EXPECT_EQ(spans, highlight_editor_text(grammar, text)) << c.name;

        // Keys typed and deleted in the line: past its coloured part nothing
        // is read again; in that part, the part is.
        struct Key {
            std::size_t at;
            bool typed;
            bool read_again;
        };
        const std::size_t middle = long_line.size() / 2;
        const std::size_t bound = textmate::tokenized_line_bytes;
        // The keys work on one text in turn, not on fresh copies. An insert at the bound still
        // touches the coloured part and makes it be read again; one byte further does not. The
        // delete at bound - 100 draws a byte from past the cut into that part.
        for (const Key key : {Key{middle, true, false}, Key{middle, false, false}, Key{bound + 1, true, false},
                 Key{bound, true, true}, Key{bound - 100, false, true}, Key{c.opening.size(), true, true}}) {
            const std::size_t end = key.typed ? key.at + 1 : key.at;
            if (key.typed)
                text.insert(key.at, "y");
            else
                text.erase(key.at, 1);
            const CountingText typed(text);
            change =
                highlighter.shift_highlight_spans(TextEdit{key.at, key.typed ? key.at : key.at + 1, end}, typed, true);
            EXPECT_FALSE(change.pending) << c.name << " at " << key.at;
            EXPECT_EQ(typed.read > 0, key.read_again) << c.name << " at " << key.at;
            EXPECT_LT(typed.read, 2 * textmate::tokenized_line_bytes) << c.name;
            EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text)) << c.name << " at " << key.at;
        }

        // The first pass made elsewhere, reading the text in its chunks.
        auto passed = javascript();
        // A budget of 0 colours nothing here, so the whole of the work goes to the job.
        passed.shift_highlight_spans(std::nullopt, StringHighlightText(text), true, 0);
        const WholeTextJob job = passed.hand_off_to_whole_pass(ChunkedText(text).snapshot());
        change = passed.adopt_whole_pass(job(std::stop_token()), StringHighlightText(text));
        EXPECT_FALSE(change.pending) << c.name;
        EXPECT_EQ(passed.spans(), highlighter.spans()) << c.name;
    }
}

// A whole new text may come with its per-line records made elsewhere: its
// colours and folds are those of a fresh run, and records made for another
// count of lines are left alone.
TEST(EditorHighlighter, AWholeNewTextTakesLineRecordsMadeElsewhere)
{
    const std::string before = stateful_text(3000);
    const std::string after = stateful_text(9000) + "/* open";
    const auto lines = static_cast<std::size_t>(std::count(after.begin(), after.end(), '\n')) + 1;
    for (const std::size_t made_for : {lines, lines + 1}) {
        for (const bool folds : {false, true}) {
            auto highlighter = javascript();
            report(highlighter, std::nullopt, before, folds);
            // The records have to be offered before the edit they are meant for is reported, as
            // they are there for that report to take up.
            highlighter.offer_line_records(EditorHighlighter::blank_line_records(made_for));
            report(highlighter, TextEdit{0, before.size(), after.size()}, after, folds);
            auto fresh = javascript();
            report(fresh, std::nullopt, after, folds);
            EXPECT_EQ(highlighter.spans(), fresh.spans()) << made_for << folds;
            EXPECT_EQ(highlighter.fold_ranges_snapshot(), fresh.fold_ranges_snapshot()) << made_for << folds;
        }
    }
}

namespace {

// Runs the work a change leaves, each long line as its job run on the spot.
void finish_apart(EditorHighlighter& highlighter, HighlightChange change, const HighlightText& lines)
{
    // A long line goes first, as the lines after it start from the state it ends in. Its job is
    // run and adopted on the spot; the loop ends when neither steps nor a long line are left.
    while (change.pending || change.long_line) {
        change = change.long_line
            ? highlighter.adopt_long_line(highlighter.hand_off_long_line()(std::stop_token()), lines)
            : highlighter.continue_highlight(lines);
    }
}

// Lines of some kilobytes among short ones, with comments and template
// strings that carry state from one line to the next.
std::string text_with_long_lines()
{
    std::string long_line = "let w = [";
    // The line reaches three times the threshold, so it still counts as long after the small edits
    // of the cases.
    while (long_line.size() < 3 * EditorHighlighter::long_line_bytes)
        long_line += "\"s\", 1, /* c */ `t`, ";
    long_line += "];\n";
    std::string text = stateful_text(3000);
    for (int i = 0; i < 4; ++i)
        text += long_line + stateful_text(800);
    return text;
}

} // namespace

// Long lines tokenized by jobs end in the colours and folds of a fresh run,
// whether an edit comes while the job is out, or a whole-text pass lands
// before it.
TEST(EditorHighlighter, LongLinesTokenizedApartEndAsAFreshRun)
{
    const std::string original = text_with_long_lines();
    const std::size_t in_long_line = original.find("let w") + 100;
    const std::size_t last_long_line = original.rfind("let w") + 50;
    const std::size_t short_line = original.find("function");
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        // Edits reported while the first edit's job is out.
        std::vector<Edit> while_out;
    };
    // The last case removes a whole short line, its line end included, above the long line whose
    // job is out: the job's result then belongs one line further up than when it was handed off.
    const Case cases[] = {
        {"a key in a long line", {{in_long_line, 0, "x"}}, {}},
        {"a comment opened in a long line reaches every line after", {{in_long_line, 0, "/*"}}, {}},
        {"a comment opened on the line before a long line", {{original.find("let w") - 1, 0, "/*"}}, {}},
        {"a long line joined with the next", {{original.find('\n', in_long_line), 1, ""}}, {}},
        {"keys typed while the job is out", {{in_long_line, 0, "x"}}, {{in_long_line + 1, 0, "`"}}},
        {"a line removed above while the job is out", {{last_long_line, 0, "'"}},
            {{short_line, original.find('\n', short_line) + 1 - short_line, ""}}},
    };
    const auto& grammar = js_grammar();
    for (const Case& c : cases) {
        auto highlighter = javascript();
        // Asked for before the first report, so that the long lines of that pass go to jobs as
        // well.
        highlighter.tokenize_long_lines_apart();
        std::string text = original;
        finish_apart(highlighter, highlighter.shift_highlight_spans(std::nullopt, StringHighlightText(text), true),
            StringHighlightText(text));
        ASSERT_EQ(highlighter.spans(), highlight_editor_text(grammar, text)) << c.name;
        for (const Edit& edit : c.edits) {
            text.replace(edit.at, edit.removed, edit.inserted);
            const StringHighlightText lines(text);
            HighlightChange change = highlighter.shift_highlight_spans(
                TextEdit{edit.at, edit.at + edit.removed, edit.at + edit.inserted.size()}, lines, true);
            ASSERT_TRUE(change.long_line) << c.name;
            // Nothing is pending in steps, since the lines after the long one cannot be settled
            // until the job tells in which state it ends.
            EXPECT_FALSE(change.pending) << c.name;
            const LongLineJob job = highlighter.hand_off_long_line();
            for (const Edit& late : c.while_out) {
                text.replace(late.at, late.removed, late.inserted);
                const HighlightChange moved = highlighter.shift_highlight_spans(
                    TextEdit{late.at, late.at + late.removed, late.at + late.inserted.size()},
                    StringHighlightText(text), true);
                // An edit made meanwhile asks for no second job and leaves no steps to run, but
                // pending() still says that work is open while the first job is out.
                EXPECT_FALSE(moved.pending || moved.long_line) << c.name;
                EXPECT_TRUE(highlighter.pending()) << c.name;
            }
            const StringHighlightText now(text);
            // The job has tokenized the line as it was before the late edits, so adopting may
            // leave more work, even a long line again; finish_apart takes that to the end with the
            // present text.
            finish_apart(highlighter, highlighter.adopt_long_line(job(std::stop_token()), now), now);
        }
        EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text)) << c.name;
        auto fresh = javascript();
        report(fresh, std::nullopt, text, true);
        EXPECT_EQ(highlighter.fold_ranges_snapshot(), fresh.fold_ranges_snapshot()) << c.name;
    }

    // A whole-text pass adopted while a job is out: the job's tokenizer and
    // runs come back to nothing.
    auto highlighter = javascript();
    highlighter.tokenize_long_lines_apart();
    std::string text = original;
    const StringHighlightText lines(text);
    // The last argument allows as many bytes as stand before the first long line, so this report
    // stops with work pending, and the next step is the one that meets the long line and asks for
    // a job.
    ASSERT_TRUE(highlighter.shift_highlight_spans(std::nullopt, lines, true, original.find("let w")).pending);
    HighlightChange change = highlighter.continue_highlight(lines);
    ASSERT_TRUE(change.long_line);
    const LongLineJob late_job = highlighter.hand_off_long_line();
    const WholeTextJob pass = highlighter.hand_off_to_whole_pass(TextSnapshot(text));
    finish_apart(highlighter, highlighter.adopt_whole_pass(pass(std::stop_token()), lines), lines);
    const auto adopted = highlighter.spans();
    EXPECT_EQ(adopted, highlight_editor_text(grammar, text));
    // The pass has already coloured the line, so the late result changes nothing. The edit after
    // it shows that colouring still goes on correctly from the adopted line states.
    EXPECT_FALSE(highlighter.adopt_long_line(late_job(std::stop_token()), lines).restyle);
    EXPECT_EQ(highlighter.spans(), adopted);
    text.insert(in_long_line, "/*");
    const StringHighlightText edited(text);
    finish_apart(highlighter,
        highlighter.shift_highlight_spans(TextEdit{in_long_line, in_long_line, in_long_line + 2}, edited, true),
        edited);
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text));
}
