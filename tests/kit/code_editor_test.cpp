#include "src/kit/code_editor.h"
#include "src/kit/code_editor/display_pieces.h"
#include "src/kit/first_paint.h"
#include "src/kit/turn_clock.h"
#include "tests/kit/code_editor/wrapping_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace scrivlet::kit;
using scrivlet::test::held_by_window;
using namespace scrivlet::kit::test;

namespace {

// A window whose first paint releases the work held for it.
class WindowHoldingWork : public QWidget {
public:
    WindowHoldingWork()
    {
        hold_work_until_painted();
        resize(400, 300);
        release_held_work_after_paint(*this);
    }
};

} // namespace

TEST(CodeEditor, PositionsAreUtf8ByteOffsets)
{
    CodeEditor editor;
    editor.set_value("中文 text\n第二行");
    EXPECT_EQ(editor.text_utf8(), "中文 text\n第二行");
    EXPECT_EQ(editor.length(), std::string("中文 text\n第二行").size());

    editor.replace_range({0, 3}, "英");
    EXPECT_EQ(editor.text_utf8(), "英文 text\n第二行");
    editor.select({3, 6});
    EXPECT_EQ(editor.selection(), (ByteRange{3, 6}));
}

TEST(CodeEditor, ReportsAReplacementAsOneChange)
{
    CodeEditor editor;
    editor.set_value("hello");
    std::vector<TextChange> changes;
    auto subscription = editor.changes().subscribe([&](const TextChange& change) { changes.push_back(change); });
    editor.replace_range({1, 3}, "éé");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].start, 1u);
    EXPECT_EQ(changes[0].removed, "el");
    EXPECT_EQ(changes[0].inserted, "éé");
    EXPECT_FALSE(changes[0].by_user);
}

TEST(CodeEditor, TypedTextIsAUserChange)
{
    CodeEditor editor;
    editor.show();
    editor.setFocus();
    std::vector<TextChange> changes;
    auto subscription = editor.changes().subscribe([&](const TextChange& change) { changes.push_back(change); });
    QTest::keyClicks(&editor, "ab");
    EXPECT_EQ(editor.text_utf8(), "ab");
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().by_user);
}

TEST(CodeEditor, RunsAndFoldRangesSetStylesAndLevels)
{
    CodeEditor editor;
    editor.set_value("fn main() {\n  x\n}\n");
    editor.set_style_source([](ByteRange) -> std::vector<StyledRun> {
        return {{0, 2, "keyword"}, {3, 7, "function"}, {12, 14, "comment"}, {100, 200, "string"}};
    });
    editor.restyle({0, editor.length()});
    const auto style_at = [&](unsigned long position) {
        return static_cast<unsigned long>(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, position));
    };
    const auto italic = [&](unsigned long style) {
        return editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETITALIC, style) != 0;
    };
    EXPECT_NE(style_at(0), 0UL);
    EXPECT_EQ(style_at(2), 0UL);
    EXPECT_NE(style_at(3), style_at(0));
    EXPECT_TRUE(italic(style_at(12)));
    EXPECT_FALSE(italic(style_at(0)));

    editor.set_fold_ranges({{0, 2}});
    const long header = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 0UL);
    const long inner = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 1UL);
    EXPECT_TRUE(header & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(
        inner & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, (header & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK) + 1);
}

// A line end, one byte or two, takes the style of its line's last
// character and an empty line's end plain text, read on both sides of the
// library's buffer gap and across a part's start.
TEST(CodeEditor, LineEndsTakeTheStyleOfTheirLinesLastCharacter)
{
    CodeEditor editor;
    editor.set_value("a \\\\\n\nb \\\\\r\nc\n");
    // The gap goes between the lines.
    editor.replace_range({6, 6}, "x");
    editor.replace_range({6, 7}, "");
    editor.set_style_source([](ByteRange) -> std::vector<StyledRun> {
        return {{2, 4, "keyword"}, {8, 10, "keyword"}};
    });
    const auto style_at = [&](unsigned long position) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, position);
    };
    editor.restyle({0, 14});
    const long keyword = style_at(3);
    ASSERT_NE(keyword, 0);
    for (const auto& [position, style] :
        {std::pair{4UL, keyword}, {5UL, 0L}, {10UL, keyword}, {11UL, keyword}, {13UL, 0L}})
        EXPECT_EQ(style_at(position), style) << "position " << position;

    // A part that starts between a return and its new line.
    editor.SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 11UL, 0L);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING, 3UL, 0L);
    editor.restyle({11, 14});
    EXPECT_EQ(style_at(11), keyword);
    EXPECT_EQ(style_at(13), 0);
}

// Styles reach the lines in view at once and the others once they are
// scrolled into view; edits move what is still waiting.
TEST(CodeEditor, RestyleIsLazyOutsideTheView)
{
    CodeEditor editor;
    editor.resize(400, 300);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    editor.set_value(text);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    int asked = 0;
    editor.set_style_source([&](ByteRange range) -> std::vector<StyledRun> {
        ++asked;
        return {{range.start, range.end, "keyword"}};
    });
    editor.restyle({0, editor.length()});
    const auto style_at = [&](std::size_t position) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(position));
    };
    const long keyword = style_at(0);
    EXPECT_NE(keyword, 0);
    const std::size_t last_line = text.rfind("line ");
    EXPECT_EQ(style_at(last_line), 0);
    EXPECT_EQ(asked, 1);

    editor.replace_range({0, 0}, "new\n");
    editor.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 3000UL);
    editor.repaint();
    EXPECT_EQ(style_at(last_line + 4), keyword);
    EXPECT_EQ(asked, 2);
}

// The line-number margin holds the widest number in the font in force, also
// after the font grows and when the text gains a digit.
TEST(CodeEditor, TheLineNumberMarginFitsTheWidestNumber)
{
    CodeEditor editor;
    editor.resize(600, 400);
    editor.show();
    std::string text;
    for (int i = 1; i < 174; ++i)
        text += "line\n";
    editor.set_value(text);
    auto number_width = [&](const char* number) {
        return static_cast<int>(editor.SendScintilla(
            QsciScintillaBase::SCI_TEXTWIDTH, static_cast<unsigned long>(QsciScintillaBase::STYLE_LINENUMBER), number));
    };
    for (const double pixels : {10.0, 16.0, 30.0}) {
        editor.set_editor_font(std::nullopt, pixels);
        EXPECT_GT(editor.marginWidth(0), number_width("174")) << pixels;
    }
    std::string more;
    for (int i = 0; i < 12000; ++i)
        more += "x\n";
    editor.set_value(more);
    EXPECT_GT(editor.marginWidth(0), number_width("12001"));
}

// Only ordinary editing keys act in the editor; a chord that nothing binds
// leaves the text alone.
TEST(CodeEditor, UnboundChordsInsertNothingAndOrdinaryKeysStillEdit)
{
    CodeEditor editor;
    editor.show();
    editor.setFocus();
    editor.set_value("alpha beta\nsecond\n");
    editor.select({0, 0});
    const std::pair<Qt::Key, Qt::KeyboardModifiers> chords[] = {
        {Qt::Key_Equal, Qt::ControlModifier},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_0, Qt::ControlModifier},
        {Qt::Key_Period, Qt::ControlModifier},
        {Qt::Key_Semicolon, Qt::ControlModifier},
        {Qt::Key_Apostrophe, Qt::ControlModifier},
        {Qt::Key_D, Qt::ControlModifier},
        {Qt::Key_L, Qt::ControlModifier},
        {Qt::Key_T, Qt::ControlModifier},
        {Qt::Key_U, Qt::ControlModifier},
        {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Minus, Qt::ControlModifier},
        {Qt::Key_X, Qt::AltModifier},
    };
    for (const auto& [key, modifiers] : chords) {
        QTest::keyClick(&editor, key, modifiers);
        EXPECT_EQ(editor.text_utf8(), "alpha beta\nsecond\n") << QKeySequence(key | modifiers).toString().toStdString();
    }

    QTest::keyClick(&editor, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(editor.text_utf8(), "alpha \nsecond\n");
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.text_utf8(), "alpha beta\nsecond\n");
    QTest::keyClick(&editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.text_utf8(), "");
    QTest::keyClicks(&editor, "x=");
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.text_utf8(), "x=\n");
}

// The editor's context menu is ours: Chinese items in the theme's colours,
// with disabled items drawn fainter than enabled ones.
TEST(CodeEditor, TheContextMenuIsChineseAndDimsDisabledItems)
{
    CodeEditor editor;
    editor.resize(400, 300);
    editor.show();
    editor.set_value("some text");
    editor.select({0, 4});
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(20, 20), editor.viewport()->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(editor.viewport(), &request);
    auto* menu = editor.findChild<QMenu*>(QStringLiteral("editor-context-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return menu->isVisible(); }));
    QStringList labels;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            labels << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(labels, (QStringList{"撤销", "重做", "剪切", "复制", "粘贴", "删除", "全选"}));

    // Ink of an item: how far its most distinct pixel lies from the menu's background.
    const QImage image = menu->grab().toImage();
    auto ink = [&](QAction* action) {
        const QRect rect = menu->actionGeometry(action);
        const QColor background = image.pixelColor(rect.right() - 2, rect.center().y());
        int best = 0;
        for (int x = rect.left(); x < rect.left() + rect.width() / 2; ++x)
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                best = std::max(best,
                    std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                        + std::abs(c.blue() - background.blue()));
            }
        return best;
    };
    QAction* redo = scrivlet::test::menu_item(*menu, QStringLiteral("重做"));
    QAction* copy = scrivlet::test::menu_item(*menu, QStringLiteral("复制"));
    ASSERT_TRUE(redo && copy);
    ASSERT_FALSE(redo->isEnabled()) << "nothing to redo";
    ASSERT_TRUE(copy->isEnabled());
    EXPECT_GT(ink(copy), ink(redo) + 40);

    copy->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("some"));
}

// The library's text interface is what costs a pass per caret move. An
// ordinary editor offers it only while an assistive tool is active, also
// when the tool starts after the plain one was made; an editor switched
// over offers the plain one, also after the library's was made.
TEST(CodeEditor, PlainAccessibilityReplacesTheTextInterface)
{
    scrivlet::kit::CodeEditor ordinary;
    QAccessible::setActive(false);
    QAccessibleInterface* unread = QAccessible::queryAccessibleInterface(&ordinary);
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(unread->textInterface(), nullptr) << "no tool reads it";
    QAccessible::setActive(true);
    QAccessibleInterface* library = QAccessible::queryAccessibleInterface(&ordinary);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->textInterface(), nullptr);

    scrivlet::kit::CodeEditor long_text;
    ASSERT_NE(QAccessible::queryAccessibleInterface(&long_text), nullptr);
    long_text.use_plain_accessibility();
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&long_text);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->textInterface(), nullptr);
    EXPECT_EQ(plain->role(), QAccessible::EditableText);
    long_text.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, 3UL, "abc");
    long_text.select({2, 2});
    QAccessible::setActive(false);
}

TEST(CodeEditor, AnInitialTextHeldForTheFirstPaintReadsAtOnceAndIsInPlaceBeforeInput)
{
    const std::string text = "第一行\nsecond\n";
    WindowHoldingWork window;
    auto* waiting = new CodeEditor(&window);
    auto* typed_into = new CodeEditor(&window);
    typed_into->move(0, 150);
    typed_into->set_soft_wrap(true);
    waiting->set_initial_value(text);
    typed_into->set_initial_value(text);

    EXPECT_EQ(waiting->text_utf8(), text);
    EXPECT_EQ(waiting->length(), text.size());
    EXPECT_TRUE(waiting->text().isEmpty()) << "the text goes in after the paint";
    // Neither the first half of a shortcut nor its check puts the text in:
    // a program command does what it reads or edits itself, a key the
    // editor takes comes next.
    QTest::keyPress(waiting, Qt::Key_Control);
    QKeyEvent shortcut_check(QEvent::ShortcutOverride, Qt::Key_N, Qt::ControlModifier);
    QCoreApplication::sendEvent(waiting, &shortcut_check);
    QTest::keyRelease(waiting, Qt::Key_Control);
    EXPECT_TRUE(waiting->text().isEmpty()) << "a shortcut is no input to the text";
    // A key pressed before the paint finds the text there, at the caret.
    QTest::keyClick(typed_into, Qt::Key_X);
    EXPECT_EQ(typed_into->text().toStdString(), "x" + text);

    window.show();
    EXPECT_TRUE(scrivlet::test::wait_until([&] { return !waiting->text().isEmpty(); }));
    EXPECT_EQ(waiting->text().toStdString(), text);
    EXPECT_EQ(waiting->selection(), (ByteRange{0, 0}));
    EXPECT_FALSE(waiting->isUndoAvailable()) << "the opening text is no edit";
    // The held pieces run one per turn: the second editor's comes later.
    ASSERT_TRUE(scrivlet::test::wait_until([] { return !work_held_for_paint(); }));
    EXPECT_EQ(typed_into->wrapMode(), QsciScintilla::WrapWord);
    typed_into->undo();
    EXPECT_EQ(typed_into->text().toStdString(), text) << "only the typed key is undone";
}

// Work for the opening text (its colours) waits until the text is in the
// library, whatever puts it in, and then runs at a turn of its own; with no
// text held it runs at once.
TEST(CodeEditor, WorkForTheOpeningTextRunsOnceTheTextIsIn)
{
    const std::string text = "one\ntwo\n";
    WindowHoldingWork window;
    auto* editor = new CodeEditor(&window);
    editor->set_initial_value(text);
    std::vector<std::string> seen;
    editor->after_opening_text([&] { seen.push_back(editor->text().toStdString()); });
    scrivlet::test::process_posted_events();
    EXPECT_TRUE(seen.empty()) << "nothing is in yet";

    EXPECT_EQ(editor->range_text(0, 3), "one") << "a read puts the text in";
    EXPECT_TRUE(seen.empty()) << "not inside the read";
    scrivlet::test::process_posted_events();
    EXPECT_EQ(seen, std::vector<std::string>{text});

    editor->after_opening_text([&] { seen.push_back("at once"); });
    EXPECT_EQ(seen.back(), "at once");
    window.show();
    ASSERT_TRUE(scrivlet::test::wait_until([] { return !work_held_for_paint(); }));
}

// An opening text held for the first paint and longer than the screen has
// rows shows the scroll bar in that paint already, so that no widget is
// shown when the text goes in (showing one under the pointer waits for the
// display server); a text that fits shows none. The bar still follows the
// text afterwards.
TEST(CodeEditor, AHeldTextLongerThanTheScreenShowsItsScrollBarFromTheFirstPaint)
{
    std::string long_text;
    for (int line = 0; line < 3000; ++line)
        long_text += "line " + std::to_string(line) + "\n";
    const struct {
        const char* name;
        std::string text;
        bool wrapped;
        bool bar;
    } cases[] = {
        {"long, wrapped", long_text, true, true},
        {"long, not wrapped", long_text, false, true},
        {"long enough for another thread", long_text + std::string(300 * 1024, 'w') + "\n", true, true},
        {"fitting", "one\ntwo\n", true, false},
    };
    for (const auto& shape : cases) {
        WindowHoldingWork window;
        auto* editor = new CodeEditor(&window);
        editor->resize(400, 300);
        editor->set_soft_wrap(shape.wrapped);
        editor->set_initial_value(shape.text);
        QWidget& bar = *editor->verticalScrollBar()->parentWidget();
        struct Watch : QObject {
            QWidget* bar = nullptr;
            std::optional<bool> at_first_paint;
            int shown_later = 0;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && !at_first_paint)
                    at_first_paint = bar->isVisible();
                else if (watched == bar && event->type() == QEvent::Show && at_first_paint)
                    ++shown_later;
                return false;
            }
        } watch;
        watch.bar = &bar;
        editor->viewport()->installEventFilter(&watch);
        bar.installEventFilter(&watch);

        window.show();
        ASSERT_TRUE(scrivlet::test::wait_until([] { return !work_held_for_paint(); })) << shape.name;
        // A text filled on another thread may follow the held work.
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor->lines() > 1; })) << shape.name;
        ASSERT_EQ(editor->text_utf8(), shape.text) << shape.name;
        ASSERT_TRUE(watch.at_first_paint.has_value()) << shape.name;
        EXPECT_EQ(*watch.at_first_paint, shape.bar) << shape.name;
        EXPECT_EQ(watch.shown_later, 0) << shape.name;
        EXPECT_EQ(bar.isVisible(), shape.bar) << shape.name;
        // Back on the library's own policy: the bar goes with a text that fits.
        editor->set_value("short\n");
        EXPECT_TRUE(scrivlet::test::wait_until([&] { return !bar.isVisible(); })) << shape.name;
    }
}

// A long opening text goes into a document filled on another thread: the
// editor then holds the same text and lines, in UTF-8, with the caret at the
// start, nothing to undo and its own tab settings, and edits as before.
TEST(CodeEditor, ALongTextFilledOnAnotherThreadReadsAndEditsAsOneTypedIn)
{
    std::string text;
    for (int line = 0; text.size() < 300 * 1024; ++line)
        text += "第 " + std::to_string(line) + " 行 with some words to wrap\n";
    WindowHoldingWork window;
    auto* editor = new CodeEditor(&window);
    editor->resize(400, 300);
    editor->set_tab_size(4);
    editor->set_soft_wrap(true);
    int changes = 0;
    auto subscription = editor->changes().subscribe([&](const TextChange&) { ++changes; });
    editor->set_initial_value(text);
    EXPECT_EQ(editor->text_utf8(), text) << "answered before the paint";

    window.show();
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !work_held_for_paint(); }));
    // Its document comes when the thread is done, with no input asking for it.
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor->lines() > 1; }));
    EXPECT_EQ(editor->text().toStdString(), text);
    EXPECT_EQ(editor->lines(), static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1);
    EXPECT_EQ(editor->selection(), (ByteRange{0, 0}));
    EXPECT_FALSE(editor->isUndoAvailable());
    EXPECT_FALSE(editor->isModified());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(editor->wrapMode(), QsciScintilla::WrapWord);

    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Tab);
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_EQ(editor->text_utf8(), "    x" + text);
    EXPECT_EQ(editor->character_at(5), "第");
    EXPECT_EQ(changes, 2);
    editor->undo();
    editor->undo();
    EXPECT_EQ(editor->text_utf8(), text);
}

// Eight megabytes of short lines.
std::string megabytes_of_lines()
{
    std::string text;
    while (text.size() < (8u << 20))
        text += std::string(79, 'x') + '\n';
    return text;
}

std::size_t allocated_bytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A document filled on another thread keeps about the size of its text,
// for its bytes and their styles, not twice that.
TEST(CodeEditor, AFilledDocumentKeepsAboutTheSizeOfItsText)
{
    const std::string text = megabytes_of_lines();
    const CodeEditor editor;
    const std::size_t before = allocated_bytes();
    PreparedText prepared = editor.prepare_text();
    ASSERT_TRUE(prepared.add(text));
    EXPECT_LT(allocated_bytes() - before, 3 * text.size());
}

// A text held for the window's first paint and filled on another thread is
// kept once shown only by the editor's document, not by the thread's call
// as well.
TEST(CodeEditor, AHeldTextFilledOnAnotherThreadKeepsNoCopyOnceShown)
{
    const std::string text = megabytes_of_lines();
    WindowHoldingWork window;
    auto* editor = new CodeEditor(&window);
    const std::size_t before = allocated_bytes();
    editor->set_initial_value(text);
    window.show();
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !work_held_for_paint(); }));
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor->lines() > 1 && !editor->taking_value(); }));
    // Bytes and styles with room to grow, and the view's tables of lines.
    EXPECT_LT(allocated_bytes() - before, 3 * text.size() + text.size() / 2);
}

// The first keys typed into a filled document of megabytes find room in
// its buffers: none of them is moved into a larger one.
TEST(CodeEditor, TheFirstKeysIntoAFilledDocumentFindRoom)
{
    const std::string text = megabytes_of_lines();
    CodeEditor editor;
    PreparedText prepared = editor.prepare_text();
    ASSERT_TRUE(prepared.add(text));
    editor.take_prepared_text(std::move(prepared));
    ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return !editor.taking_value(); }));

    const std::size_t before = allocated_bytes();
    QTest::keyClicks(&editor, "abcdefghijklmnop");
    const std::size_t after = allocated_bytes();
    EXPECT_LT(after - std::min(after, before), text.size() / 16);
    EXPECT_EQ(editor.text_utf8(), "abcdefghijklmnop" + text);
}

// An edit that leaves the caret in view, typed or undone or redone, is
// drawn by the paint it asks for: at the width of the last paint, bringing
// the caret into view draws nothing of its own first, which in a text of
// long lines would lay them out and draw them twice per key.
TEST(CodeEditor, AnEditWithTheCaretInViewIsDrawnOnlyAfterIt)
{
    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show());
    editor.set_value(lines_of_words(60));
    ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return wrapped_to_the_end(editor); }));
    editor.select({12, 12});
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"key", [&editor] { QTest::keyClick(&editor, Qt::Key_X); }},
        {"undo", [&editor] { editor.undo(); }},
        {"redo", [&editor] { editor.redo(); }},
    };
    for (const auto& [name, edit] : edits) {
        QCoreApplication::processEvents();
        scrivlet::test::PaintCounter paints(editor.viewport());
        edit();
        EXPECT_EQ(paints.paints, 0) << name;
        ASSERT_TRUE(scrivlet::test::wait_until([&paints] { return paints.paints > 0; })) << name;
    }
    std::string expected = lines_of_words(60);
    expected.insert(12, "x");
    EXPECT_EQ(editor.text_utf8(), expected);
}

// Moving the caret by a key while the text is still being wrapped in the
// background shows the same as the editor's own move on a fully wrapped
// text: the same caret and selection, the same view, and once the wrap is
// done the same window. The moves never wrap the lines out of view.
TEST(CodeEditor, CaretMovesInAWrappingTextShowWhatAFullyWrappedOneShows)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "line " + std::to_string(i);
        for (int word = 0; word < 4 + i % 23; ++word)
            text += " word" + std::to_string(word * i % 89);
        text += "\n";
    }
    // Words of every character class: Chinese text and punctuation, an
    // ideographic and a no-break space, ASCII punctuation, tabs, runs of
    // spaces and accented letters.
    for (int line = 0; line < 3; ++line) {
        for (int repeat = 0; repeat < 3; ++repeat)
            text += "中文，标点。\u3000全角 a\u00A0b  (x+y)*z;\t-->  é✓ end ";
        text += "\n";
    }
    // The caret ends on the last row of a line wrapped into several.
    for (int word = 0; word < 24; ++word)
        text += " last" + std::to_string(word);
    QWidget window;
    window.resize(700, 260);
    CodeEditor jumped(&window);
    CodeEditor reference(&window);
    reference.move(350, 0);
    for (CodeEditor* editor : {&jumped, &reference}) {
        editor->resize(340, 260);
        editor->setFocusPolicy(Qt::NoFocus);
        editor->set_soft_wrap(true);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (CodeEditor* editor : {&jumped, &reference})
        editor->set_value(text);
    QCoreApplication::processEvents();
    // A new width leaves every line to wrap again in the background; the
    // reference wraps them all at once.
    for (CodeEditor* editor : {&jumped, &reference})
        editor->resize(300, 260);
    const auto last_line = static_cast<unsigned long>(reference.lines() - 1);
    reference.SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLE, last_line);
    const auto view_image = [](CodeEditor& editor) {
        QImage image;
        for (int paint = 0; paint < 4; ++paint)
            image = editor.grab().toImage();
        return image.copy(editor.viewport()->geometry());
    };
    // The lines in view wrap when drawn.
    view_image(jumped);

    // A key, a click in the text, text from an input method, or a typed
    // character; the reference gets the library's own command for a key.
    struct Step {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
    };
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::Key click = Qt::Key_unknown;
    const Qt::Key number_click = Qt::Key_F33;
    const Qt::Key fold_click = Qt::Key_F34;
    const auto margin_middle = [&](int margin) {
        int left = 0;
        for (int before = 0; before < margin; ++before)
            left += jumped.marginWidth(before);
        return QPoint(left + jumped.marginWidth(margin) / 2, 100);
    };
    const Qt::Key composed = Qt::Key_Multi_key;
    const std::vector<Step> steps = {
        {control, Qt::Key_End},
        {none, Qt::Key_Up},
        {none, Qt::Key_Up},
        {shift, Qt::Key_Up},
        {none, Qt::Key_Down},
        {none, Qt::Key_Up},
        {none, Qt::Key_Up},
        {none, Qt::Key_Up},
        {none, Qt::Key_Up},
        {none, Qt::Key_Up},
        // Words to the left across every class, then back.
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control, Qt::Key_Left},
        {control | shift, Qt::Key_Left},
        {control, Qt::Key_Right},
        {control, Qt::Key_Right},
        {control, Qt::Key_Right},
        {control, Qt::Key_Right},
        {control, Qt::Key_Right},
        {control, Qt::Key_Right},
        {control, Qt::Key_Right},
        {control | shift, Qt::Key_Right},
        {none, Qt::Key_Left},
        {shift, Qt::Key_Left},
        {shift, Qt::Key_Left},
        {none, Qt::Key_Right},
        {none, Qt::Key_Left},
        {none, Qt::Key_Right},
        {shift, Qt::Key_Right},
        {none, Qt::Key_Down},
        {none, Qt::Key_Down},
        // Deleting words on either side, and undoing one.
        {control, Qt::Key_Backspace},
        {control, Qt::Key_Backspace},
        {shift, Qt::Key_Right},
        {control, Qt::Key_Delete},
        {control, Qt::Key_Z},
        {control, Qt::Key_Delete},
        {none, Qt::Key_Up},
        // Pages up over lines not yet wrapped, and down to the end.
        {none, Qt::Key_PageUp},
        {none, Qt::Key_PageUp},
        {shift, Qt::Key_PageUp},
        {none, Qt::Key_Up},
        {none, Qt::Key_PageDown},
        {shift, Qt::Key_PageDown},
        {none, Qt::Key_PageDown},
        {none, Qt::Key_PageDown},
        // Rows up and down from where a click and typing leave the caret.
        {none, click},
        {none, Qt::Key_Up},
        {none, Qt::Key_Down},
        {none, Qt::Key_X},
        {none, Qt::Key_Up},
        {none, number_click},
        {none, Qt::Key_Up},
        {none, Qt::Key_End},
        {none, Qt::Key_Up},
        {none, fold_click},
        {none, Qt::Key_Down},
        {none, Qt::Key_End},
        {none, composed},
        {none, Qt::Key_Up},
        {none, Qt::Key_Home},
        {none, Qt::Key_Down},
        // The last line starts with a space: the first Home stops after it.
        {control, Qt::Key_End},
        {none, Qt::Key_Home},
        {none, Qt::Key_Home},
        {shift, Qt::Key_End},
        {control | shift, Qt::Key_Home},
        {shift, Qt::Key_Home},
        {control | shift, Qt::Key_End},
    };
    // Lines whose rows are not yet those of their layout at this width.
    const auto waiting_lines = [](CodeEditor& editor) {
        int waiting = 0;
        for (unsigned long line = 1000; line < 1100; ++line)
            waiting += !wrapped_at_width(editor, line);
        return waiting;
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        const int key = step.key | static_cast<int>(step.modifiers);
        if (step.key == click || step.key == number_click || step.key == fold_click) {
            // In the text, on a line number, or in the fold margin. A click
            // focuses the editor; neither keeps the focus, so neither draws
            // a caret.
            const QPoint at = step.key == click ? QPoint(150, 100) : margin_middle(step.key == number_click ? 0 : 2);
            for (CodeEditor* editor : {&jumped, &reference}) {
                QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, at);
                editor->clearFocus();
            }
        } else if (step.key == composed) {
            for (CodeEditor* editor : {&jumped, &reference}) {
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("中文"));
                QCoreApplication::sendEvent(editor, &commit);
            }
        } else if (const QsciCommand* command = reference.standardCommands()->boundTo(key)) {
            QTest::keyClick(&jumped, step.key, step.modifiers);
            reference.SendScintilla(command->command());
        } else {
            for (CodeEditor* editor : {&jumped, &reference})
                QTest::keyClick(editor, step.key, step.modifiers);
        }
        const std::string name = "step " + std::to_string(index) + ": " + QKeySequence(key).toString().toStdString();
        ASSERT_EQ(jumped.text_parts(), reference.text_utf8()) << name;
        ASSERT_EQ(jumped.selection(), reference.selection()) << name;
        ASSERT_EQ(jumped.cursor(), reference.cursor()) << name;
        ASSERT_EQ(view_image(jumped), view_image(reference)) << name;
    }

    // No move wrapped the lines far from the caret.
    EXPECT_GT(waiting_lines(jumped), 0);
    EXPECT_EQ(waiting_lines(reference), 0);
    EXPECT_TRUE(scrivlet::test::wait_until([&] { return waiting_lines(jumped) == 0; }));
    EXPECT_EQ(jumped.grab().toImage(), reference.grab().toImage());
}

// A line too long to lay out quickly is held as pieces before the library
// lays it out, on every road a text comes in by. Unwrapped, the library's
// scroll width follows the widest line it has drawn and the furthest caret
// it has scrolled to, and never narrows: it stays within a piece's width.
TEST(CodeEditor, ALongLineIsHeldAsPiecesOnEveryRoadBeforeTheLibraryLaysItOut)
{
    std::string line;
    for (int word = 0; line.size() < 400 * 1024; ++word)
        line += (word % 7 == 0 ? "中文 " : "word") + std::to_string(word) + ' ';
    const std::string text = "before\n" + line + "\nafter\n";

    struct Road {
        const char* name;
        std::function<void(QWidget& window, CodeEditor& editor)> bring;
    };
    const auto paste_line = [&](CodeEditor& editor) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(line));
        editor.select({7, 7});
        QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    };
    const std::vector<Road> roads = {
        {"opened", [&](QWidget&, CodeEditor& editor) { editor.set_initial_value(text); }},
        {"opened from another thread after the first paint",
            [&](QWidget& window, CodeEditor& editor) {
                hold_work_until_painted();
                release_held_work_after_paint(window);
                editor.set_initial_value(text);
                window.show();
                ASSERT_TRUE(scrivlet::test::wait_until([] { return !work_held_for_paint(); }));
                ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor.lines() > 1; }));
            }},
        {"put in as a value", [&](QWidget&, CodeEditor& editor) { editor.set_value(text); }},
        {"pasted",
            [&](QWidget&, CodeEditor& editor) {
                editor.set_initial_value("before\n\nafter\n");
                paste_line(editor);
            }},
        {"pasted from the menu",
            [&](QWidget&, CodeEditor& editor) {
                editor.set_initial_value("before\n\nafter\n");
                QGuiApplication::clipboard()->setText(QString::fromStdString(line));
                editor.select({7, 7});
                editor.paste();
            }},
        {"brought back by undo",
            [&](QWidget&, CodeEditor& editor) {
                editor.set_initial_value(text);
                editor.select({7, 7 + line.size()});
                QTest::keyClick(&editor, Qt::Key_Delete);
                QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
            }},
        {"dropped",
            [&](QWidget&, CodeEditor& editor) {
                editor.set_initial_value("before\n\nafter\n");
                QMimeData data;
                data.setText(QString::fromStdString(line));
                // On the empty line.
                const QPoint at(
                    static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 7L)) + 2,
                    static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 7L)) + 2);
                QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(editor.viewport(), &enter);
                QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(editor.viewport(), &drop);
            }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QWidget window;
        window.resize(500, 300);
        auto* editor = new CodeEditor(&window);
        editor->resize(500, 300);
        editor->setFocusPolicy(Qt::NoFocus);
        editor->set_soft_wrap(false);
        editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
        editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
        road.bring(window, *editor);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        editor->grab();

        ASSERT_TRUE(editor->text_utf8() == text);
        const long widest_shown = editor->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
            static_cast<unsigned long>(QsciScintillaBase::STYLE_DEFAULT), std::string(20000, 'W').c_str());
        EXPECT_LT(editor->SendScintilla(QsciScintillaBase::SCI_GETSCROLLWIDTH), widest_shown + editor->width());
        EXPECT_EQ(editor->text_line_count(), 4U);
        for (long held = 0; held < editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT); ++held)
            ASSERT_LE(editor->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, static_cast<unsigned long>(held)),
                static_cast<long>(DisplayPieces::long_line_bytes) + 1);
    }

    // Coloured, the line is drawn again (as the caret blinks) without a
    // pass over it: the library would check every line it keeps laid out,
    // byte by byte, each time it asks for styles.
    QWidget window;
    window.resize(500, 300);
    CodeEditor coloured(&window);
    coloured.resize(500, 300);
    coloured.set_soft_wrap(true);
    coloured.set_style_source([](ByteRange range) {
        std::vector<StyledRun> runs;
        for (std::size_t at = range.start; at + 4 < range.end; at += 8)
            runs.push_back({at, at + 4, "comment"});
        return runs;
    });
    coloured.set_initial_value(text);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    coloured.restyle({0, coloured.length()});
    coloured.grab();
    int asked = 0;
    QObject::connect(&coloured, &QsciScintillaBase::SCN_STYLENEEDED, [&](int) { ++asked; });
    for (int paint = 0; paint < 3; ++paint)
        coloured.viewport()->repaint();
    EXPECT_EQ(asked, 0);
}

// The brace before the caret, else the one at it, is matched with its
// partner of the same style, however many characters lie between, within
// the reach; a partner beyond it is not searched for.
TEST(CodeEditor, BracesMatchWithinTheirReach)
{
    struct Case {
        const char* name;
        std::string text;
        long caret;
        CodeEditor::MatchedBraces expected;
    };
    const std::string far(CodeEditor::brace_reach + 10, 'a');
    const std::string chunks(40'000, 'a');
    const std::vector<Case> cases = {
        {"closing before the caret", "f(a, b)", 7, {6, 1L}},
        {"opening at the caret", "f(a, b)", 1, {1, 6L}},
        {"nested", "((x)[y])", 0, {0, 7L}},
        {"characters of several bytes between", "(中文)", 0, {0, 7L}},
        {"unmatched", "(abc", 1, {0, -1L}},
        {"no brace", "abc", 1, {-1, -1L}},
        {"forward across reads", "(" + chunks + ")", 0, {0, 40'001L}},
        {"backward across reads", "(" + chunks + ")", 40'002, {40'001, 0L}},
        {"beyond the reach", "(" + far + ")", 0, {0, std::nullopt}},
    };
    QWidget window;
    window.resize(400, 200);
    CodeEditor editor(&window);
    editor.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case& c : cases) {
        editor.set_value(c.text);
        editor.select({static_cast<std::size_t>(c.caret), static_cast<std::size_t>(c.caret)});
        EXPECT_TRUE(scrivlet::test::wait_until([&] { return editor.matched_braces() == c.expected; })) << c.name;
    }

    // A brace in another style (a string's) is no partner.
    editor.set_value("(\")\")");
    editor.SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING, 1UL, 0L);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING, 3UL, 5L);
    editor.SendScintilla(QsciScintillaBase::SCI_SETSTYLING, 1UL, 0L);
    editor.select({1, 1});
    editor.select({0, 0});
    const CodeEditor::MatchedBraces skipped{0, 4L};
    EXPECT_TRUE(scrivlet::test::wait_until([&] { return editor.matched_braces() == skipped; }));
}

// A find right after a pane beside the editor was shown or hidden, before
// the layout gave the editor its new width, brings its match to the row it
// asks for in the rows of the new width, narrower or wider.
TEST(CodeEditor, ARevealRightAfterAWidthChangeCountsTheRowsOfTheNewWidth)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    CodeEditor editor(&window);
    QWidget pane(&window);
    layout->addWidget(&editor, 1);
    layout->addWidget(&pane, 1);
    editor.setFocusPolicy(Qt::NoFocus);
    editor.set_soft_wrap(true);
    window.resize(640, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::string text = lines_of_words(300) + "needle\n" + lines_of_words(300);
    const std::size_t needle = text.find("needle");
    constexpr int offset_px = 80;
    for (const bool pane_shown : {false, true}) {
        editor.set_initial_value(text);
        pane.setVisible(!pane_shown);
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return wrapped_to_the_end(editor); })) << pane_shown;
        const int width_before = editor.width();
        pane.setVisible(pane_shown);
        editor.select({needle, needle + 6});
        editor.scroll_to_row_of(needle, offset_px);
        scrivlet::test::process_posted_events();
        ASSERT_NE(editor.width(), width_before) << pane_shown;
        const long height = editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
        const long y = editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(needle));
        EXPECT_GE(y, offset_px - height) << pane_shown;
        EXPECT_LE(y, offset_px + height) << pane_shown;
    }
}
