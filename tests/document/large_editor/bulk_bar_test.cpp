/*
 * Tests searching, replacing, sorting and deduplicating in the large editor, first through its
 * session state and then through the widgets of the bar. A command or a query change starts a job
 * in the background, the job state leaves Idle at once, and the result is applied when the job
 * ends. The tests therefore check the running state directly after the call, wait for Idle, and
 * then read the matches, text or status. Widget tests also pump events before reading a label,
 * since the label is updated later than the session.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "engine/bulk_search/bulk_search.h"
#include "src/document/large_editor/large_editor_widget.h"
#include "tests/document/large_editor/large_editor_fixture.h"
#include "tests/support/qt_test_support.h"

namespace scrivlet::large_editor::test {
namespace {

class BulkBarTest : public LargeEditorTest {
protected:
    // Returns false on a timeout, so callers assert it. It returns at once if the job has not
    // started, which is why search() checks for the Search state first.
    bool wait_idle()
    {
        return scrivlet::test::wait_until(
            [&] { return editor_->session().bulk_bar().job_state() == BulkJobState::Idle; });
    }

    // Leaves the bar open with finished results. It returns void because ASSERT needs that; a
    // failure in here ends the helper but not the calling test.
    void search(const std::string& query)
    {
        editor_->bulk().run_command(LargeEditorCommand::Search);
        editor_->bulk().on_query_changed(query);
        ASSERT_EQ(editor_->session().bulk_bar().job_state(), BulkJobState::Search);
        ASSERT_TRUE(wait_idle());
    }
};

TEST_F(BulkBarTest, SearchNavigatesAndWraps)
{
    open("a.b A.B axb a.b\n");
    // Matches start at 0, 4 and 12. "axb" is not among them because the dot is literal until regex
    // mode is switched on.
    search("a.b");
    ASSERT_TRUE(editor_->session().bulk_bar().matches());
    EXPECT_EQ(editor_->session().bulk_bar().matches()->ranges.size(), 3U); // literal, case-insensitive
    EXPECT_FALSE(editor_->session().bulk_bar().matches()->current);
    // With no current match, going back picks the last one, index 2 of 3; the next step then wraps
    // round to index 0.
    editor_->bulk().prev_match();
    EXPECT_EQ(*editor_->session().bulk_bar().matches()->current, 2U);
    editor_->bulk().next_match();
    EXPECT_EQ(*editor_->session().bulk_bar().matches()->current, 0U);
    EXPECT_EQ(editor_->session().bulk_bar().current_match()->first, 0U);

    editor_->bulk().toggle_case();
    editor_->bulk().next_match(); // remembered while the search runs
    ASSERT_TRUE(wait_idle());
    // With case respected "A.B" drops out, leaving the matches at 0 and 12. The early next_match()
    // has been applied to this new list, not to the old one.
    EXPECT_EQ(editor_->session().bulk_bar().matches()->ranges.size(), 2U);
    EXPECT_EQ(*editor_->session().bulk_bar().matches()->current, 0U);

    // A lone parenthesis is a valid literal but an invalid regex, so switching the mode is what
    // makes the query fail.
    editor_->bulk().on_query_changed("(");
    editor_->bulk().toggle_regex();
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(editor_->session().bulk_bar().error());
    // rfind with position 0 tests for a prefix, so the detail after it is left open.
    EXPECT_EQ(editor_->session().bulk_bar().error()->rfind("查找失败：", 0), 0U);
    EXPECT_FALSE(editor_->session().bulk_bar().matches());

    editor_->bulk().on_query_changed("a");
    editor_->bulk().stop_job();
    // Stopping a job leaves the bar open. The first escape closes it and reports the key as used;
    // the second finds nothing to close and returns false.
    EXPECT_EQ(editor_->session().bulk_bar().status().value_or(""), "已取消");
    EXPECT_TRUE(editor_->session().bulk_bar().bar_open());
    EXPECT_TRUE(editor_->bulk().escape());
    EXPECT_FALSE(editor_->session().bulk_bar().bar_open());
    EXPECT_FALSE(editor_->bulk().escape());
}

TEST_F(BulkBarTest, ReplaceAllIsOneUndoableStep)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "cat $\n";
    open(text);
    // A line is 6 bytes, so 7 lies inside the second line. The value is far enough from 0 to show
    // that undo brings the cursor back.
    editor_->move_cursor_to(7, false);
    editor_->bulk().run_command(LargeEditorCommand::Replace);
    editor_->bulk().on_query_changed("CAT");
    // Regex mode is off, so "$1" is inserted as plain text and not read as a group.
    editor_->bulk().on_replacement_changed("$1");
    // Started without waiting for the search of the new query; the write job takes over at once.
    editor_->bulk().start_replace_all();
    EXPECT_EQ(editor_->session().bulk_bar().job_state(), BulkJobState::Write);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(editor_->session().bulk_bar().status().value_or(""), "替换全部已应用，匹配处数：12。可在正文撤销");
    std::string replaced;
    for (int i = 0; i < 12; ++i)
        replaced += "$1 $\n";
    EXPECT_EQ(this->text(), replaced);
    EXPECT_EQ(editor_->session().model().head(), 0U);
    EXPECT_TRUE(editor_->session().text().is_dirty());
    ASSERT_TRUE(wait_idle()); // the search over the new text
    ASSERT_TRUE(editor_->undo_redo(true));
    EXPECT_EQ(this->text(), text);
    EXPECT_EQ(editor_->session().model().head(), 7U);
    // Undoing the one step returns to the text as opened, so the document counts as unchanged
    // again.
    EXPECT_FALSE(editor_->session().text().is_dirty());
}

TEST_F(BulkBarTest, UnchangedReplacementAddsNoStep)
{
    open("x y x");
    editor_->bulk().run_command(LargeEditorCommand::Replace);
    editor_->bulk().on_query_changed("x");
    editor_->bulk().on_replacement_changed("x");
    editor_->bulk().start_replace_all();
    ASSERT_TRUE(wait_idle());
    // Both matches are counted, but since the result equals the text, undo gets no empty step.
    EXPECT_EQ(editor_->session().bulk_bar().status().value_or(""), "替换全部：内容未变化（匹配处数：2）");
    EXPECT_TRUE(editor_->session().model().undo_stack().empty());
}

TEST_F(BulkBarTest, SortAndDedupWithoutTheBar)
{
    open("b\na\nb\nc\n");
    editor_->bulk().run_command(LargeEditorCommand::DedupLines);
    EXPECT_FALSE(editor_->session().bulk_bar().bar_open());
    ASSERT_TRUE(wait_idle());
    // The second "b" goes and the remaining lines keep their order; the sort below then works on
    // this result.
    EXPECT_EQ(text(), "b\na\nc\n");
    EXPECT_EQ(editor_->session().bulk_bar().status().value_or(""), "保留首次出现的行已应用，删除行数：1。可在正文撤销");
    editor_->bulk().run_command(LargeEditorCommand::SortLines);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(text(), "a\nb\nc\n");
    EXPECT_EQ(editor_->session().bulk_bar().status()->rfind("升序排序已应用，排序行数：", 0), 0U);
}

TEST_F(BulkBarTest, EditsAndCompositionStopWriteJobs)
{
    // The long first line gives the sort plenty to do, and the key follows the command with no
    // wait in between.
    open(std::string(200000, 'z') + "\na\n");
    editor_->bulk().run_command(LargeEditorCommand::SortLines);
    type("q");
    EXPECT_EQ(editor_->session().bulk_bar().status().value_or(""), "参数或文档已变更，批量操作已取消");
    EXPECT_EQ(editor_->session().bulk_bar().job_state(), BulkJobState::Idle);
    scrivlet::test::finish_background_work();
    // Background work is finished first, so a late result would show. An applied sort would put
    // "a" at the front; "qz" proves that just the key changed the text.
    EXPECT_EQ(text().substr(0, 2), "qz");

    // Marks "pin" as text still being composed. A write job is then refused outright, with a
    // message and without leaving Idle.
    editor_->replace_and_mark(std::nullopt, "pin", std::nullopt);
    editor_->bulk().run_command(LargeEditorCommand::DedupLines);
    EXPECT_EQ(editor_->session().bulk_bar().status().value_or(""), "请先确认或取消输入法候选，再执行批量操作");
    EXPECT_EQ(editor_->session().bulk_bar().job_state(), BulkJobState::Idle);
}

TEST_F(BulkBarTest, BarShowsCountsAndControls)
{
    open("one two one two one");
    LargeEditorWidget widget(editor_.get());
    widget.resize(600, 300);
    widget.show();
    auto* count = widget.findChild<QLabel*>("engine-count");
    ASSERT_NE(count, nullptr);
    search("one");
    scrivlet::test::pump_events(10);
    // Without a current match the label shows the total alone. With one it shows a position
    // counted from 1, so going back from 1/3 wraps to 3/3.
    EXPECT_EQ(count->text(), QStringLiteral("3 处"));
    auto* next = widget.findChild<QToolButton*>("engine-next");
    ASSERT_NE(next, nullptr);
    next->click();
    scrivlet::test::pump_events(10);
    EXPECT_EQ(count->text(), QStringLiteral("1/3"));
    widget.findChild<QToolButton*>("engine-prev")->click();
    scrivlet::test::pump_events(10);
    EXPECT_EQ(count->text(), QStringLiteral("3/3"));
    EXPECT_FALSE(widget.findChild<QWidget*>("engine-replacement")->isVisible());
    // The query is kept when the bar switches to replacing, so the replace button is enabled
    // straight away.
    editor_->bulk().run_command(LargeEditorCommand::Replace);
    scrivlet::test::pump_events(10);
    EXPECT_TRUE(widget.findChild<QWidget*>("engine-replacement")->isVisible());
    EXPECT_TRUE(widget.findChild<QPushButton*>("engine-replace-all")->isEnabled());

    auto* query = widget.findChild<QLineEdit*>("engine-query");
    // From here the query comes from the line edit itself, which checks that its keys reach the
    // session.
    query->clear();
    QTest::keyClicks(query, "two");
    EXPECT_EQ(editor_->session().bulk_bar().query_text(), "two");
    ASSERT_TRUE(wait_idle());
    scrivlet::test::pump_events(10);
    EXPECT_EQ(count->text(), QStringLiteral("2 处"));
    widget.findChild<QToolButton*>("engine-close-find")->click();
    scrivlet::test::pump_events(10);
    EXPECT_FALSE(widget.findChild<QWidget*>("engine-bulk-bar")->isVisible());
}

// Typing with the bar open moves its matches at once, without a search of
// the whole text; a pattern of unbounded reach is searched again, behind
// the keys, while a new query's search takes the processors.
TEST_F(BulkBarTest, EditsMoveTheMatchesWithoutASearch)
{
    open("one two one two one");
    LargeEditorWidget widget(editor_.get());
    widget.resize(600, 300);
    widget.show();
    auto* count = widget.findChild<QLabel*>("engine-count");
    search("one");
    editor_->move_cursor_to(0, false);
    type("one ");
    EXPECT_EQ(editor_->session().bulk_bar().job_state(), BulkJobState::Idle);
    scrivlet::test::pump_events(10);
    EXPECT_EQ(count->text(), QStringLiteral("4 处"));
    // The four typed bytes push the old matches from 0, 8 and 16 to 4, 12 and 20 and add a new one
    // at 0, so the last covers 20 to 23.
    EXPECT_EQ(editor_->session().bulk_bar().matches()->ranges.back(), (ByteRange{20, 23}));

    const std::uint64_t lowered = scrivlet::engine::search_threads_behind_typing();
    editor_->bulk().toggle_regex();
    editor_->bulk().on_query_changed("o.*e");
    ASSERT_TRUE(wait_idle());
    // The search for a changed query leaves this counter alone; the searches that follow a key or
    // an undo raise it.
    EXPECT_EQ(scrivlet::engine::search_threads_behind_typing(), lowered);
    type("x");
    EXPECT_EQ(editor_->session().bulk_bar().job_state(), BulkJobState::Search);
    ASSERT_TRUE(wait_idle());
    // The text is now 19 + 4 + 1 = 24 bytes. The greedy pattern runs from the "o" at 0 to the
    // final "e", giving one match over all of it.
    EXPECT_EQ(editor_->session().bulk_bar().matches()->ranges, (std::vector<ByteRange>{{0, 24}}));
    const std::uint64_t after_key = scrivlet::engine::search_threads_behind_typing();
    EXPECT_GT(after_key, lowered);
    ASSERT_TRUE(editor_->undo_redo(true));
    ASSERT_TRUE(wait_idle());
    EXPECT_GT(scrivlet::engine::search_threads_behind_typing(), after_key);
}

// A click on one of the bar's buttons leaves the keys in the query, not in
// the text around the bar.
TEST_F(BulkBarTest, ClickingABarButtonLeavesTheKeysInTheQuery)
{
    open("one two one two one");
    LargeEditorWidget widget(editor_.get());
    widget.resize(600, 300);
    widget.show();
    // Qt reports a focus widget just for the active window, so without this the checks below would
    // see null.
    QApplication::setActiveWindow(&widget);
    search("one");
    scrivlet::test::pump_events(10);
    auto* query = widget.findChild<QLineEdit*>("engine-query");
    for (const char* id : {"engine-next", "engine-case", "engine-regex"}) {
        QTest::mouseClick(widget.findChild<QToolButton*>(id), Qt::LeftButton);
        scrivlet::test::pump_events(10);
        EXPECT_EQ(QApplication::focusWidget(), query) << id;
    }
    // The case and regex buttons each start the search again, so let it end before sending Escape.
    ASSERT_TRUE(wait_idle());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(editor_->session().bulk_bar().bar_open());
}

} // namespace
} // namespace scrivlet::large_editor::test
