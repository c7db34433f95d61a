/*
 * Drives the editor's incremental highlighter with a task runner that the test fires by hand, so
 * no timers or threads are involved. Text up to 64 KiB is highlighted within the report itself;
 * larger text keeps its old runs, shifted by the edit, until a delayed job delivers new ones. A
 * newer report drops the pending job, and the runner sees this through a flag shared with the task
 * handle. The tests look at the runs, the fold ranges and the number of jobs that ran to tell
 * these paths apart.
 */
#include "libs/textmate/data/embedded_data.h"
#include "src/text/highlight/editor_highlighter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace scrivlet;

namespace {

// Holds started tasks until the test fires them; a dropped task is
// cancelled and never applies.
class ManualRunner : public HighlightTaskRunner {
public:
    // One started task. The delay is only recorded for the test to inspect; nothing waits for it.
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<HighlightResult()> job;
        std::function<void(HighlightResult)> apply;
        std::shared_ptr<bool> cancelled;
    };

    std::unique_ptr<HighlightTask> start(std::chrono::milliseconds delay, std::function<HighlightResult()> job,
                                         std::function<void(HighlightResult)> apply) override
    {
        // The flag is owned jointly by the queue entry and the returned handle, because either can
        // go first: the highlighter may drop the handle while the entry is queued, and fire() may
        // clear the entry while the handle lives on.
        auto cancelled = std::make_shared<bool>(false);
        pending.push_back({delay, std::move(job), std::move(apply), cancelled});
        return std::make_unique<Task>(cancelled);
    }

    // Runs every task still alive; returns how many ran.
    int fire()
    {
        int ran = 0;
        // Neither job nor apply may start another task from here, since growing the vector would
        // invalidate this loop.
        for (auto& task : pending) {
            if (*task.cancelled)
                continue;
            ++ran;
            // Job and apply run back to back on the calling thread, so the results are in place
            // when fire() returns.
            task.apply(task.job());
        }
        pending.clear();
        return ran;
    }

    std::vector<Pending> pending;

private:
    struct Task : HighlightTask {
        explicit Task(std::shared_ptr<bool> cancelled) : cancelled(std::move(cancelled)) {}
        // Destroying the handle is how a task gets cancelled; there is no separate call for it.
        ~Task() override { *cancelled = true; }
        std::shared_ptr<bool> cancelled;
    };
};

SharedText share(std::string text)
{
    return std::make_shared<const std::string>(std::move(text));
}

EditorHighlighter javascript()
{
    auto highlighter = highlighter_for_language("js");
    EXPECT_TRUE(highlighter);
    return std::move(*highlighter);
}

// Fills up with whole lines and then cuts to the exact size, because the tests probe the limit to
// the byte. For 70000 it appends 6364 lines of 11 bytes, 70004 in all, and drops the last four,
// leaving an unfinished line.
std::string large_text(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "var x = 1;\n";
    text.resize(size);
    return text;
}

} // namespace

TEST(HighlighterForLanguage, ResolvesAliasesAndRefusesPlainText)
{
    for (const char* name : {"plaintext", "Plain", "PLAINTEXT", "text", "txt", "no-such-language", ""})
        EXPECT_FALSE(highlighter_for_language(name)) << name;
    for (const char* name : {"js", "JavaScript", "py", "sh", "C++", "make", "markdown_inline", "embedded_template",
                             "csharp", "rust", "html", "dockerfile", "restructuredtext", "properties", "vue"})
        EXPECT_TRUE(highlighter_for_language(name)) << name;
    // The name is matched loosely but reported back as the caller spelled it, not as the grammar's
    // own name.
    const auto highlighter = highlighter_for_language("Markdown-Inline");
    ASSERT_TRUE(highlighter);
    EXPECT_EQ(highlighter->language(), "Markdown-Inline");
}

TEST(EditorHighlighter, FirstReportFillsSpansAndFolds)
{
    ManualRunner runner;
    auto highlighter = javascript();
    EXPECT_TRUE(highlighter.spans().empty());
    // The text is small, so runs and folds are ready on return and the empty callback is enough.
    highlighter.shift_highlight_spans(std::nullopt, share("function f() {\n  return 1;\n}\n"), true, runner, {});
    EXPECT_FALSE(highlighter.spans().empty());
    EXPECT_EQ(highlighter.fold_ranges_snapshot(), (std::vector<FoldRange>{{0, 2}}));
    // The same text with folding turned off must clear the earlier folds rather than keep them.
    highlighter.shift_highlight_spans(std::nullopt, share("function f() {\n  return 1;\n}\n"), false, runner, {});
    EXPECT_TRUE(highlighter.fold_ranges_snapshot().empty());
    EXPECT_TRUE(runner.pending.empty());
}

TEST(EditorHighlighter, EditsMoveOrDropRuns)
{
    ManualRunner runner;
    auto highlighter = javascript();
    // "abc" is one string run at [4, 9).
    const std::string text = "x = \"abc\";\n";
    highlighter.shift_highlight_spans(std::nullopt, share(text), false, runner, {});
    const EditorSpan string_run{4, 9, "string"};
    ASSERT_TRUE(std::find(highlighter.spans().begin(), highlighter.spans().end(), string_run) !=
                highlighter.spans().end());

    struct Case {
        const char* name;
        TextEdit edit;
        std::optional<EditorSpan> expected;
    };
    // An edit is given as start, old end and new end, and a run behind it moves by new end minus
    // old end. Inserting two bytes at 4 moves [4, 9) to [6, 11), and deleting the first two moves
    // it to [2, 7). An insertion exactly at the run's end leaves it alone and does not lengthen
    // it. An edit inside the run or over it drops the run.
    const Case cases[] = {
        {"insert strictly inside", {6, 6, 7}, std::nullopt},
        {"insert right after the last byte", {9, 9, 10}, EditorSpan{4, 9, "string"}},
        {"insert at the first byte", {4, 4, 6}, EditorSpan{6, 11, "string"}},
        {"delete before it", {0, 2, 0}, EditorSpan{2, 7, "string"}},
        {"delete covering it", {3, 10, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto copy = javascript();
        copy.shift_highlight_spans(std::nullopt, share(text), false, runner, {});
        // A large text keeps the shifted runs until the background job.
        copy.shift_highlight_spans(c.edit, share(large_text(70000)), false, runner, {});
        // The runner is never fired in this test, so these runs can come only from shifting. The
        // large text does not match the edit; its size is what matters.
        const auto& spans = copy.spans();
        const bool has_string = std::any_of(spans.begin(), spans.end(), [](const EditorSpan& s) {
            return s.style == "string";
        });
        if (!c.expected) {
            EXPECT_FALSE(has_string) << c.name;
            continue;
        }
        EXPECT_TRUE(std::find(spans.begin(), spans.end(), *c.expected) != spans.end()) << c.name;
        EXPECT_TRUE(std::is_sorted(spans.begin(), spans.end(),
                                   [](const EditorSpan& a, const EditorSpan& b) { return a.start < b.start; }));
    }
}

TEST(EditorHighlighter, InlineUpTo64KiBThenOneDelayedJobForTheLastReport)
{
    ManualRunner runner;
    auto highlighter = javascript();
    // 65536 bytes is the largest size still handled inline; one byte more goes to the runner.
    highlighter.shift_highlight_spans(std::nullopt, share(large_text(65536)), false, runner, {});
    EXPECT_TRUE(runner.pending.empty());
    EXPECT_FALSE(highlighter.spans().empty());

    std::vector<std::vector<FoldRange>> applied;
    const ApplyFolds apply = [&](std::vector<FoldRange> folds) { applied.push_back(std::move(folds)); };
    highlighter.shift_highlight_spans(std::nullopt, share(large_text(65537)), true, runner, apply);
    highlighter.shift_highlight_spans(std::nullopt, share("{\n\n}\n" + large_text(65537)), true, runner, apply);
    // The runner keeps cancelled entries in its queue, so both are counted here. That fire() then
    // returns 1 shows the first was cancelled.
    ASSERT_EQ(runner.pending.size(), 2u);
    EXPECT_EQ(runner.pending.back().delay, std::chrono::milliseconds(150));
    EXPECT_TRUE(highlighter.has_pending_task());
    EXPECT_EQ(runner.fire(), 1);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied.front(), (std::vector<FoldRange>{{0, 2}}));
    EXPECT_EQ(highlighter.fold_ranges_snapshot(), (std::vector<FoldRange>{{0, 2}}));
}

TEST(EditorHighlighter, SmallReportCancelsAPendingJob)
{
    ManualRunner runner;
    auto highlighter = javascript();
    int applied = 0;
    highlighter.shift_highlight_spans(std::nullopt, share(large_text(70000)), true, runner,
                                      [&](std::vector<FoldRange>) { ++applied; });
    // The small text is highlighted at once and must also drop the waiting job, whose result for
    // the old 70000 bytes would otherwise replace the new runs.
    highlighter.shift_highlight_spans(std::nullopt, share("var y;\n"), true, runner, {});
    EXPECT_FALSE(highlighter.has_pending_task());
    EXPECT_EQ(runner.fire(), 0);
    EXPECT_EQ(applied, 0);
    ASSERT_FALSE(highlighter.spans().empty());
    // The new text is 7 bytes long, so a run ending later would be a leftover from the large one.
    EXPECT_LE(highlighter.spans().back().end, 7u);
}

TEST(EditorHighlighter, ApplyEditsReportsEachChangeInOrder)
{
    ManualRunner runner;
    auto highlighter = javascript();
    highlighter.shift_highlight_spans(std::nullopt, share("x = \"abc\";\n"), false, runner, {});
    // Each edit comes with the full text after it, and its offsets refer to the text left by the
    // edit before. Two one-byte insertions at 0 take the string from [4, 9) through [5, 10) to [6,
    // 11).
    highlighter.apply_edits({{TextEdit{0, 0, 1}, share(" x = \"abc\";\n")}, {TextEdit{0, 0, 1}, share("  x = \"abc\";\n")}},
                            false, runner, {});
    EXPECT_TRUE(std::find(highlighter.spans().begin(), highlighter.spans().end(), EditorSpan{6, 11, "string"}) !=
                highlighter.spans().end());
}

TEST(EditorHighlighter, RunsCoverTheRangeWithThemeStyles)
{
    ManualRunner runner;
    auto highlighter = javascript();
    const std::string text = "x = \"abc\";\n";
    highlighter.shift_highlight_spans(std::nullopt, share(text), false, runner, {});
    HighlightStyle red;
    red.color = Hsla{0, 1, 0.5f, 1};
    const ThemeLookup theme = [&](std::string_view name) -> std::optional<HighlightStyle> {
        if (name == "string")
            return red;
        return std::nullopt;
    };
    // The range starts in the gap before the string and ends inside it, so the run [4, 9) must be
    // clipped to [4, 7) and the bytes before it covered by other runs.
    const auto runs = highlighter.highlight_runs({2, 7}, theme);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().first.start, 2u);
    EXPECT_EQ(runs.back().first.end, 7u);
    // Each run starts where the previous one ends, so text without a style still gets a run and
    // there are no gaps or overlaps.
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_EQ(runs[i - 1].first.end, runs[i].first.start);
    EXPECT_TRUE(std::find(runs.begin(), runs.end(), std::pair{ByteRange{4, 7}, red}) != runs.end());

    EXPECT_TRUE(highlighter.highlight_runs({3, 3}, theme).empty());
    // The text has 11 bytes. A range wholly behind it still comes back as one unstyled run of the
    // requested extent, not clipped or empty.
    const auto beyond = highlighter.highlight_runs({100, 120}, theme);
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(beyond.front(), (std::pair{ByteRange{100, 120}, HighlightStyle{}}));
}

// Re-highlighting after edits reuses lines from earlier runs; the result is
// still that of highlighting the new text afresh, also when an edit changes
// the state of every line after it.
TEST(EditorHighlighter, RehighlightAfterEditsMatchesAFreshRun)
{
    const auto& grammar = *textmate::embedded_grammar_set(textmate::GrammarSetKind::editor).find_syntax("js");
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "function f" + std::to_string(i % 7) + "(a) { return a + \"s\"; } // c\n";
    ManualRunner runner;
    auto highlighter = javascript();
    highlighter.shift_highlight_spans(std::nullopt, share(text), false, runner, {});
    ASSERT_EQ(highlighter.spans(), highlight_editor_text(grammar, text));

    const std::size_t middle = text.size() / 2;
    std::string commented = text;
    commented.insert(middle, "/*");
    highlighter.shift_highlight_spans(TextEdit{middle, middle, middle + 2}, share(commented), false, runner, {});
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, commented));
    EXPECT_EQ(highlighter.spans().back().style, "comment");

    // Removing the two bytes restores the old text, so the lines after it must return from comment
    // to code.
    highlighter.shift_highlight_spans(TextEdit{middle, middle + 2, middle}, share(text), false, runner, {});
    EXPECT_EQ(highlighter.spans(), highlight_editor_text(grammar, text));
}
