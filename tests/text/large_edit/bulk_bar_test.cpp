// The large editor's bulk bar state: opening and closing, the query, jobs
// that a newer one overtakes, and match navigation, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/text/large_edit/bulk_bar.h"

namespace scrivlet::large_editor {
namespace {

const std::vector<ByteRange> three_matches{{0, 2}, {10, 12}, {20, 22}};

// Gives a bar as it stands after a finished search: the job has ended, its three matches are in,
// and none is current because no step was asked for meanwhile.
BulkBar bar_with_matches()
{
    BulkBar bar;
    bar.open(false);
    const std::uint64_t job = bar.start_job("查找", true);
    // A fatal ASSERT cannot be used here, since it returns void from a function that returns a
    // bar.
    EXPECT_TRUE(bar.is_running(job));
    bar.end_job();
    bar.take_matches(three_matches, false, false);
    return bar;
}

// The results of open and set_query tell whether the call changed anything, so a second open and a
// repeated "abc" both give false.
TEST(BulkBarTest, OpeningSwitchesToReplaceButReopeningForSearchKeepsIt)
{
    BulkBar bar;
    EXPECT_FALSE(bar.visible());
    EXPECT_FALSE(bar.search_query()) << "no inputs yet";
    EXPECT_FALSE(bar.set_query("x")) << "a closed bar takes no query";
    EXPECT_TRUE(bar.open(true));
    EXPECT_TRUE(bar.replace_mode());
    EXPECT_FALSE(bar.open(false)) << "already open";
    EXPECT_TRUE(bar.replace_mode()) << "an open replace bar stays one";
    EXPECT_FALSE(bar.search_query()) << "an empty query searches nothing";
    EXPECT_TRUE(bar.set_query("abc"));
    EXPECT_FALSE(bar.set_query("abc")) << "unchanged";
    EXPECT_EQ(bar.search_query(), "abc");

    // Closing forgets replace mode but not the query, so a later open starts from the mode it is
    // given.
    EXPECT_TRUE(bar.close());
    EXPECT_FALSE(bar.visible());
    EXPECT_FALSE(bar.replace_mode());
    EXPECT_FALSE(bar.close()) << "nothing showed";
    EXPECT_EQ(bar.search_query(), "abc") << "the query outlives the bar";
}

TEST(BulkBarTest, AStatusKeepsTheBarVisibleUntilClosed)
{
    // No open call is made here: the status alone makes the bar visible, and close has to drop it,
    // or the bar would stay.
    BulkBar bar;
    bar.set_status("已取消");
    EXPECT_TRUE(bar.visible());
    EXPECT_TRUE(bar.close());
    EXPECT_FALSE(bar.status());
}

TEST(BulkBarTest, OnlyTheNewestJobCounts)
{
    BulkBar bar;
    // Starting the second job makes the first id stale without a cancel, which lets a late result
    // of the first be told apart.
    const std::uint64_t first = bar.start_job("查找", true);
    const std::uint64_t second = bar.start_job("替换全部", false);
    EXPECT_FALSE(bar.is_running(first));
    EXPECT_TRUE(bar.is_running(second));
    EXPECT_EQ(bar.job_state(), BulkJobState::Write);
    EXPECT_EQ(bar.label(), "替换全部");
    bar.cancel_job();
    EXPECT_FALSE(bar.is_running(second));
    EXPECT_EQ(bar.job_state(), BulkJobState::Idle);
    EXPECT_TRUE(bar.label().empty());
}

TEST(BulkBarTest, StepsCycleThroughTheMatchesAndAskToScroll)
{
    BulkBar bar = bar_with_matches();
    EXPECT_FALSE(bar.current_match());
    EXPECT_FALSE(bar.take_scroll_to_match());

    // With no current match, going back picks index 2; forwards then wraps to 0, and back again
    // wraps to 2.
    EXPECT_TRUE(bar.step_match(false, false));
    EXPECT_EQ(bar.current_match(), three_matches[2]) << "backwards from none starts at the last";
    EXPECT_TRUE(bar.take_scroll_to_match());
    EXPECT_FALSE(bar.take_scroll_to_match()) << "asking clears it";
    EXPECT_TRUE(bar.step_match(true, false));
    EXPECT_EQ(bar.current_match(), three_matches[0]) << "forwards past the last wraps";
    EXPECT_TRUE(bar.step_match(false, false));
    EXPECT_EQ(bar.current_match(), three_matches[2]) << "backwards past the first wraps";

    EXPECT_FALSE(bar.step_match(true, true)) << "blocked while composing";
    EXPECT_EQ(bar.current_match(), three_matches[2]);

    // Cancelling drops the matches even though their job has already ended, so there is nothing
    // left to step through.
    bar.cancel_job();
    EXPECT_FALSE(bar.matches());
    EXPECT_FALSE(bar.step_match(true, false));
}

TEST(BulkBarTest, AStepDuringASearchWaitsForItsMatches)
{
    struct Case {
        const char* name;
        bool forward;
        std::vector<ByteRange> found;
        bool blocked;
        std::optional<ByteRange> selected;
    };
    const std::vector<Case> cases{
        {"next selects the first", true, three_matches, false, three_matches[0]},
        {"previous selects the last", false, three_matches, false, three_matches[2]},
        {"nothing found selects nothing", true, {}, false, std::nullopt},
        {"composing selects nothing", true, three_matches, true, std::nullopt},
    };
    for (const Case& c : cases) {
        BulkBar bar;
        bar.open(false);
        bar.start_job("查找", true);
        // The step returns false because there are no matches yet, but its direction is kept until
        // take_matches delivers some.
        EXPECT_FALSE(bar.step_match(c.forward, false)) << c.name;
        bar.end_job();
        bar.take_matches(c.found, false, c.blocked);
        EXPECT_EQ(bar.current_match(), c.selected) << c.name;
        EXPECT_EQ(bar.take_scroll_to_match(), c.selected.has_value()) << c.name;

        // These matches come unblocked, so a step still waiting would select one. The composing
        // row shows that a blocked delivery uses the step up as well.
        bar.take_matches(three_matches, false, false);
        EXPECT_FALSE(bar.current_match()) << c.name << ": the waiting step was taken once";
    }
}

} // namespace
} // namespace scrivlet::large_editor
