// The large editor's selections, edit plans and history, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/text/large_edit/edit_model.h"

namespace scrivlet::large_editor {
namespace {

// Boundaries every 3 bytes, as in a text of CJK characters; offsets from
// `unknown_from` on lie outside the known window.
SnapBoundary three_byte_snapper(std::uint64_t unknown_from = 1000)
{
    // Rounds 7 down to 6, or up to 9 when going forward; 6 is a boundary already and stays 6 both
    // ways.
    return [unknown_from](std::uint64_t offset, bool forward) -> tl::expected<std::uint64_t, EditError> {
        // Checked before any rounding, so the error carries the offset that was asked for.
        if (offset >= unknown_from)
            return tl::unexpected(EditError{EditErrorCode::OutsideWindow, offset});
        const std::uint64_t down = offset / 3 * 3;
        return forward && down != offset ? down + 3 : down;
    };
}

// Plans, "commits" at the next version and installs one edit, as the editor does.
void commit(EditModel& model, std::uint64_t& version, const std::vector<EditRange>& ranges, const std::string& text,
    std::uint64_t length = 1000)
{
    // The order matters: the edit is recorded while the model still holds the selections from
    // before it, and only then are the planned ones installed. If the plan fails, the assertion
    // leaves this helper alone and the calling test runs on with its version unchanged.
    auto plan = model.plan_edit(ranges, text, length);
    ASSERT_TRUE(plan);
    model.record_edit(*plan, version, version + 1);
    ++version;
    model.install(*plan);
}

// Inserts at the primary head only, so a selection is not deleted and extra carets get no text;
// tests that need either call commit with their own ranges.
void type(EditModel& model, std::uint64_t& version, const std::string& text)
{
    commit(model, version, {{model.head(), model.head(), true}}, text);
}

TEST(EditModel, MergeSelectionRanges)
{
    // The last two arguments are the primary selection, 2 to 5. The backward {8, 5} counts as [5,
    // 8), and ranges that merely touch are joined, so these two and the caret at 5 become [2, 8),
    // which keeps the primary mark. {20, 21} stays apart.
    const auto merged = merge_selection_ranges({{5, 5}, {8, 5}, {20, 21}}, 2, 5);
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_EQ(merged[0].start, 2U);
    EXPECT_EQ(merged[0].end, 8U);
    EXPECT_TRUE(merged[0].primary);
    EXPECT_FALSE(merged[1].primary);
}

TEST(EditModel, PlanPutsEachCaretAfterItsTextShiftedByEarlierRanges)
{
    EditModel model(0, false);
    // A caret, a selection with the primary, and a later caret; "xy" replaces each.
    auto plan = model.plan_edit({{2, 2, false}, {5, 8, true}, {10, 10, false}}, "xy", 20);
    ASSERT_TRUE(plan);
    // The caret at 2 ends at 2 + 2 = 4. The selection starts at 5, is pushed on by 2 and ends
    // after its text at 9. It removes 3 bytes and adds 2, so the last caret is shifted by 1 in
    // total: 10 + 1 + 2 = 13.
    EXPECT_EQ(plan->primary, (Selection{9, 9}));
    EXPECT_EQ(plan->extras, (std::vector<Selection>{{4, 4}, {13, 13}}));
    EXPECT_FALSE(plan->merge_eligible);
}

TEST(EditModel, EngineEditsApplyInTurnToTheSameTextAsThePlan)
{
    struct Case {
        std::vector<EditRange> ranges;
        std::string text;
        std::string expected;
        std::size_t edits;
    };
    const Case cases[] = {
        {{{1, 3, true}, {5, 5}, {7, 9}}, "X", "0X34X56X9", 3},
        {{{1, 3, true}, {5, 5}}, "", "03456789", 1}, // a caret with nothing to remove is left out
        {{{4, 4, true}}, "", "0123456789", 0},
    };
    for (const Case& c : cases) {
        std::string document = "0123456789";
        const auto edits = engine_edits(c.ranges, c.text);
        // The ranges refer to the untouched document, but each edit is applied to the text the
        // previous ones left. The offsets and order that engine_edits returns must allow for that,
        // or the later replacements would land in the wrong place.
        for (const engine::TextEdit& edit : edits)
            document.replace(edit.start, edit.end - edit.start, edit.text);
        EXPECT_EQ(document, c.expected) << c.text;
        EXPECT_EQ(edits.size(), c.edits) << c.expected;
    }
}

TEST(EditModel, PlanRefusesBadRangesAndTotalsOverTheLimit)
{
    const EditModel model(0, false);
    std::vector<EditRange> carets;
    // One primary and 255 further carets. With 4096 bytes at each, 256 * 4096 is exactly 1 MiB;
    // 4097 bytes go 256 over, so the limit applies to the sum and not to a single caret's text.
    for (std::uint64_t i = 0; i < 256; ++i)
        carets.push_back({i, i, i == 0});
    // Long enough that the deletion rows stay inside the document and can fail only on size. The
    // two ranges of 600000 bytes each pass alone but make 1200000 together, above 1048576.
    const std::uint64_t big = 4 * 1024 * 1024;
    struct Case {
        const char* name;
        std::vector<EditRange> ranges;
        std::string text;
        std::uint64_t length;
        std::optional<EditErrorCode> error;
    };
    const std::vector<Case> cases{
        {"256 carets insert exactly 1 MiB", carets, std::string(4096, 'a'), 1000, std::nullopt},
        {"one byte more", carets, std::string(4097, 'a'), 1000, EditErrorCode::TransactionTooLarge},
        {"deleting 1 MiB", {{0, 1024 * 1024, true}}, "", big, std::nullopt},
        {"deleting more than 1 MiB", {{0, 1024 * 1024 + 1, true}}, "", big, EditErrorCode::TransactionTooLarge},
        {"deletions count together", {{0, 600000, true}, {700000, 1300000, false}}, "", big,
            EditErrorCode::TransactionTooLarge},
        {"end past the document", {{3, 11, true}}, "x", 10, EditErrorCode::InvalidRange},
        {"reversed range", {{5, 3, true}}, "x", 10, EditErrorCode::InvalidRange},
    };
    for (const Case& c : cases) {
        auto plan = model.plan_edit(c.ranges, c.text, c.length);
        if (c.error) {
            ASSERT_FALSE(plan) << c.name;
            EXPECT_EQ(plan.error().code, *c.error) << c.name;
        } else {
            EXPECT_TRUE(plan) << c.name;
        }
    }
}

TEST(EditModel, PlainTypingMergesUntilALineBreakOrAMove)
{
    EditModel model(0, false);
    std::uint64_t version = 0;
    for (const char* letter : {"a", "b", "c"})
        type(model, version, letter);
    // The three letters share one entry that runs from version 0 to 3, and engine_steps counts the
    // three engine edits that one undo has to take back.
    ASSERT_EQ(model.undo_stack().size(), 1U);
    EXPECT_EQ(model.undo_stack().back().after, (SelectionSnapshot{{}, 3, 3}));
    EXPECT_EQ(model.undo_stack().back().version_before, 0U);
    EXPECT_EQ(model.undo_stack().back().version_after, 3U);
    EXPECT_EQ(model.undo_stack().back().engine_steps, 3U);

    // The line break neither joins the entry before it nor lets "d" join its own, so two entries
    // are added.
    type(model, version, "\n");
    type(model, version, "d");
    EXPECT_EQ(model.undo_stack().size(), 3U);

    model.move_caret(1, false);
    type(model, version, "e");
    EXPECT_EQ(model.undo_stack().size(), 4U);

    // Typing over a selection starts an entry of its own.
    model.set_selections({0, 2}, {});
    commit(model, version, {{0, 2, true}}, "f");
    // "g" directly follows "f", yet it gets its own entry too: typing does not merge into an edit
    // that replaced a selection.
    type(model, version, "g");
    EXPECT_EQ(model.undo_stack().size(), 6U);
}

TEST(EditModel, CaretsThatCollapseTogetherBecomeOne)
{
    EditModel model(0, false);
    model.set_selections({4, 4}, {{0, 4}, {6, 9}, {9, 12}});
    std::uint64_t version = 0;
    // Deleting [0, 4) and [6, 12) leaves carets at 0, 0, 2, 2.
    commit(model, version, {{0, 4, true}, {6, 9, false}, {9, 12, false}}, "");
    // The second range lands at 6 - 4 = 2 and the third at 9 - 4 - 3 = 2, so the two carets meet
    // and one is kept.
    EXPECT_EQ(model.primary(), (Selection{0, 0}));
    EXPECT_EQ(model.extra_selections(), (std::vector<Selection>{{2, 2}}));
}

TEST(EditModel, UndoAndRedoRestoreTheRecordedSelections)
{
    EditModel model(7, false);
    EXPECT_FALSE(model.history_steps(true));
    model.set_selections({1, 3}, {{5, 5}});
    std::uint64_t version = 7;
    // Two bytes go and one comes at the primary, which leaves it at 2. The extra ends at 5 - 1 + 1
    // = 5, the same offset it had before.
    commit(model, version, {{1, 3, true}, {5, 5, false}}, "z");

    EXPECT_EQ(model.history_steps(true), 1U);
    // step_history returns the version the step leads to, 7 for undo and 8 for redo, and moves the
    // entry to the other stack.
    EXPECT_EQ(model.step_history(true), 7U);
    EXPECT_EQ(model.primary(), (Selection{1, 3}));
    EXPECT_EQ(model.extra_selections(), (std::vector<Selection>{{5, 5}}));
    EXPECT_TRUE(model.undo_stack().empty());
    EXPECT_EQ(model.redo_stack().size(), 1U);

    EXPECT_EQ(model.step_history(false), 8U);
    EXPECT_EQ(model.primary(), (Selection{2, 2}));
    EXPECT_EQ(model.extra_selections(), (std::vector<Selection>{{5, 5}}));

    // Undone once more so that the redo stack holds an entry for the new edit to clear.
    model.step_history(true);
    type(model, version, "q");
    EXPECT_TRUE(model.redo_stack().empty());
}

TEST(EditModel, AReplayedDocumentStartsWithOneUndoEntry)
{
    // With true, everything up to the starting version is one undo entry, 0 to 12; with false the
    // history starts empty although the version is 12 as well.
    const EditModel model(12, true);
    ASSERT_EQ(model.undo_stack().size(), 1U);
    EXPECT_EQ(model.undo_stack()[0].version_before, 0U);
    EXPECT_EQ(model.undo_stack()[0].version_after, 12U);
    EXPECT_TRUE(EditModel(12, false).undo_stack().empty());
}

TEST(EditModel, AlignmentAndSnappingFollowGraphemeBoundaries)
{
    const SnapBoundary snap = three_byte_snapper(100);
    EXPECT_TRUE(check_edit_alignment({{0, 3, true}, {6, 6, false}}, snap));
    // In turn a caret inside a character, a range with a bad end and one with a bad start.
    for (const EditRange& bad : {EditRange{1, 1, true}, EditRange{0, 4, true}, EditRange{2, 6, true}}) {
        auto aligned = check_edit_alignment({bad}, snap);
        ASSERT_FALSE(aligned);
        EXPECT_EQ(aligned.error().code, EditErrorCode::Misaligned);
    }
    // Both 99 and 102 are multiples of 3, but 102 lies past the known 100, so the answer is
    // OutsideWindow and not Misaligned.
    EXPECT_EQ(check_edit_alignment({{99, 102, true}}, snap).error().code, EditErrorCode::OutsideWindow);

    // A backward range widens outward and stays backward; a caret moves forward.
    Selection primary{5, 1};
    std::vector<Selection> extras{{7, 7}, {200, 200}};
    auto snapped = snap_selections(primary, extras, snap);
    EXPECT_EQ(primary, (Selection{6, 0}));
    EXPECT_EQ(extras[0], (Selection{9, 9}));
    // The failure at 200 does not take back the selections already snapped; the one that failed
    // keeps its offsets.
    ASSERT_FALSE(snapped);
    EXPECT_EQ(snapped.error().offset, 200U);
    EXPECT_EQ(extras[1], (Selection{200, 200}));
}

TEST(EditModel, AddingCaretsSwapsWithAnExtraAndStopsAt256)
{
    EditModel model(0, false);
    model.set_selections({4, 4}, {{9, 9}});
    // False means nothing changed, as the primary is already at 4; it is not an error.
    EXPECT_EQ(model.add_caret(4), false);
    EXPECT_EQ(model.extra_selections().size(), 1U);

    // The caret at 9 is taken over; the old primary becomes an extra.
    EXPECT_EQ(model.add_caret(9), true);
    model.move_caret(9, false);
    EXPECT_EQ(model.extra_selections(), (std::vector<Selection>{{4, 4}}));

    std::vector<Selection> many;
    // Together with the primary at 0 this makes 256 selections, the most allowed, so the next
    // caret is refused and everything stays as it was.
    for (std::uint64_t i = 0; i < 255; ++i)
        many.push_back({100 + i, 100 + i});
    model.set_selections({0, 0}, many);
    auto refused = model.add_caret(50);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EditErrorCode::TooManySelections);
    EXPECT_EQ(model.extra_selections(), many);
    EXPECT_EQ(model.primary(), (Selection{0, 0}));
}

} // namespace
} // namespace scrivlet::large_editor
