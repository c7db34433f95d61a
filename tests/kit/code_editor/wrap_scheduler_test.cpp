#include "src/kit/code_editor.h"
#include "src/kit/code_editor/wrap_scheduler.h"
#include "src/kit/turn_clock.h"
#include "tests/kit/code_editor/wrapping_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QChildEvent>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// When the editor's background wrap runs and what it lays out ahead of it.
using namespace scrivlet::kit;
using namespace scrivlet::kit::test;
using scrivlet::test::held_by_window;

// A wrapped editor keeps the layouts of one page of lines, whichever road
// turned wrapping on (the opening text switches it off and on again), and
// draws the same as with every line's layout kept.
TEST(CodeEditorWrap, WrappedTextKeepsOnePageOfLayoutsAndDrawsTheSame)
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
namespace {

std::string table_text(int rows = 800, int cells = 30);
} // namespace

// Of short lines, or of long ones whose layouts are kept.
TEST(CodeEditorWrap, AHiddenEditorWrapsOnlyOnceItShows)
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
TEST(CodeEditorWrap, AShownEditorLaysOutItsFirstScreenOfLongLinesAheadOfItsPaint)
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

TEST(CodeEditorWrap, TheBackgroundWrapRepaintsTheViewOnlyWhenItsLinesChange)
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
TEST(CodeEditorWrap, APaintAtANewWidthIsTheOnlyOne)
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
namespace {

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
} // namespace

// Undos queued in one turn, far apart in a wrapped text, leave the library
// no lines between them to wrap again: only their own, wrapped as each ends.
TEST(CodeEditorWrap, UndosFarApartInOneTurnWrapOnlyTheirOwnLines)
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
TEST(CodeEditorWrap, TheBackgroundWrapEndsWhileEveryTurnIsBusy)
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
TEST(CodeEditorWrap, TheBackgroundWrapRepaintsTheScrollBarOnlyWhenItsThumbMoves)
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
namespace {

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

} // namespace

// The runs a page's table gets: tag marks, tag names and cell digits, each
// style a run of its own, from the text as `text` holds it.
namespace {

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

} // namespace

// When the background wrap goes through the whole text again (at a new
// width), each line's waiting styles are applied before the wrap lays the
// line out, so every line ends coloured, with the rows of its coloured
// layout, which differ from a plain one's: a style change is a place to
// break a row. The wrap of an edit's own lines colours nothing far away.
TEST(CodeEditorWrap, TheBackgroundWrapColoursEachLineBeforeLayingItOut)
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
TEST(CodeEditorWrap, TheBackgroundWrapWaitsForColoursOnTheirWay)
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

namespace {

long layout_cache(const CodeEditor& editor)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE);
}

} // namespace

// A wrapped text whose bytes lie mostly in lines of a kilobyte or more keeps
// every line's layout, up to a size, and so does a smaller one whose lines of
// a kilobyte or more hold tens of kilobytes and a share of what every layout
// costs; any other text, or one not wrapped, keeps a page of them. The
// choice is made as the text is put in, and again before the wrap lays out
// the lines of an edit that made the text too large.
TEST(CodeEditorWrap, OnlyATextWhoseLongLinesWouldHoldAStepKeepsEveryLinesLayout)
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
        {"rows holding less than half of a small text", words + table_text(200, 60), true, whole},
        {"a few rows in a small text", words + table_text(10, 60), true, page},
        {"rows beside more short lines than they are worth", table_text(20, 60) + std::string(100000, '\n'), true,
            page},
        {"rows beside fewer empty lines", long_rows + std::string(long_rows.size() / 2 - 1, '\n'), true, whole},
        {"rows beside more empty lines than a small text has", long_rows + std::string(long_rows.size() + 1, '\n'),
            true, page},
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
TEST(CodeEditorWrap, KeptLayoutsWrapAsFreshOnesAfterANewWidthStylesAndEdits)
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
TEST(CodeEditorWrap, ANewWidthOfAColouredTextAsksForNoStyles)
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
TEST(CodeEditorWrap, LayoutsMadeAheadOfTheWrapEndAsFreshOnesWhateverComesMidWay)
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

namespace {

// An editor as the scheduler sees it: a text whose library lines may end in
// breaks between pieces of one line, without styles, or with styles waiting
// whose stretches applied are noted in `coloured_from`.
class PlainHost final : public WrapScheduler::Host {
public:
    explicit PlainHost(std::vector<std::size_t> breaks, std::vector<std::size_t>* coloured_from = nullptr)
        : breaks_(std::move(breaks)),
          coloured_from_(coloured_from)
    {
    }

    std::size_t text_offset(long position) const override { return static_cast<std::size_t>(position); }
    std::size_t text_length() const override { return 0; }
    const std::vector<std::size_t>& piece_breaks() const override { return breaks_; }
    std::pair<int, int> wrap_area() const override { return {0, 0}; }
    bool taking_value() const override { return false; }
    bool has_style_source() const override { return coloured_from_ != nullptr; }
    bool styles_waiting() const override { return coloured_from_ != nullptr; }
    void apply_waiting_styles(std::size_t start, std::size_t) override { coloured_from_->push_back(start); }
    void end_styling() override {}
    void hold_frame() override {}
    void drop_held_frame() override {}

private:
    std::vector<std::size_t> breaks_;
    std::vector<std::size_t>* coloured_from_;
};

// A hidden library of sixty long lines, wrapped, with every line's layout
// kept, and its scheduler, which notes where it colours lines ahead.
struct HiddenLongLines {
    HiddenLongLines()
    {
        std::string text;
        for (int line = 0; line < 60; ++line)
            text += std::string(1500, static_cast<char>('a' + line % 26)) + '\n';
        library.setText(QString::fromStdString(text));
        library.setWrapMode(QsciScintilla::WrapWord);
        scheduler.fit_layout_cache(true);
    }

    long layout_cache() const { return library.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE); }
    // Whether the scheduler coloured `line` before laying it out.
    bool coloured(long line) const
    {
        const auto start = static_cast<std::size_t>(
            library.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
        return std::find(coloured_from.begin(), coloured_from.end(), start) != coloured_from.end();
    }

    QsciScintilla library;
    std::vector<std::size_t> coloured_from;
    WrapScheduler scheduler{library, std::make_unique<PlainHost>(std::vector<std::size_t>{}, &coloured_from)};
};

} // namespace

// Whether every line's layout is kept depends on the lines as the user
// counts them: a line held as pieces of a few hundred bytes is one long
// line, and the same bytes as short lines of their own are not.
TEST(CodeEditorWrap, TheLayoutsKeptCountALineHeldInPiecesWhole)
{
    constexpr int pieces_per_line = 6;
    std::string text;
    std::vector<std::size_t> breaks;
    for (int line = 0; line < 4; ++line) {
        for (int piece = 0; piece < pieces_per_line; ++piece) {
            text += std::string(239, 'a' + line);
            if (piece + 1 < pieces_per_line)
                breaks.push_back(text.size());
            text += '\n';
        }
    }
    struct Case {
        const char* name;
        bool held_in_pieces;
        QsciScintilla::WrapMode wrap;
        long cache;
    };
    for (const Case& c : {Case{"pieces", true, QsciScintilla::WrapWord, QsciScintillaBase::SC_CACHE_DOCUMENT},
             Case{"short lines", false, QsciScintilla::WrapWord, QsciScintillaBase::SC_CACHE_PAGE},
             Case{"unwrapped", true, QsciScintilla::WrapNone, QsciScintillaBase::SC_CACHE_PAGE}}) {
        QsciScintilla library;
        library.setText(QString::fromStdString(text));
        library.setWrapMode(c.wrap);
        WrapScheduler scheduler(
            library, std::make_unique<PlainHost>(c.held_in_pieces ? breaks : std::vector<std::size_t>{}));
        scheduler.fit_layout_cache(true);
        EXPECT_EQ(library.SendScintilla(QsciScintillaBase::SCI_GETLAYOUTCACHE), c.cache) << c.name;
    }
}

// Lines given new styles while the library has no wrap step to run are
// coloured and laid out again over turns of the event loop, as far as a
// paint at a new width wraps: left to that paint, a screen of long lines
// would be measured in it at once.
TEST(CodeEditorWrap, RestyledLinesAreLaidOutAgainAheadOfThePaint)
{
    HiddenLongLines hidden;
    ASSERT_EQ(hidden.layout_cache(), QsciScintillaBase::SC_CACHE_DOCUMENT);

    hidden.scheduler.lines_restyled(3, 6);
    EXPECT_TRUE(scrivlet::test::wait_until([&] { return hidden.coloured(3); }));
}

// A hidden editor lays out the lines the paint that shows it will wrap
// even while their colours are on their way: left to that paint, a screen
// of long lines would be measured in it at once.
TEST(CodeEditorWrap, AHiddenEditorLaysOutItsFirstScreenWhileItsColoursAreOnTheirWay)
{
    HiddenLongLines hidden;
    ASSERT_EQ(hidden.layout_cache(), QsciScintillaBase::SC_CACHE_DOCUMENT);
    hidden.scheduler.await_colours(true);

    const long shown_first = hidden.scheduler.lines_shown_first();
    ASSERT_LT(shown_first, 60);
    hidden.scheduler.lines_restyled(0, shown_first);
    EXPECT_TRUE(scrivlet::test::wait_until([&] { return hidden.coloured(shown_first - 1); }));
}
