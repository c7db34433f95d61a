/*
 * Drives a LargeEditor through the calls and keys a user's actions lead to, and checks text,
 * carets, undo, saving, layout and painting. Most tests need no widget: they send input straight
 * to the editor and ask its viewport for a layout with an area they choose. The later painting
 * tests put a LargeEditorWidget on the same editor and record its paint events. Offsets are UTF-8
 * bytes of the document, and expected positions are worked out from the literal text, so a changed
 * literal means new numbers.
 */
#include <algorithm>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <QBackingStore>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QTextLayout>

#include "src/document/large_editor/large_editor_widget.h"
#include "tests/document/large_editor/large_editor_fixture.h"
#include "tests/support/qt_test_support.h"

namespace scrivlet::large_editor::test {
namespace {

// 18 bytes that the caret must cross in one step: in the grapheme test below the head goes from 4
// to 22.
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

// Keys typed in a row share one undo step, while Enter and the key after it each start a new one:
// " w" and "o" make one step, the line break and "x" two more, which gives 3. Undoing all three
// returns to the text as opened, so the document must stop being dirty.
TEST_F(LargeEditorTest, TypingMergesAndUndoRestoresTheSavedVersion)
{
    open("hello");
    EXPECT_FALSE(editor_->session().text().is_dirty());
    editor_->move_cursor_to(5, false);
    type(" w");
    type("o");
    EXPECT_EQ(text(), "hello wo");
    EXPECT_EQ(editor_->session().model().undo_stack().size(), 1U);
    EXPECT_TRUE(editor_->session().text().is_dirty());
    EXPECT_TRUE(key("enter"));
    type("x");
    EXPECT_EQ(text(), "hello wo\nx");
    EXPECT_EQ(editor_->session().model().undo_stack().size(), 3U);

    EXPECT_TRUE(key("z", false, true));
    EXPECT_TRUE(key("z", false, true));
    EXPECT_EQ(text(), "hello wo");
    EXPECT_EQ(editor_->session().model().head(), 8U);
    EXPECT_TRUE(key("z", false, true));
    EXPECT_EQ(text(), "hello");
    EXPECT_FALSE(editor_->session().text().is_dirty());
    EXPECT_EQ(editor_->session().model().head(), 5U);

    EXPECT_TRUE(key("z", true, true));
    EXPECT_EQ(text(), "hello wo");
    EXPECT_TRUE(key("y", false, true));
    EXPECT_EQ(text(), "hello wo\n");
    // One undone step, the "x", is still waiting to be redone here; a new edit has to discard it.
    type("!");
    EXPECT_TRUE(editor_->session().model().redo_stack().empty());
}

// Each caret moves by its own insertion and by those before it. With two bytes typed at 1, 4 and 7
// the heads become 1 + 2 = 3, 4 + 4 = 8 and 7 + 6 = 13.
TEST_F(LargeEditorTest, SeveralCaretsTypeAndDeleteTogether)
{
    open("ab\ncd\nef");
    editor_->set_selections({1, 1}, {{4, 4}, {7, 7}});
    type("XY");
    EXPECT_EQ(text(), "aXYb\ncXYd\neXYf");
    EXPECT_EQ(editor_->session().model().head(), 3U);
    ASSERT_EQ(editor_->session().model().extra_selections().size(), 2U);
    EXPECT_EQ(editor_->session().model().extra_selections()[0].head, 8U);
    EXPECT_EQ(editor_->session().model().extra_selections()[1].head, 13U);

    EXPECT_TRUE(key("backspace"));
    EXPECT_EQ(text(), "aXb\ncXd\neXf");
    EXPECT_TRUE(key("escape"));
    EXPECT_TRUE(editor_->session().model().extra_selections().empty());

    // Escape dropped the extra carets without an edit, so this undoes the backspace, and the extra
    // carets come back with the text.
    EXPECT_TRUE(key("z", false, true));
    EXPECT_EQ(text(), "aXYb\ncXYd\neXYf");
    EXPECT_EQ(editor_->session().model().extra_selections().size(), 2U);
}

// The text is "a" at 0, a letter with its combining accent at 1 to 4, the family at 4 to 22, a
// CRLF at 22 to 24, then "b". Each Right must land on one of these borders, and Backspace must
// take the CRLF as one unit, leaving no lone "\r".
TEST_F(LargeEditorTest, CaretStepsAndDeletesWholeGraphemes)
{
    const std::string combining = "e\xCC\x81";
    open("a" + combining + family + "\r\nb");
    const std::uint64_t after_family = 1 + combining.size() + family.size();
    editor_->move_cursor_to(0, false);
    EXPECT_TRUE(key("right"));
    EXPECT_TRUE(key("right"));
    EXPECT_EQ(editor_->session().model().head(), 1 + combining.size());
    EXPECT_TRUE(key("right"));
    EXPECT_EQ(editor_->session().model().head(), after_family);
    EXPECT_TRUE(key("right"));
    EXPECT_EQ(editor_->session().model().head(), after_family + 2);
    EXPECT_TRUE(key("backspace"));
    EXPECT_EQ(text(), "a" + combining + family + "b");
    EXPECT_TRUE(key("backspace"));
    EXPECT_EQ(text(), "a" + combining + "b");
    EXPECT_TRUE(key("left"));
    EXPECT_TRUE(key("delete", false, false));
    EXPECT_EQ(text(), "ab");

    // An edit ending inside a character is refused and changes nothing.
    open("\xE4\xB8\xAD");
    // The character is three bytes long, so a range of 0 to 1 ends inside it. The empty undo stack
    // shows that the refusal came before anything was recorded.
    auto split = editor_->apply_edit({{0, 1, true}}, "");
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error(), "编辑范围未对齐字素边界；整笔未执行");
    EXPECT_TRUE(editor_->session().model().undo_stack().empty());
}

// A deletion with nothing to delete must not count as an edit: if it did, it would clear the redo
// step that the undone "x" left behind.
TEST_F(LargeEditorTest, BackspaceAtStartChangesNothing)
{
    open("abc");
    type("x");
    ASSERT_TRUE(key("z", false, true));
    editor_->move_cursor_to(0, false);
    EXPECT_TRUE(key("backspace"));
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(editor_->session().model().redo_stack().size(), 1U);
}

// The limit counts the insertions of all carets together. One primary and 255 extra carets typing
// 4096 bytes each make 256 * 4096 = 1048576 bytes, exactly 1 MiB, which is accepted. With 4097
// bytes each the total is 256 bytes too many, and no caret may insert anything.
TEST_F(LargeEditorTest, TransactionLimitIsAllOrNothing)
{
    open(std::string(300, 'a'));
    std::vector<Selection> extras;
    for (std::uint64_t i = 1; i < 256; ++i)
        extras.push_back({i, i});
    editor_->set_selections({0, 0}, extras);
    type(std::string(4096, 'b'));
    EXPECT_EQ(editor_->session().text().document().length(), 300U + 1024 * 1024);
    // The undo has to bring back the 256 carets along with the text: with a single caret the 4097
    // bytes below would be far under the limit.
    ASSERT_TRUE(key("z", false, true));
    auto refused = editor_->replace_text_in_range(std::nullopt, std::string(4097, 'b'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "单次同步编辑：合计插入和合计删除各限 1 MiB；整笔未执行");
    EXPECT_EQ(editor_->session().text().document().length(), 300U);
}

// Vertical movement remembers the column it started from, even when a shorter row cuts it off.
// From column 9, Down stops at the end of "second", 11 + 6 = 17, and the next Down returns to
// about column 9 of the row that starts at 18. The check there is a lower bound, 26, as the column
// is matched by horizontal position and letters differ in width.
TEST_F(LargeEditorTest, RowsMovementAndSelection)
{
    open("first line\nsecond\nthird line here");
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 400, 100)));
    ASSERT_EQ(editor_->viewport().rows().size(), 3U);
    EXPECT_EQ(editor_->viewport().rows()[1].start, 11U);
    EXPECT_DOUBLE_EQ(editor_->viewport().rows()[1].origin.y(), 8 + 23);

    editor_->move_cursor_to(9, false);
    EXPECT_TRUE(key("down"));
    EXPECT_EQ(editor_->session().model().head(), 17U); // end of the shorter row
    EXPECT_TRUE(key("down"));
    EXPECT_GE(editor_->session().model().head(), 26U); // back near the first column aimed at
    EXPECT_TRUE(key("home"));
    EXPECT_EQ(editor_->session().model().head(), 18U);
    EXPECT_TRUE(key("end", true));
    EXPECT_EQ(editor_->session().model().anchor(), 18U);
    EXPECT_EQ(editor_->session().model().head(), 33U);
    EXPECT_TRUE(key("home", false, true));
    EXPECT_EQ(editor_->session().model().head(), 0U);

    EXPECT_TRUE(key("a", false, true));
    EXPECT_EQ(editor_->session().model().head(), 33U);
    EXPECT_EQ(editor_->session().model().anchor(), 0U);
}

// A press beyond the end of a row puts the caret at that row's end, 4 + 3 = 7, and one above and
// left of the first letter puts it at 0. With the second argument true the new caret becomes the
// primary and the old primary is kept as an extra; without it the extras are dropped.
TEST_F(LargeEditorTest, PointerClickAddsAndDropsCarets)
{
    open("abc\ndef");
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 400, 200)));
    const ShapedRow& second = editor_->viewport().rows()[1];
    const QPointF end_of_second(second.origin.x() + second.width() + 30, second.origin.y() + 5);
    editor_->cursor_input().on_mouse_down(end_of_second, false, false);
    EXPECT_EQ(editor_->session().model().head(), 7U);
    editor_->cursor_input().on_mouse_down(QPointF(2, 1), true, false);
    EXPECT_EQ(editor_->session().model().head(), 0U);
    ASSERT_EQ(editor_->session().model().extra_selections().size(), 1U);
    EXPECT_EQ(editor_->session().model().extra_selections()[0].head, 7U);
    editor_->cursor_input().on_mouse_down(QPointF(2, 1), false, false);
    EXPECT_TRUE(editor_->session().model().extra_selections().empty());
}

// An added caret is always the new primary here, so pressing on an existing extra swaps the two
// and does not duplicate or remove one: head 4 with extra 2 becomes head 2 with extra 4.
TEST_F(LargeEditorTest, AltClickSwapsAndLimitsCarets)
{
    open("abcdef");
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 400, 100)));
    const ShapedRow& row = editor_->viewport().rows()[0];
    auto point_at = [&](std::uint64_t offset) {
        return QPointF(row.origin.x() + row.x_of(offset), row.origin.y() + 5);
    };
    editor_->cursor_input().on_mouse_down(point_at(2), false, false);
    editor_->cursor_input().on_mouse_down(point_at(2), true, false); // at the primary: nothing
    EXPECT_TRUE(editor_->session().model().extra_selections().empty());
    editor_->cursor_input().on_mouse_down(point_at(4), true, false);
    EXPECT_EQ(editor_->session().model().head(), 4U);
    ASSERT_EQ(editor_->session().model().extra_selections().size(), 1U);
    editor_->cursor_input().on_mouse_down(point_at(2), true, false); // the extra caret becomes the primary
    EXPECT_EQ(editor_->session().model().head(), 2U);
    ASSERT_EQ(editor_->session().model().extra_selections().size(), 1U);
    EXPECT_EQ(editor_->session().model().extra_selections()[0].head, 4U);

    // With the primary, 255 extras already make 256 selections, the most allowed. One more press
    // must leave the carets alone and set the editor's message.
    std::vector<Selection> many(255, Selection{6, 6});
    editor_->set_selections({0, 0}, many);
    editor_->cursor_input().on_mouse_down(point_at(3), true, false);
    EXPECT_EQ(editor_->editor_message().value_or(""), "单次最多 256 个选区");
    EXPECT_EQ(editor_->session().model().head(), 0U);
    EXPECT_EQ(editor_->session().model().extra_selections().size(), 255U);
}

// A row without line breaks is split at 1024 bytes, so offset 1024 is both the end of the first
// row and the start of the second. The affinity tells them apart: after End it is 1 and Home
// returns to 0, while a plain move to 1024 leaves it 0 and Home stays there.
TEST_F(LargeEditorTest, EndOfASoftBrokenRowKeepsTheCaretOnThatRow)
{
    open(std::string(2000, 'k'));
    editor_->move_cursor_to(10, false);
    EXPECT_TRUE(key("end"));
    EXPECT_EQ(editor_->session().model().head(), 1024U);
    EXPECT_EQ(editor_->session().model().row_end_affinity(), 1U);
    EXPECT_TRUE(key("home"));
    EXPECT_EQ(editor_->session().model().head(), 0U);
    editor_->move_cursor_to(1024, false);
    EXPECT_TRUE(key("home"));
    EXPECT_EQ(editor_->session().model().head(), 1024U);
    EXPECT_EQ(editor_->session().model().row_end_affinity(), 0U);
}

TEST_F(LargeEditorTest, PageDownMovesByVisibleRows)
{
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += "l\n";
    open(lines);
    EXPECT_TRUE(key("pagedown"));
    EXPECT_EQ(editor_->session().model().head(), 2U); // no layout yet: one row
    // Rows start 8 below the top and are 23 high, so 29 fit fully and a thirtieth begins on the
    // bottom edge. A page is the 29 full ones, at two bytes a line: from 2 to 2 + 58 = 60.
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 8 + 23 * 29)));
    ASSERT_EQ(editor_->viewport().rows().size(), 30U);
    EXPECT_TRUE(key("pagedown"));
    EXPECT_EQ(editor_->session().model().head(), 2U + 2 * 29);
}

// Cutting several selections joins their texts with a line break on the clipboard and removes each
// from the document, here leaving only the space between them. Pasting at a single caret inserts
// the joined text as it is.
TEST_F(LargeEditorTest, CopyCutAndPaste)
{
    open("one two");
    editor_->set_selections({0, 3}, {{4, 7}});
    EXPECT_TRUE(key("x", false, true));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(text(), " ");
    editor_->set_selections({1, 1}, {});
    EXPECT_TRUE(key("v", false, true));
    EXPECT_EQ(text(), " one\ntwo");
}

// Marked text is shown but is not part of the document until it is committed: text() gives "anib"
// while the document's length stays 2. A second marking replaces the first, and the commit
// replaces the marked text, leaving one undo step however many markings came before.
TEST_F(LargeEditorTest, CompositionShowsMarkedTextAndCommitsOnce)
{
    open("ab");
    editor_->move_cursor_to(1, false);
    editor_->replace_and_mark(std::nullopt, "ni", std::nullopt);
    EXPECT_TRUE(editor_->session().composition().active());
    EXPECT_EQ(text(), "anib");
    EXPECT_EQ(editor_->session().text().document().length(), 2U);
    editor_->replace_and_mark(std::nullopt, "你", std::nullopt);
    EXPECT_EQ(text(), "a你b");

    // Both ways of saving must refuse while a composition is active, as the text on screen and the
    // document differ then.
    auto refused = editor_->start_background_save();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "请先确认或取消输入法候选，再保存");
    auto refused_as = editor_->save_as(folder_ / "copy.txt");
    ASSERT_FALSE(refused_as);
    EXPECT_EQ(refused_as.error(), "请先确认或取消输入法候选，再保存");

    ASSERT_TRUE(editor_->replace_text_in_range(std::nullopt, "你好"));
    EXPECT_FALSE(editor_->session().composition().active());
    EXPECT_EQ(text(), "a你好b");
    // The caret was at 1 and the two committed characters take three bytes each, so it ends at 7.
    // Cancelling the next composition must bring it back to the same place.
    EXPECT_EQ(editor_->session().model().head(), 7U);
    EXPECT_EQ(editor_->session().model().undo_stack().size(), 1U);

    editor_->replace_and_mark(std::nullopt, "x", std::nullopt);
    EXPECT_TRUE(key("escape"));
    EXPECT_FALSE(editor_->session().composition().active());
    EXPECT_EQ(text(), "a你好b");
    EXPECT_EQ(editor_->session().model().head(), 7U);
}

// A save writes the text as it was when the save started. The "?" typed while it runs is missing
// from the file, so finishing the save must not mark the document clean; only the second save,
// with no edit after it, does.
TEST_F(LargeEditorTest, BackgroundSaveKeepsLaterEditsDirty)
{
    open("saved");
    editor_->move_cursor_to(5, false);
    type("!");
    ASSERT_TRUE(editor_->start_background_save());
    EXPECT_TRUE(editor_->saving());
    auto second = editor_->start_background_save();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "正在保存，请稍候");
    type("?");
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !editor_->saving(); }));
    // The message is read only if the check fails, which is just when there is one to read.
    EXPECT_FALSE(editor_->editor_message()) << *editor_->editor_message();
    EXPECT_EQ(file_text(), "saved!");
    EXPECT_TRUE(editor_->session().text().is_dirty());

    ASSERT_TRUE(editor_->start_background_save());
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !editor_->saving(); }));
    EXPECT_EQ(file_text(), "saved!?");
    EXPECT_FALSE(editor_->session().text().is_dirty());
}

// A file put in place of the opened one during a save belongs to somebody else: the save has to
// fail and leave it untouched.
TEST_F(LargeEditorTest, BackgroundSaveFailsWhenTheFileWasReplaced)
{
    open("mine");
    type("x");
    ASSERT_TRUE(editor_->start_background_save());
    std::filesystem::remove(file_);
    std::ofstream(file_, std::ios::binary) << "theirs";
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !editor_->saving(); }));
    ASSERT_TRUE(editor_->editor_message());
    // rfind with position 0 looks only at the start of the message, so the reason after the prefix
    // is free to vary.
    EXPECT_EQ(editor_->editor_message()->rfind("保存失败：", 0), 0U);
    EXPECT_EQ(file_text(), "theirs");
}

// Saving a copy does not move the editor to it: the document keeps its path and, as its own file
// is still old, stays dirty. An existing target is refused, and the document's own file is no
// exception.
TEST_F(LargeEditorTest, SaveAsWritesACopyAndNeverOverwrites)
{
    open("orig");
    type("+");
    const auto copy = folder_ / "copy.txt";
    ASSERT_TRUE(editor_->save_as(copy));
    std::ifstream in(copy, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, "+orig");
    EXPECT_TRUE(editor_->session().text().is_dirty());
    EXPECT_EQ(editor_->session().text().document().path(), file_);
    EXPECT_FALSE(editor_->save_as(copy));
    EXPECT_FALSE(editor_->save_as(file_));
}

// A layout scrolls just far enough to show a caret that was moved. Coming from above, row 20 stops
// as the last full row, index 3; going back up, row 2 becomes the top row.
TEST_F(LargeEditorTest, LayoutFollowsTheCaret)
{
    open("");
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 100)));
    EXPECT_EQ(editor_->viewport().rows().size(), 1U);

    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "row " + std::to_string(i) + "\n";
    open(lines);
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 100)));
    EXPECT_EQ(editor_->viewport().rows().size(), 5U); // four full rows and a partial one
    const std::uint64_t row_20 = lines.find("row 20");
    editor_->move_cursor_to(row_20, false);
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 100)));
    EXPECT_EQ(editor_->viewport().rows()[3].start, row_20); // the last full row
    editor_->move_cursor_to(lines.find("row 2\n"), false);
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 100)));
    EXPECT_EQ(editor_->viewport().top_offset(), lines.find("row 2\n"));

    // Ten rows down from row 2 make row 12 the top. The larger scroll up stops at the start of the
    // text, and the sideways pair, 40 one way and 100 back, must not pass the left edge.
    editor_->cursor_input().on_scroll_wheel(QPointF(0, -10 * Viewport::row_height));
    EXPECT_EQ(editor_->viewport().top_offset(), lines.find("row 12"));
    editor_->cursor_input().on_scroll_wheel(QPointF(0, 2000));
    EXPECT_EQ(editor_->viewport().top_offset(), 0U);
    editor_->cursor_input().on_scroll_wheel(QPointF(-40, 0));
    editor_->cursor_input().on_scroll_wheel(QPointF(100, 0));
    EXPECT_EQ(editor_->viewport().scroll_x(), 0.0F);
}

// A layout for what the rows were made for keeps them (a key's paint lays
// out nothing again); whatever changes what they show makes them anew.
TEST_F(LargeEditorTest, ALayoutKeepsTheRowsOnlyWhileTheyStillHold)
{
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "row " + std::to_string(i) + "\n";
    open(lines);
    QRectF area(0, 0, 300, 100);
    const auto row_text = [&](std::size_t r) { return editor_->viewport().rows().at(r).text; };
    ASSERT_TRUE(editor_->viewport().layout(area));
    // The address of the row array serves as its identity: a layout that built the rows anew would
    // be expected to show another one.
    const ShapedRow* kept = editor_->viewport().rows().data();
    ASSERT_TRUE(editor_->viewport().layout(area));
    EXPECT_EQ(editor_->viewport().rows().data(), kept) << "nothing changed";

    struct Change {
        const char* name;
        std::function<void()> act;
        std::function<bool()> shown;
    };
    // The steps build on each other, so their order matters. After the scroll "row 3" is on top,
    // which puts "row 5" at index 2. At height 200 eight rows fit fully and a ninth in part, so a
    // caret moved far down appears at index 7.
    const Change changes[] = {
        {"a wheel scroll", [&] { editor_->cursor_input().on_scroll_wheel(QPointF(0, -3 * Viewport::row_height)); },
            [&] { return row_text(0) == "row 3"; }},
        {"a taller area", [&] { area.setHeight(200); }, [&] { return editor_->viewport().rows().size() == 9; }},
        {"a typed key",
            [&] {
                editor_->move_cursor_to(lines.find("row 5"), false);
                type("X");
            },
            [&] { return row_text(2) == "Xrow 5"; }},
        {"an undo", [&] { key("z", false, true); }, [&] { return row_text(2) == "row 5"; }},
        {"a caret far below", [&] { editor_->move_cursor_to(lines.find("row 30"), false); },
            [&] { return row_text(7) == "row 30"; }},
    };
    for (const Change& change : changes) {
        change.act();
        ASSERT_TRUE(editor_->viewport().layout(area)) << change.name;
        EXPECT_TRUE(change.shown()) << change.name;
    }
}

// A key reshapes the row it changed; the other rows keep their shapes, and
// the changed row shows its new text.
TEST_F(LargeEditorTest, TypingReshapesOnlyTheEditedRow)
{
    open("alpha\nbeta\ngamma\nbeta\n");
    const QRectF area(0, 0, 300, 200);
    ASSERT_TRUE(editor_->viewport().layout(area));
    // These pointers are only compared, never followed, as the second layout may have freed the
    // shape of the edited row.
    std::vector<const QTextLayout*> before;
    for (const ShapedRow& row : editor_->viewport().rows())
        before.push_back(row.layout.get());
    editor_->move_cursor_to(8, false); // inside the first "beta"
    type("X");
    ASSERT_TRUE(editor_->viewport().layout(area));
    const auto& rows = editor_->viewport().rows();
    ASSERT_EQ(rows.size(), before.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i == 1)
            EXPECT_NE(rows[i].layout.get(), before[i]);
        else
            EXPECT_EQ(rows[i].layout.get(), before[i]) << "row " << i;
    }
    EXPECT_EQ(rows[1].layout->text(), QStringLiteral("beXta"));
    // The first and the last "beta" had the same text. Editing one must neither change the other
    // nor take over its shape.
    EXPECT_EQ(rows[3].layout->text(), QStringLiteral("beta"));
}

// Collects the areas a widget is asked to repaint.
class PaintRegions : public QObject {
public:
    // The filter sees each paint event before the widget does. The regions add up until a test
    // resets them, so a test clears them right before the action it measures.
    explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    // Each paint's region, in order.
    std::vector<QRegion> each;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            each.push_back(static_cast<QPaintEvent*>(event)->region());
        }
        // Returning false lets the event go on, so the widget still paints.
        return false;
    }
};

// A key repaints the row it changed; a new line repaints the rows it moved.
TEST_F(LargeEditorTest, KeysRepaintOnlyTheRowsTheyChange)
{
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += "row " + std::to_string(i) + "\n";
    open(lines);
    LargeEditorWidget widget(editor_.get());
    widget.resize(400, 300);
    widget.show();
    widget.setFocus();
    PaintRegions regions(&widget);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !regions.painted.isEmpty(); }));
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor_->has_focus(); }));
    editor_->move_cursor_to(lines.find("row 3") + 5, false);
    // Paints still due from showing the widget and moving the caret have to happen now, or they
    // would be counted for the key below.
    scrivlet::test::pump_events(20);
    const auto row_band = [&](std::size_t r) {
        const ShapedRow& row = editor_->viewport().rows()[r];
        // One pixel is left off at the top and bottom, so a repaint of a neighbouring row that
        // touches the border does not count for this row.
        return QRect(0, int(row.origin.y()) + 1, widget.width(), int(Viewport::row_height) - 2);
    };

    regions.painted = QRegion();
    QTest::keyClick(&widget, Qt::Key_X);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !regions.painted.isEmpty(); }));
    EXPECT_TRUE(regions.painted.contains(row_band(3)));
    EXPECT_FALSE(regions.painted.intersects(row_band(1)));
    EXPECT_FALSE(regions.painted.intersects(row_band(6)));

    regions.painted = QRegion();
    QTest::keyClick(&widget, Qt::Key_Return);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !regions.painted.isEmpty(); }));
    scrivlet::test::pump_events(20);
    // The line break pushes the rows below it down, so each row from the split one on shows
    // something else and needs paint, while those above do not.
    for (std::size_t r = 3; r < editor_->viewport().rows().size(); ++r)
        EXPECT_TRUE(regions.painted.contains(row_band(r))) << "row " << r;
    EXPECT_FALSE(regions.painted.intersects(row_band(1)));
}

// Typing at the right edge scrolls the view a character sideways each key:
// the window then shows what a full paint shows, though of the other rows
// (longer, so the strip crosses their text) only the strip the scroll
// uncovered is painted.
TEST_F(LargeEditorTest, TypingAtTheRightEdgeMovesThePaintedRows)
{
    std::string lines;
    for (int i = 0; i < 7; ++i)
        lines += "row " + std::to_string(i) + " " + std::string(i == 3 ? 60 : 90, static_cast<char>('a' + i)) + "\n";
    // A row that runs right to left in part.
    for (int i = 0; i < 30; ++i)
        lines += "\xD7\x90\xD7\x91\xD7\x92 ";
    lines += "\n";
    open(lines);
    QWidget window;
    window.resize(320, 200);
    LargeEditorWidget widget(editor_.get(), &window);
    widget.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    widget.setFocus();
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor_->has_focus(); }));
    // The end of row 3, just before its line break, lies beyond the widget's width, so the view
    // has already scrolled sideways before the first key.
    editor_->move_cursor_to(lines.find("row 4") - 1, false);
    scrivlet::test::pump_events(20);
    ASSERT_GT(editor_->viewport().scroll_x(), 0.0F);
    const auto on_screen = [&window, &widget] { return scrivlet::test::held_by_window(window, widget); };
    // The left half of the first row, less a pixel at its top and bottom. Scrolling by a character
    // uncovers only the right edge, so a paint here would mean the row was drawn again, not moved.
    const QRect left_of_first_row(0, 9, widget.width() / 2, int(Viewport::row_height) - 2);

    PaintRegions regions(&widget);
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Y, Qt::Key_Z}) {
        regions.painted = QRegion();
        const float scrolled = editor_->viewport().scroll_x();
        QTest::keyClick(&widget, key);
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return !regions.painted.isEmpty(); }));
        scrivlet::test::pump_events(20);
        EXPECT_NE(editor_->viewport().scroll_x(), scrolled);
        EXPECT_FALSE(regions.painted.intersects(left_of_first_row)) << "key " << key;
        // grab paints the whole widget afresh, which makes it the reference for the moved pixels.
        // The filter sees that paint too, so the region has to be checked before it.
        EXPECT_EQ(on_screen(), widget.grab().toImage()) << "key " << key;
    }
}

// Once the view is painted whole (shown, or at a new size) and the size
// holds, it is moved a pixel sideways and back, so the window system holds
// the copy a scroll moves before the first key needs it: after the whole
// paint only the edge strip the move spoils is painted again (not the rows,
// nor the row the bottom edge cuts), and the window shows what a full paint
// shows.
TEST_F(LargeEditorTest, AViewPaintedWholeIsMovedOnceWithoutRepaintingItsRows)
{
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += "row " + std::to_string(i) + " " + std::string(60, static_cast<char>('a' + i)) + "\n";
    open(lines);
    QWidget window;
    window.resize(320, 200);
    LargeEditorWidget widget(editor_.get(), &window);
    widget.resize(300, 200);
    PaintRegions regions(&widget);
    const auto on_screen = [&window, &widget] {
        // What the window holds is read from its backing store. Grabbing the widget here would
        // paint it again and hide pixels that were moved wrongly.
        const auto* shown = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
        return shown->copy(QRect(widget.mapTo(&window, QPoint()), widget.size()));
    };
    const auto whole = [&](const QRegion& region) { return (QRegion(widget.rect()) - region).isEmpty(); };
    // The paints after the last whole one.
    const auto after_whole = [&] {
        // The list starts over at each whole paint, so only the paints after the last one remain.
        // An empty result means the sideways move has not taken place.
        std::vector<QRegion> later;
        for (const QRegion& region : regions.each) {
            later.push_back(region);
            if (whole(region))
                later.clear();
        }
        return later;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"shown",
            [&] {
                window.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            }},
        {"resized", [&] { widget.resize(280, 180); }},
    };
    for (const auto& [name, step] : steps) {
        regions.each.clear();
        step();
        ASSERT_TRUE(scrivlet::test::wait_until([&] {
            return std::any_of(regions.each.begin(), regions.each.end(), whole);
        })) << name;
        // The move waits until the size has held for a while; running the delayed work at once
        // spares the test that wait, and the posted events then deliver the paint it causes.
        scrivlet::test::run_delayed_work_now(widget);
        scrivlet::test::process_posted_events();
        // Two pixels at the left and right are left out, since the move spoils an edge strip that
        // has to be painted again.
        const QRect inside = widget.rect().adjusted(2, 0, -2, 0);
        EXPECT_FALSE(after_whole().empty()) << name;
        for (const QRegion& region : after_whole())
            EXPECT_FALSE(region.intersects(inside)) << name << ": " << region.boundingRect().y();
        EXPECT_EQ(on_screen(), widget.grab().toImage()) << name;
    }
}

// The caret must stay within 282 of the area's width of 300, so the view scrolls by at least the
// caret's x less 282: for an x of 1000 that would be 718. Moving back to the start must undo the
// scroll completely.
TEST_F(LargeEditorTest, LongRowsScrollHorizontally)
{
    open(std::string(200, 'w'));
    editor_->move_cursor_to(200, false);
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 100)));
    const float caret_x = editor_->viewport().rows()[0].x_of(200);
    ASSERT_GT(caret_x, 282.0F);
    EXPECT_GE(editor_->viewport().scroll_x(), caret_x - 282.0F);
    editor_->move_cursor_to(0, false);
    ASSERT_TRUE(editor_->viewport().layout(QRectF(0, 0, 300, 100)));
    EXPECT_EQ(editor_->viewport().scroll_x(), 0.0F);
}

// A caret move is reported with false. The first move and the jump to 50000 are preceded by a
// notice with true, while the short step from 10 to 20 is not. Nothing is edited here, so true
// does not mean that the document changed.
TEST_F(LargeEditorTest, CaretMovesTellTheInputMethod)
{
    open(std::string(60000, 'p'));
    editor_->set_focused(true);
    std::vector<bool> notices;
    QObject::connect(
        editor_.get(), &LargeEditor::input_state_changed, [&](bool text_changed) { notices.push_back(text_changed); });
    editor_->move_cursor_to(10, false);
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    notices.clear();
    editor_->move_cursor_to(20, false);
    EXPECT_EQ(notices, (std::vector<bool>{false}));
    notices.clear();
    editor_->move_cursor_to(50000, false);
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
}

// The trace is switched on by the variable being set, even to nothing: finishing without a
// composition still writes its line to stderr.
TEST_F(LargeEditorTest, TraceLinesWithAnEmptyVariable)
{
    open("x");
    setenv("SCRIVLET_ENGINE_TRACE", "", 1);
    ::testing::internal::CaptureStderr();
    (void)editor_->finish_composition(0, 0);
    const std::string written = ::testing::internal::GetCapturedStderr();
    // The environment belongs to the whole process, so the variable is removed before the check,
    // or later tests would trace as well.
    unsetenv("SCRIVLET_ENGINE_TRACE");
    EXPECT_EQ(written, "[engine-ui] finish: no composition\n");
}

} // namespace
} // namespace scrivlet::large_editor::test
