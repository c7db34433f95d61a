#include "src/kit/code_editor.h"
#include "src/kit/executor.h"
#include "src/kit/first_paint.h"

#include "tests/document/document_fixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <future>

using namespace scrivlet;
using scrivlet::test::wait_until;

namespace {

// The colouring of a text document's editor, seen through the document.
using TextColouringTest = test::DocumentViewTest;

} // namespace

TEST_F(TextColouringTest, SourceIsColouredAndFoldedAsItIsTyped)
{
    auto view = open("main.cpp", "int main()\n{\n    return 0;\n}\n");
    auto style_at = [&](std::size_t offset) {
        return view->editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(offset));
    };
    const auto keyword = std::string("int main()\n{\n    return 0;\n}\n").find("return");
    // Colouring runs in slices between events.
    const auto folds_at_brace = [&] {
        return (view->editor()->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 1UL)
                   & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG)
            != 0;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return style_at(keyword) != 0 && folds_at_brace(); }, 10000));

    view->editor()->select({0, 0});
    view->insert_at_selection("// note\n");
    EXPECT_NE(style_at(2), 0);
    EXPECT_NE(style_at(2), style_at(keyword + 8));

    auto plain = open("notes.txt", "return 0;\n");
    EXPECT_EQ(plain->editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), 0);
}

// A long text is first coloured apart from the window. Keys typed before
// that pass is back (no event is handled in between) end in the colours a
// fresh pass gives the final text, here a code fence closed above every line.
TEST_F(TextColouringTest, KeysTypedDuringTheFirstColouringPassEndInTheColoursOfAFreshPass)
{
    std::string text = "```\n";
    for (int i = 0; text.size() < 200 * 1024; ++i)
        text += "## Section " + std::to_string(i) + "\n\nSome *words* and `code` here.\n\n- item **bold**\n\n";
    auto typed = open("typed.md", text);
    type(*typed, "```");
    QTest::keyClick(typed->editor(), Qt::Key_Return);
    auto fresh = open("fresh.md", typed->editor_text());
    fresh->editor()->setParent(&window_);
    fresh->editor()->show();
    for (auto* editor : {typed->editor(), fresh->editor()}) {
        editor->setGeometry(0, 0, 600, 500);
        editor->select({0, 0});
        editor->ensureCursorVisible();
    }

    const auto style_at = [](const TextDocument& view, std::size_t offset) {
        return view.editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(offset));
    };
    const auto shown =
        static_cast<std::size_t>(typed->editor()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 20UL));
    const auto same_colours = [&] {
        for (std::size_t offset = 0; offset < shown; ++offset) {
            if (style_at(*typed, offset) != style_at(*fresh, offset))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(typed->colouring_pending());
    ASSERT_TRUE(wait_until([&] { return !typed->colouring_pending() && !fresh->colouring_pending(); }, 20000));
    for (auto* editor : {typed->editor(), fresh->editor()})
        editor->viewport()->repaint();
    EXPECT_TRUE(same_colours());
    const std::size_t heading = typed->editor_text().find("## Section 1\n");
    EXPECT_NE(style_at(*fresh, heading + 3), 0);
}

// Lines of some kilobytes are tokenized on the pool: keys typed into one, an
// emphasis opened there and the keys undone end in the colours of a fresh
// pass over the final text.
TEST_F(TextColouringTest, KeysAndUndoInLongLinesEndInTheColoursOfAFreshPass)
{
    std::string prose;
    while (prose.size() < 6 * 1024)
        prose += "lorem `code` amet [link](https://example.com/a) **bold** <span> dolor _emphasis_ &amp; sit ";
    std::string text = "# Title\n\n";
    for (int i = 0; i < 4; ++i)
        text += prose + "\n\n";
    auto typed = open("typed.md", text);
    auto* editor = typed->editor();
    editor->setGeometry(0, 0, 600, 500);
    const std::size_t in_line = text.size() / 3;
    ASSERT_TRUE(wait_until([&] { return !typed->colouring_pending(); }, 20000));
    editor->select({in_line, in_line});
    type(*typed, "x**");
    editor->undo();
    type(*typed, "`");

    const auto style_at = [](const TextDocument& view, std::size_t offset) {
        return view.editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(offset));
    };
    auto fresh = open("fresh.md", typed->editor_text());
    fresh->editor()->setParent(&window_);
    fresh->editor()->show();
    fresh->editor()->setGeometry(0, 0, 600, 500);
    for (auto* shown : {editor, fresh->editor()}) {
        shown->select({in_line, in_line});
        shown->ensureCursorVisible();
    }
    ASSERT_TRUE(wait_until([&] { return !typed->colouring_pending() && !fresh->colouring_pending(); }, 20000));
    for (auto* shown : {editor, fresh->editor()})
        shown->viewport()->repaint();
    const std::size_t line_start = typed->editor_text().rfind('\n', in_line) + 1;
    int differing = 0;
    int styled = 0;
    for (std::size_t offset = line_start; offset < line_start + prose.size(); ++offset) {
        differing += style_at(*typed, offset) != style_at(*fresh, offset) ? 1 : 0;
        styled += style_at(*fresh, offset) != 0 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(styled, 0);
}

// The fold levels of a long text reach the editor over several turns after
// its colouring; edits made while some are still to come (a fold added
// above, one taken out, a line added below) end in the levels a fresh
// pass gives the final text.
TEST_F(TextColouringTest, EditsWhileFoldLevelsArriveEndInTheLevelsOfAFreshPass)
{
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += "## Part " + std::to_string(i) + "\n\n```js\nfunction f() {\n  return 1;\n}\n```\n\n";
    auto edited = open("edited.md", text);
    auto* editor = edited->editor();
    editor->setParent(&window_);
    editor->setGeometry(0, 0, 600, 500);
    editor->show();
    const auto level = [](kit::CodeEditor& shown, unsigned long line) {
        return shown.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line)
            & (QsciScintillaBase::SC_FOLDLEVELNUMBERMASK | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    };
    const auto levels = [&level](kit::CodeEditor& shown) {
        std::vector<long> all;
        for (long line = 0; line < shown.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT); ++line)
            all.push_back(level(shown, static_cast<unsigned long>(line)));
        return all;
    };
    const auto line_start = [editor](unsigned long line) {
        return static_cast<std::size_t>(editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
    };
    // The last function's line; its level arrives in the last slice.
    const unsigned long last_fold = 12000UL * 8 - 5;
    bool edited_while_pending = false;
    ASSERT_TRUE(wait_until(
        [&] {
            if (edited->colouring_pending() || level(*editor, 3) == QsciScintillaBase::SC_FOLDLEVELBASE)
                return false;
            edited_while_pending = !(level(*editor, last_fold) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
            editor->replace_range({line_start(90000), line_start(90000)}, "\n");
            editor->replace_range({line_start(50000), line_start(50009)}, "");
            editor->replace_range({line_start(2), line_start(2)}, "function g() {\n  g();\n}\n");
            return true;
        },
        20000));
    ASSERT_TRUE(edited_while_pending);
    auto fresh = open("fresh.md", edited->editor_text());
    fresh->editor()->setParent(&window_);
    fresh->editor()->setGeometry(0, 0, 600, 500);
    fresh->editor()->show();
    EXPECT_TRUE(wait_until(
        [&] {
            return !edited->colouring_pending() && !fresh->colouring_pending()
                && levels(*editor) == levels(*fresh->editor());
        },
        20000));
    EXPECT_TRUE(level(*editor, 2) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
}

// At start-up a text's colouring is made ready beside the window's first
// paint. It ends in the colours a fresh pass gives the text, also when the
// text was edited before the window painted (here a code fence opened above
// every line), and when it is made ready only after the window painted: the
// window's held work does not wait for it.
TEST_F(TextColouringTest, ColouringMadeReadyBesideTheFirstPaintEndsInTheColoursOfAFreshPass)
{
    const auto style_at = [](const TextDocument& view, std::size_t offset) {
        return view.editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(offset));
    };
    struct Case {
        int size = 0;
        bool edited = false;
        bool ready_after_paint = false;
    };
    // Coloured in one step, and in a first step and a pass on the pool.
    for (const auto& [size, edited, ready_after_paint] : {Case{8 * 1024, false, false}, Case{8 * 1024, true, false},
             Case{100 * 1024, false, false}, Case{100 * 1024, true, false}, Case{100 * 1024, false, true}}) {
        std::string text;
        for (int i = 0; std::ssize(text) < size; ++i)
            text += "## Section " + std::to_string(i) + "\n\nSome *words* and `code` here.\n\n";
        // Every thread of the pool held until the window has painted.
        std::promise<void> pool_freed;
        if (ready_after_paint) {
            const std::shared_future<void> freed = pool_freed.get_future().share();
            for (int i = 0; i < QThread::idealThreadCount(); ++i)
                kit::run_on_pool([freed] { freed.wait(); });
        }
        kit::hold_work_until_painted();
        QWidget window;
        window.resize(600, 500);
        auto held = open("held.md", text);
        held->editor()->setParent(&window);
        kit::release_held_work_after_paint(window);
        if (edited) {
            held->editor()->select({0, 0});
            held->insert_at_selection("```\n");
        }
        EXPECT_TRUE(held->colouring_pending());
        window.show();
        if (ready_after_paint) {
            const bool painted = wait_until([] { return !kit::work_held_for_paint(); }, 20000);
            const bool pending = held->colouring_pending();
            const std::string shown = held->editor()->text_utf8();
            pool_freed.set_value();
            ASSERT_TRUE(painted) << "the held work waited for the colouring";
            EXPECT_TRUE(pending);
            EXPECT_EQ(shown, text);
        }
        auto fresh = open("fresh.md", held->editor_text());
        fresh->editor()->setParent(&window_);
        fresh->editor()->show();
        for (auto* editor : {held->editor(), fresh->editor()})
            editor->setGeometry(0, 0, 600, 500);
        ASSERT_TRUE(wait_until([&] { return !held->colouring_pending() && !fresh->colouring_pending(); }, 20000));
        for (auto* editor : {held->editor(), fresh->editor()})
            editor->viewport()->repaint();
        const auto shown =
            static_cast<std::size_t>(held->editor()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 20UL));
        int differing = 0;
        for (std::size_t offset = 0; offset < shown; ++offset)
            differing += style_at(*held, offset) != style_at(*fresh, offset) ? 1 : 0;
        EXPECT_EQ(differing, 0) << size << (edited ? " bytes, edited before the paint" : " bytes as opened");
        if (!edited) {
            EXPECT_NE(style_at(*held, held->editor_text().find("Section 1\n")), 0) << "coloured at all";
        }
    }
}
