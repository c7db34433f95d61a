#include "src/kit/code_editor.h"
#include "src/kit/first_paint.h"
#include "src/kit/turn_clock.h"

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

namespace {

// The rows a line takes in the view now.
long shown_rows(const CodeEditor& editor, unsigned long line)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line + 1)
        - editor.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line);
}

// Whether a line's rows are those of its layout at the view's width.
bool wrapped_at_width(const CodeEditor& editor, unsigned long line)
{
    return shown_rows(editor, line) == editor.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, line);
}

// A soft-wrapping editor in a small window, for the background wrap's tests.
struct SmallWrappingEditor {
    SmallWrappingEditor()
    {
        window.resize(360, 260);
        editor.resize(340, 260);
        editor.set_soft_wrap(true);
    }
    [[nodiscard]] bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Without the focus the editor draws no caret, so its pixels hold still.
    [[nodiscard]] bool show_without_caret()
    {
        editor.setFocusPolicy(Qt::NoFocus);
        return show();
    }
    QWidget window;
    CodeEditor editor{&window};
};

// Lines of words, of many lengths: most wrap into a few rows.
std::string lines_of_words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i);
        for (int word = 0; word < 6 + i % 17; ++word)
            text += " word" + std::to_string(word * i % 89);
        text += "\n";
    }
    return text;
}

// The background wrap goes in text order: it is done once the last lines
// have the rows of their layout at the view's width.
bool wrapped_to_the_end(const CodeEditor& editor)
{
    const auto lines = static_cast<unsigned long>(editor.lines());
    for (unsigned long line = lines - 20; line + 1 < lines; ++line) {
        if (!wrapped_at_width(editor, line))
            return false;
    }
    return true;
}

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

// What `widget` draws now, in the window's pixel format.
QImage fresh_paint(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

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
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return editor->lines() > 1; }));
    EXPECT_LT(allocated_bytes() - before, 3 * text.size());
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

    const std::size_t before = allocated_bytes();
    QTest::keyClicks(&editor, "abcdefghijklmnop");
    const std::size_t after = allocated_bytes();
    EXPECT_LT(after - std::min(after, before), text.size() / 16);
    EXPECT_EQ(editor.text_utf8(), "abcdefghijklmnop" + text);
}

// A wrapped editor keeps the layouts of one page of lines, whichever road
// turned wrapping on (the opening text switches it off and on again), and
// draws the same as with every line's layout kept.
TEST(CodeEditor, WrappedTextKeepsOnePageOfLayoutsAndDrawsTheSame)
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "line " + std::to_string(i);
        for (int word = 0; word < 6 + i % 9; ++word)
            text += " word" + std::to_string(word * i % 97) + (i % 5 == 0 ? " 中文" : "");
        text += "\n";
    }
    QWidget window;
    window.resize(700, 260);
    CodeEditor paged(&window);
    CodeEditor whole(&window);
    for (CodeEditor* editor : {&paged, &whole}) {
        editor->resize(340, 260);
        // Neither takes the focus, so neither draws a caret.
        editor->setFocusPolicy(Qt::NoFocus);
        editor->set_soft_wrap(true);
        editor->set_initial_value(text);
    }
    whole.move(350, 0);
    const auto layout_cache = [](CodeEditor& editor) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE);
    };
    EXPECT_EQ(layout_cache(paged), QsciScintillaBase::SC_CACHE_PAGE);
    paged.set_soft_wrap(false);
    paged.setWrapMode(QsciScintilla::WrapWord);
    EXPECT_EQ(layout_cache(paged), QsciScintillaBase::SC_CACHE_PAGE);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Its text's shape chooses one page for it too, as the wrap starts. A
    // step of either wrap may wait for a lighter turn: both end first.
    ASSERT_TRUE(scrivlet::test::wait_until(
        [&paged, &whole] { return wrapped_to_the_end(whole) && wrapped_to_the_end(paged); }));
    whole.SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_DOCUMENT);
    EXPECT_GT(paged.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, 399UL), 1);
    for (const int line : {0, 200, 399}) {
        for (CodeEditor* editor : {&paged, &whole}) {
            editor->setCursorPosition(line, 0);
            editor->ensureLineVisible(line);
        }
        EXPECT_EQ(paged.grab().toImage(), whole.grab().toImage()) << "line " << line;
    }
}

// The library wraps a long text in the background a screen at a time and
// grows the scroll range after each step. The view is repainted only when
// the lines it shows change, and what reaches the window is what a fresh
// paint draws, also when an edit made a line in view wrap into more rows.
// A hidden editor leaves its background wrap until it shows, and once shown
// wraps to the end.
std::string table_text(int rows = 800, int cells = 30);

// Of short lines, or of long ones whose layouts are kept.
TEST(CodeEditor, AHiddenEditorWrapsOnlyOnceItShows)
{
    std::string short_lines;
    for (int i = 0; i < 2500; ++i)
        short_lines += "line " + std::to_string(i) + std::string(40 + i % 50, 'w') + " tail words here\n";
    const struct {
        std::string text;
        long cache;
    } cases[] = {
        {short_lines, QsciScintillaBase::SC_CACHE_PAGE},
        {table_text(300, 60), QsciScintillaBase::SC_CACHE_DOCUMENT},
    };
    // A shown twin takes the same turns of the event loop: once it has
    // wrapped to the end, the hidden editor had every turn it needed.
    const auto last_line_wrapped = [](const CodeEditor& editor) {
        return wrapped_at_width(editor, static_cast<unsigned long>(editor.lines() - 2));
    };
    for (const auto& [text, cache] : cases) {
        SmallWrappingEditor small;
        SmallWrappingEditor twin;
        CodeEditor& editor = small.editor;
        ASSERT_TRUE(small.show() && twin.show());
        editor.hide();
        editor.set_initial_value(text);
        twin.editor.set_initial_value(text);
        EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE), cache);
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return last_line_wrapped(twin.editor); })) << text.size();
        EXPECT_FALSE(last_line_wrapped(editor)) << text.size();

        editor.show();
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return last_line_wrapped(editor); })) << text.size();
    }
}

// A shown editor's paint of a new text of long lines does not wrap its
// first screen of lines at once: they are laid out ahead over turns of the
// event loop, and the window then shows what a fresh paint draws. Input
// ends the wait at once.
TEST(CodeEditor, AShownEditorLaysOutItsFirstScreenOfLongLinesAheadOfItsPaint)
{
    for (const bool key_pressed : {false, true}) {
        SmallWrappingEditor small;
        CodeEditor& editor = small.editor;
        ASSERT_TRUE(small.show());
        editor.set_initial_value(table_text(300, 60));
        ASSERT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE), QsciScintillaBase::SC_CACHE_DOCUMENT);
        editor.viewport()->repaint();
        EXPECT_FALSE(wrapped_at_width(editor, 1));

        if (key_pressed)
            QTest::keyClick(&editor, Qt::Key_Right);
        else
            ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return wrapped_at_width(editor, 2); }));
        // The caret blinks only with the focus.
        editor.setFocusPolicy(Qt::NoFocus);
        editor.clearFocus();
        EXPECT_EQ(held_by_window(small.window, *editor.viewport()), fresh_paint(*editor.viewport()))
            << "key pressed " << key_pressed;
    }
}

TEST(CodeEditor, TheBackgroundWrapRepaintsTheViewOnlyWhenItsLinesChange)
{
    SmallWrappingEditor small;
    QWidget& window = small.window;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show_without_caret());
    const auto wrapped = [&editor] { return wrapped_to_the_end(editor); };

    scrivlet::test::PaintCounter paints(editor.viewport());
    int range_changes = 0;
    QObject::connect(editor.verticalScrollBar(), &QScrollBar::rangeChanged, [&range_changes] { ++range_changes; });
    editor.set_value(lines_of_words(4000));
    ASSERT_TRUE(scrivlet::test::wait_until(wrapped));
    EXPECT_GT(range_changes, 10);
    EXPECT_LT(paints.paints, 5);
    EXPECT_EQ(held_by_window(window, *editor.viewport()), editor.viewport()->grab().toImage());

    // At a new width a first line that now wraps into more rows pushes the
    // lines below it down while the rest wraps again.
    editor.resize(300, 260);
    editor.replace_range({0, 0}, std::string(400, 'x') + " ");
    ASSERT_TRUE(scrivlet::test::wait_until(wrapped));
    EXPECT_EQ(held_by_window(window, *editor.viewport()), editor.viewport()->grab().toImage());
}

// At a new width the library wraps the lines in view as it paints them; as
// the scroll range grows with them it asked for the whole view again, a
// second paint of the same after every resize of a long text.
TEST(CodeEditor, APaintAtANewWidthIsTheOnlyOne)
{
    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show_without_caret());
    editor.set_value(lines_of_words(4000));
    ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return wrapped_to_the_end(editor); }));

    for (const int width : {220, 330}) {
        editor.resize(width, 260);
        EXPECT_EQ(scrivlet::test::paints_of_one_repaint(*editor.viewport()), 1) << width;
        EXPECT_EQ(held_by_window(small.window, *editor.viewport()), fresh_paint(*editor.viewport())) << width;
    }
}

// The timer of the library's idle work, caught as it is made: it runs
// while lines are left to wrap.
class IdleTimerCaught : public QObject {
public:
    IdleTimerCaught() { QCoreApplication::instance()->installEventFilter(this); }
    ~IdleTimerCaught() override { QCoreApplication::instance()->removeEventFilter(this); }
    IdleTimerCaught(const IdleTimerCaught&) = delete;
    IdleTimerCaught& operator=(const IdleTimerCaught&) = delete;
    [[nodiscard]] bool work_waits() const
    {
        const auto* made = qobject_cast<const QTimer*>(timer.data());
        return made && made->isActive();
    }
    // Made in the library's constructor: a timer only once that returns.
    QPointer<QObject> timer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!timer && event->type() == QEvent::ChildAdded
            && std::strcmp(watched->metaObject()->className(), "QsciScintillaQt") == 0)
            timer = static_cast<QChildEvent*>(event)->child();
        return false;
    }
};

// Undos queued in one turn, far apart in a wrapped text, leave the library
// no lines between them to wrap again: only their own, wrapped as each ends.
TEST(CodeEditor, UndosFarApartInOneTurnWrapOnlyTheirOwnLines)
{
    const IdleTimerCaught idle;
    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show());
    ASSERT_TRUE(idle.timer);
    editor.set_value(lines_of_words(3000));
    const std::size_t size = editor.length();
    for (const std::size_t at : {std::size_t{5}, size / 2, size - 5})
        editor.replace_range({at, at}, "x");
    ASSERT_TRUE(scrivlet::test::wait_until([&idle] { return !idle.work_waits(); }));

    for (int undo = 0; undo < 3; ++undo) {
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(idle.work_waits()) << "undo " << undo;
    }
    EXPECT_EQ(editor.text_utf8(), lines_of_words(3000));
}

// Steps of the background wrap wait for a turn of the event loop with time
// to spare, but not for ever: with every turn busy the wrap still ends.
TEST(CodeEditor, TheBackgroundWrapEndsWhileEveryTurnIsBusy)
{
    count_turns_with([] {
        static double spent = 0;
        return spent += 100;
    });
    SmallWrappingEditor small;
    ASSERT_TRUE(small.show());
    small.editor.set_value(lines_of_words(2000));
    EXPECT_TRUE(scrivlet::test::wait_until([&small] { return wrapped_to_the_end(small.editor); }));
    count_turns_with(nullptr);
}

// The scroll range grows with each step of the background wrap, always as
// far as the rows counted so far reach; the bar is repainted only when its
// thumb or an arrow changes, and in the end shows what a fresh paint shows.
// Scrolling while the wrap runs, over rows that grow above the view, moves
// the view and the thumb together.
TEST(CodeEditor, TheBackgroundWrapRepaintsTheScrollBarOnlyWhenItsThumbMoves)
{
    SmallWrappingEditor small;
    QWidget& window = small.window;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show_without_caret());
    QScrollBar& bar = *editor.verticalScrollBar();
    const auto wrapped = [&editor] { return wrapped_to_the_end(editor); };
    const auto expect_range_as_counted = [&editor, &bar] {
        const long rows =
            editor.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(editor.lines()));
        EXPECT_EQ(bar.maximum(), rows - editor.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
        EXPECT_EQ(bar.value(), editor.SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    };
    int range_changes = 0;
    QObject::connect(&bar, &QScrollBar::rangeChanged, [&range_changes] { ++range_changes; });

    scrivlet::test::PaintCounter paints(&bar);
    editor.set_value(lines_of_words(4000));
    ASSERT_TRUE(scrivlet::test::wait_until(wrapped));
    EXPECT_GT(range_changes, 10);
    EXPECT_LT(paints.paints, 5);
    expect_range_as_counted();
    EXPECT_EQ(held_by_window(window, bar), fresh_paint(bar));

    // From the middle of the text at a new width, every line above the view
    // wraps into more rows again, which moves the thumb down.
    editor.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(bar.maximum() / 2));
    scrivlet::test::process_posted_events();
    editor.resize(280, 260);
    range_changes = 0;
    ASSERT_TRUE(scrivlet::test::wait_until([&range_changes] { return range_changes >= 3; }));
    ASSERT_FALSE(wrapped());
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    expect_range_as_counted();
    ASSERT_TRUE(scrivlet::test::wait_until(wrapped));
    expect_range_as_counted();
    EXPECT_EQ(held_by_window(window, bar), fresh_paint(bar));
    EXPECT_EQ(held_by_window(window, *editor.viewport()), editor.viewport()->grab().toImage());
}

// Rows without blanks, like a page's table, with cells long enough that
// breaking only where a style changes takes more rows.
std::string table_text(int rows, int cells)
{
    std::string text;
    for (int row = 0; row < rows; ++row) {
        text += "<tr class=c" + std::to_string(row) + ">";
        for (int cell = 0; cell < cells; ++cell)
            text += "<td>" + std::string(15, static_cast<char>('0' + row % 10));
        text += "\n";
    }
    return text;
}

// The runs a page's table gets: tag marks, tag names and cell digits, each
// style a run of its own, from the text as `text` holds it.
std::vector<StyledRun> table_runs(const std::string& text, ByteRange range, std::string_view cell_style)
{
    const auto style_of = [cell_style](char c) -> std::string_view {
        if (c == '<' || c == '>' || c == '=')
            return "punctuation";
        if (c >= '0' && c <= '9')
            return cell_style;
        return c == ' ' || c == '\n' ? std::string_view() : "tag";
    };
    std::vector<StyledRun> runs;
    for (std::size_t at = range.start; at < std::min(range.end, text.size()); ++at) {
        const std::string_view style = style_of(text[at]);
        if (!runs.empty() && runs.back().end == at && runs.back().style == style)
            ++runs.back().end;
        else if (!style.empty())
            runs.push_back({at, at + 1, style});
    }
    return runs;
}

// When the background wrap goes through the whole text again (at a new
// width), each line's waiting styles are applied before the wrap lays the
// line out, so every line ends coloured, with the rows of its coloured
// layout, which differ from a plain one's: a style change is a place to
// break a row. The wrap of an edit's own lines colours nothing far away.
TEST(CodeEditor, TheBackgroundWrapColoursEachLineBeforeLayingItOut)
{
    const std::string text = table_text();
    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show());
    const auto rows = [&editor](unsigned long line) { return shown_rows(editor, line); };
    const auto laid_out = [&editor](unsigned long line) { return wrapped_at_width(editor, line); };
    const auto style_at = [&editor](std::size_t position) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(position));
    };
    const auto last_line = static_cast<unsigned long>(800 - 1);
    editor.set_value(text);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(last_line); }));

    // The styles come once the text is wrapped plain: those of the lines far
    // from the view wait.
    std::string shown = text;
    std::string_view cell_style = "number";
    editor.set_style_source([&](ByteRange range) { return table_runs(shown, range, cell_style); });
    editor.restyle({0, editor.length()});
    const std::size_t last_cell = text.size() - 2;
    ASSERT_EQ(style_at(last_cell), 0);

    editor.resize(300, 260);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(last_line) && style_at(last_cell) != 0; }));
    const long number = style_at(last_cell);
    for (unsigned long line = 0; line <= last_line; ++line) {
        const auto start =
            static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
        ASSERT_NE(style_at(start), 0) << "line " << line;
        ASSERT_TRUE(laid_out(line)) << "line " << line;
    }

    // New styles wait again; an edit of the first line wraps that line in
    // the background, and the last line keeps its old style.
    cell_style = "string";
    editor.restyle({0, editor.length()});
    const long first_rows = rows(0);
    const std::string cells = "<td>1<td>2<td>3<td>4<td>5<td>6<td>7<td>8<td>9<td>0";
    editor.replace_range({4, 4}, cells);
    shown.insert(4, cells);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return rows(0) > first_rows && laid_out(0); }));
    for (int turn = 0; turn < 100; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(style_at(last_cell + cells.size()), number);
}

// While a pass brings a text's colours, the background wrap stops where the
// coloured lines end rather than lay out the rest plain; called off, the
// wrap goes on; once the colours come, it goes on with the rows of each
// line's coloured layout.
TEST(CodeEditor, TheBackgroundWrapWaitsForColoursOnTheirWay)
{
    const std::string text = table_text();
    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show());
    const auto laid_out = [&editor](unsigned long line) { return wrapped_at_width(editor, line); };
    const auto settle = [] {
        for (int turn = 0; turn < 100; ++turn)
            QCoreApplication::processEvents();
    };
    const auto last_line = static_cast<unsigned long>(800 - 1);
    editor.set_value(text);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(last_line); }));
    editor.set_style_source([&text](ByteRange range) { return table_runs(text, range, "number"); });
    const unsigned long coloured_lines = 300;
    const auto coloured_end =
        static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, coloured_lines));
    editor.await_colours(true);
    editor.restyle({0, coloured_end});

    // A new width: the wrap goes from the first line up to the colours'
    // end and waits there; a pass called off lets it go on.
    editor.resize(300, 260);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(coloured_lines - 1); }));
    settle();
    EXPECT_FALSE(laid_out(last_line));
    editor.await_colours(false);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(last_line); }));

    editor.await_colours(true);
    editor.resize(340, 260);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(coloured_lines - 1); }));
    settle();
    unsigned long waiting = coloured_lines;
    while (waiting < last_line && laid_out(waiting))
        ++waiting;
    ASSERT_LT(waiting, last_line);
    for (unsigned long line = waiting; line <= last_line; line += 50)
        ASSERT_FALSE(laid_out(line)) << "line " << line;

    // The colours come: the lines the wrap had not reached get the rows of
    // their coloured layout.
    editor.restyle({coloured_end, editor.length()});
    const auto style_at_line = [&editor](unsigned long line) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
            static_cast<unsigned long>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line)));
    };
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return laid_out(last_line) && style_at_line(last_line) != 0; }));
    for (unsigned long line = waiting; line <= last_line; ++line) {
        ASSERT_NE(style_at_line(line), 0) << "line " << line;
        ASSERT_TRUE(laid_out(line)) << "line " << line;
    }
}

long layout_cache(const CodeEditor& editor)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE);
}

// A wrapped text whose bytes lie mostly in lines of a kilobyte or more keeps
// every line's layout, up to a size; any other text, or one not wrapped,
// keeps a page of them. The choice is made as the text is put in, and again
// before the wrap lays out the lines of an edit that made the text too large.
TEST(CodeEditor, OnlyATextOfMostlyLongLinesKeepsEveryLinesLayout)
{
    constexpr long page = QsciScintillaBase::SC_CACHE_PAGE;
    constexpr long whole = QsciScintillaBase::SC_CACHE_DOCUMENT;
    const std::string long_rows = table_text(800, 60);
    const std::string words = lines_of_words(4000);
    std::string too_large;
    while (too_large.size() <= (16u << 20))
        too_large += long_rows;
    // Held as pieces of a few hundred bytes, each a line of the library's.
    std::string prose;
    while (prose.size() < 80000)
        prose += "word" + std::to_string(prose.size() % 97) + " ";
    prose += "\n";
    const struct {
        const char* name;
        std::string text;
        bool wrapped;
        long cache;
    } cases[] = {
        {"rows of a kilobyte", long_rows, true, whole},
        {"rows holding most of the words' text", words + long_rows, true, whole},
        {"rows holding less than half", words + table_text(200, 60), true, page},
        {"rows of half a kilobyte", table_text(800, 30), true, page},
        {"a line held in pieces beside short lines", lines_of_words(400) + prose, true, whole},
        {"lines of words", words, true, page},
        {"rows past the size", too_large, true, page},
        {"rows not wrapped", long_rows, false, page},
    };
    for (const auto& shape : cases) {
        CodeEditor editor;
        editor.set_soft_wrap(shape.wrapped);
        editor.set_initial_value(shape.text);
        EXPECT_EQ(layout_cache(editor), shape.cache) << shape.name;
    }

    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    ASSERT_TRUE(small.show());
    editor.set_value(long_rows);
    ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return layout_cache(editor) == whole; }));
    editor.replace_range({0, 0}, too_large);
    ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return layout_cache(editor) == page; }));
}

// Every line's layout kept, a new width, new styles with other runs and
// edits that keep a row's length give each line the rows, and the view the
// pixels, of an editor that lays the same text out afresh at that width.
TEST(CodeEditor, KeptLayoutsWrapAsFreshOnesAfterANewWidthStylesAndEdits)
{
    std::string text = table_text(300, 60);
    std::string_view cell_style = "number";
    const auto last_line = static_cast<unsigned long>(300 - 1);
    const std::size_t last_cell = text.size() - 2;
    const auto style_at = [](const CodeEditor& editor, std::size_t position) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(position));
    };
    const auto open = [&](SmallWrappingEditor& small) {
        small.editor.set_style_source([&](ByteRange range) { return table_runs(text, range, cell_style); });
        small.editor.set_value(text);
        small.editor.restyle({0, small.editor.length()});
        return small.show_without_caret();
    };
    const auto settled = [&](const CodeEditor& editor, long style) {
        return scrivlet::test::wait_until(
            [&] { return style_at(editor, last_cell) == style && wrapped_at_width(editor, last_line); }, 30000);
    };

    SmallWrappingEditor kept;
    ASSERT_TRUE(open(kept));
    ASSERT_TRUE(settled(kept.editor, style_at(kept.editor, text.find("<td>") + 4)));
    ASSERT_EQ(layout_cache(kept.editor), QsciScintillaBase::SC_CACHE_DOCUMENT);
    ASSERT_NE(style_at(kept.editor, last_cell), 0);

    // The cells take the marks' style, so a row has fewer places to break;
    // a digit becomes a tab in a few rows, each as long as it was.
    cell_style = "punctuation";
    for (const unsigned long line : {0UL, 150UL, last_line}) {
        const auto start =
            static_cast<std::size_t>(kept.editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
        const std::size_t cell = text.find("<td>", start) + 4;
        kept.editor.replace_range({cell, cell + 1}, "\t");
        text[cell] = '\t';
    }
    kept.editor.restyle({0, kept.editor.length()});
    kept.editor.resize(290, 260);

    SmallWrappingEditor fresh;
    fresh.editor.resize(290, 260);
    ASSERT_TRUE(open(fresh));
    const long punctuation = style_at(fresh.editor, text.find('<'));
    ASSERT_TRUE(settled(fresh.editor, punctuation));
    ASSERT_TRUE(settled(kept.editor, punctuation));
    for (unsigned long line = 0; line <= last_line; ++line)
        ASSERT_EQ(shown_rows(kept.editor, line), shown_rows(fresh.editor, line)) << "line " << line;
    for (const unsigned long line : {0UL, 150UL, last_line}) {
        for (CodeEditor* editor : {&kept.editor, &fresh.editor}) {
            editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                editor->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line));
        }
        EXPECT_EQ(fresh_paint(*kept.editor.viewport()), fresh_paint(*fresh.editor.viewport())) << "line " << line;
    }
}

// Asked for styles, the library checks every kept layout against the text
// and measures each line of kilobytes again: a new width of a coloured text
// (a switch between the split and the whole window) would cost a measure of
// every line per step of the wrap. With no styles waiting or on their way,
// the wrap at a new width asks for none.
TEST(CodeEditor, ANewWidthOfAColouredTextAsksForNoStyles)
{
    const std::string text = table_text(300, 60);
    const auto last_line = static_cast<unsigned long>(300 - 1);
    SmallWrappingEditor small;
    CodeEditor& editor = small.editor;
    editor.set_style_source([&text](ByteRange range) { return table_runs(text, range, "number"); });
    editor.set_value(text);
    editor.restyle({0, editor.length()});
    ASSERT_TRUE(small.show_without_caret());
    const auto style_at_end = [&editor] {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(editor.length() - 2));
    };
    ASSERT_TRUE(
        scrivlet::test::wait_until([&] { return style_at_end() != 0 && wrapped_at_width(editor, last_line); }, 30000));
    ASSERT_EQ(layout_cache(editor), QsciScintillaBase::SC_CACHE_DOCUMENT);

    int asked = 0;
    QObject::connect(&editor, &QsciScintillaBase::SCN_STYLENEEDED, [&](int) { ++asked; });
    for (const int width : {700, 340}) {
        const long rows_before = shown_rows(editor, last_line);
        editor.resize(width, 260);
        ASSERT_TRUE(scrivlet::test::wait_until(
            [&] { return shown_rows(editor, last_line) != rows_before && wrapped_at_width(editor, last_line); },
            30000));
    }
    EXPECT_EQ(asked, 0);
}

// A text of long rows is laid out ahead of the background wrap in slices.
// Whatever comes while that goes on (edits that add and change long rows,
// hiding, new colours and a new width while hidden, showing again), the
// wrap ends with each line coloured and with the rows, and the view with
// the pixels, of an editor that lays the final text out afresh.
TEST(CodeEditor, LayoutsMadeAheadOfTheWrapEndAsFreshOnesWhateverComesMidWay)
{
    std::string text = table_text(1200, 60);
    std::string_view cell_style = "number";
    const auto style_at = [](const CodeEditor& editor, std::size_t position) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(position));
    };
    const auto turns = [](int count) {
        for (int turn = 0; turn < count; ++turn)
            QCoreApplication::processEvents();
    };
    const auto lines = [&text] { return static_cast<unsigned long>(std::count(text.begin(), text.end(), '\n')); };
    const auto settled = [&](const CodeEditor& editor, long style) {
        return scrivlet::test::wait_until(
            [&] {
                return style_at(editor, text.size() - 2) == style && wrapped_at_width(editor, lines() - 1)
                    && wrapped_at_width(editor, lines() / 2);
            },
            60000);
    };

    SmallWrappingEditor kept;
    CodeEditor& editor = kept.editor;
    editor.set_style_source([&](ByteRange range) { return table_runs(text, range, cell_style); });
    ASSERT_TRUE(kept.show_without_caret());
    editor.set_value(text);
    editor.restyle({0, editor.length()});
    turns(3);
    // A long row goes in above the middle, a cell of a later row changes.
    const std::string added = "<tr>" + std::string(3000, '7') + "\n";
    const std::size_t row_100 =
        static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 100UL));
    editor.replace_range({row_100, row_100}, added);
    text.insert(row_100, added);
    const std::size_t cell = text.find("<td>", text.size() / 2) + 4;
    editor.replace_range({cell, cell + 3}, "\t");
    text.replace(cell, 3, "\t");
    turns(2);
    editor.hide();
    turns(5);
    cell_style = "punctuation";
    editor.restyle({0, editor.length()});
    editor.resize(290, 260);
    editor.show();

    SmallWrappingEditor fresh;
    fresh.editor.resize(290, 260);
    fresh.editor.set_style_source([&](ByteRange range) { return table_runs(text, range, cell_style); });
    ASSERT_TRUE(fresh.show_without_caret());
    fresh.editor.set_value(text);
    fresh.editor.restyle({0, fresh.editor.length()});
    const long punctuation = style_at(fresh.editor, text.find('<'));
    ASSERT_TRUE(settled(fresh.editor, punctuation));
    ASSERT_TRUE(settled(editor, punctuation));
    ASSERT_EQ(layout_cache(editor), QsciScintillaBase::SC_CACHE_DOCUMENT);
    ASSERT_EQ(editor.text_utf8(), text);
    for (unsigned long line = 0; line < lines(); ++line) {
        ASSERT_EQ(shown_rows(editor, line), shown_rows(fresh.editor, line)) << "line " << line;
        const auto start =
            static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
        ASSERT_EQ(style_at(editor, start), style_at(fresh.editor, start)) << "line " << line;
    }
    for (const unsigned long line : {0UL, 100UL, lines() / 2, lines() - 1}) {
        for (CodeEditor* shown : {&editor, &fresh.editor}) {
            shown->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                shown->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line));
        }
        EXPECT_EQ(fresh_paint(*editor.viewport()), fresh_paint(*fresh.editor.viewport())) << "line " << line;
    }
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
