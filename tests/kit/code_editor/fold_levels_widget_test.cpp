#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The fold levels as the editor sets them into the library's margin.
using namespace scrivlet::kit;

// A deeply nested text changes the level of every line at once: all reach
// the editor and its margin is drawn again.
TEST(CodeEditor, FoldLevelsOfManyLinesAllArriveAndAreDrawn)
{
    CodeEditor editor;
    editor.resize(400, 300);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "<div>\n";
    editor.set_value(text);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    scrivlet::test::pump_events(5);

    scrivlet::test::PaintCounter counter(editor.viewport());
    std::vector<FoldRange> ranges;
    for (int i = 0; i < 999; ++i)
        ranges.push_back({i, 1000 - 1});
    editor.set_fold_ranges(ranges);
    scrivlet::test::pump_events(5);
    EXPECT_GT(counter.paints, 0);
    for (const unsigned long line : {0UL, 500UL, 998UL}) {
        const long level = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line);
        EXPECT_TRUE(level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG) << line;
        EXPECT_EQ(level & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, QsciScintillaBase::SC_FOLDLEVELBASE + long(line))
            << line;
    }
}

namespace {

// `line_count` lines in pairs, each pair a fold range.
std::pair<std::string, std::vector<FoldRange>> paired_fold_lines(int line_count)
{
    std::string text;
    for (int i = 0; i < line_count; ++i)
        text += i % 2 == 0 ? "<p>\n" : "text\n";
    std::vector<FoldRange> ranges;
    for (int i = 0; i + 1 < line_count; i += 2)
        ranges.push_back({i, i + 1});
    return {std::move(text), std::move(ranges)};
}

// Shows `editor` with `text` and then sets its fold ranges, as a document
// does once its text is in view.
void show_with_folds(CodeEditor& editor, const std::string& text, const std::vector<FoldRange>& ranges)
{
    editor.resize(400, 300);
    editor.set_initial_value(text);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.set_fold_ranges(ranges);
}

long fold_level(CodeEditor& editor, long line)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line))
        & (QsciScintillaBase::SC_FOLDLEVELNUMBERMASK | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
}

std::vector<long> fold_levels(CodeEditor& editor)
{
    std::vector<long> all;
    for (long line = 0; line < editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT); ++line)
        all.push_back(fold_level(editor, line));
    return all;
}

// An edit of whole lines: `removed` lines from `line` on give way to `inserted`.
struct LineEdit {
    unsigned long line = 0;
    unsigned long removed = 0;
    std::string inserted;
};

void edit_lines(CodeEditor& editor, const LineEdit& edit)
{
    const auto start = [&editor](unsigned long line) {
        return static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
    };
    editor.replace_range({start(edit.line), start(edit.line + edit.removed)}, edit.inserted);
}

} // namespace

// The levels of a long text arrive over several turns of the event loop,
// those of the lines in view first; edits meanwhile move the levels still
// to come along with their lines, so the text ends folded as one that had
// every level before the same edits. (A fold every eight lines, and edits
// among the lines at the base level, from the bottom up: the lines an edit
// adds take the library's level there, the same in both.)
TEST(CodeEditor, ManyFoldLevelsArriveInSlicesTheLinesInViewFirst)
{
    constexpr int line_count = 40000;
    std::string text;
    std::vector<FoldRange> ranges;
    for (int line = 0; line < line_count; ++line) {
        text += line % 8 == 0 ? "<p>\n" : "text\n";
        if (line % 8 == 0 && line + 2 < line_count)
            ranges.push_back({line, line + 2});
    }
    const long header = QsciScintillaBase::SC_FOLDLEVELBASE | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
    const std::string three = "<p>\n<p>\n<p>\n";
    const std::vector<std::vector<LineEdit>> cases{
        {{20003, 0, three}},
        // Below the view, across its end, in it (a line held as pieces, which
        // adds more of the library's lines than of the text's), above it.
        {{39003, 0, "a\nb\n"}, {30004, 1, ""}, {20035, 3, ""}, {20003, 0, std::string(50000, 'x') + "\n"},
            {1003, 3, three}, {99, 0, three + three}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        CodeEditor sliced;
        CodeEditor whole;
        for (CodeEditor* editor : {&sliced, &whole}) {
            editor->resize(400, 300);
            editor->set_initial_value(text);
            editor->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
            editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 20000UL);
        }
        whole.set_fold_ranges(ranges);
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return fold_level(whole, line_count - 8) == header; }));
        sliced.set_fold_ranges(ranges);
        EXPECT_EQ(fold_level(sliced, 20008), header);
        EXPECT_EQ(fold_level(sliced, line_count - 8), QsciScintillaBase::SC_FOLDLEVELBASE);

        for (const LineEdit& edit : cases[i]) {
            for (CodeEditor* editor : {&sliced, &whole})
                edit_lines(*editor, edit);
        }
        EXPECT_TRUE(scrivlet::test::wait_until([&] { return fold_levels(sliced) == fold_levels(whole); }));
    }
}

// A line held as pieces has its line's level in each piece, and the header
// flag in its last piece alone, wherever the slices reach it.
TEST(CodeEditor, FoldLevelsOfALineHeldAsPiecesFoldFromItsLastPiece)
{
    const std::string long_line = "{ " + std::string(50000, 'x');
    for (const int long_at : {2, 30000}) {
        SCOPED_TRACE(long_at);
        std::string text;
        std::vector<FoldRange> ranges{{0, 39999}};
        for (int line = 0; line < 40000; ++line) {
            text += line == long_at ? long_line : line % 2 == 0 ? "<p>" : "text";
            text += '\n';
        }
        ranges.push_back({long_at, long_at + 3});
        CodeEditor editor;
        show_with_folds(editor, text, ranges);
        ASSERT_FALSE(HasFatalFailure());
        const long held_lines = editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
        const long pieces = held_lines - 40001 + 1;
        ASSERT_GT(pieces, 1);
        const long base = QsciScintillaBase::SC_FOLDLEVELBASE;
        const long flag = QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
        std::vector<long> expected;
        for (long line = 0; line < 40000; ++line) {
            const long depth = line == 0 ? 0 : line > long_at && line <= long_at + 3 ? 2 : 1;
            if (line == long_at)
                expected.insert(expected.end(), pieces - 1, base + depth);
            expected.push_back((base + depth) | (line == 0 || line == long_at ? flag : 0));
        }
        expected.push_back(base);
        EXPECT_TRUE(scrivlet::test::wait_until([&] { return fold_levels(editor) == expected; }));
    }
}

// Which levels differ from the library's is found in the slices too, so a
// long text's call reads only the lines in view: a change far below them
// arrives on a later turn.
TEST(CodeEditor, FoldLevelsAreComparedInSlicesToo)
{
    constexpr int line_count = 40000;
    auto [text, ranges] = paired_fold_lines(line_count);
    CodeEditor editor;
    editor.resize(400, 300);
    editor.set_value(text);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const auto level = [&editor](int line) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line))
            & (QsciScintillaBase::SC_FOLDLEVELNUMBERMASK | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    };
    const long header = QsciScintillaBase::SC_FOLDLEVELBASE | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
    editor.set_fold_ranges(ranges);
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return level(line_count - 2) == header; }));

    ranges.back() = {line_count - 4, line_count - 1};
    editor.set_fold_ranges(ranges);
    EXPECT_EQ(level(line_count - 3), QsciScintillaBase::SC_FOLDLEVELBASE + 1) << "not yet";
    EXPECT_TRUE(
        scrivlet::test::wait_until([&] { return level(line_count - 3) == QsciScintillaBase::SC_FOLDLEVELBASE + 2; }));
}

// Levels still to come when a new text starts going in by slices (a format
// of a long text, its undo, its redo) wait for its last slice: the text
// keeps going in a slice per turn, and the levels set are the new ranges'.
TEST(CodeEditor, FoldLevelsStillToComeWaitForATextGoingInBySlices)
{
    // Of another number of lines, so that the change moves the levels to come.
    constexpr int line_count = 240000;
    constexpr int other_line_count = 270000;
    auto [text, ranges] = paired_fold_lines(line_count);
    std::string other;
    for (int line = 0; line < other_line_count; ++line)
        other += line % 3 == 0 ? "<p>\n" : "text\n";
    ASSERT_GE(other.size(), 2 * CodeEditor::sliced_value_bytes);
    std::vector<FoldRange> other_ranges;
    for (int line = 0; line + 2 < other_line_count; line += 3)
        other_ranges.push_back({line, line + 2});
    const auto turns_to_take = [](CodeEditor& editor) {
        return scrivlet::test::turns_while([&editor] { return editor.taking_value(); });
    };
    for (const char* road : {"take", "undo", "redo"}) {
        SCOPED_TRACE(road);
        CodeEditor editor;
        show_with_folds(editor, text, ranges);
        ASSERT_FALSE(HasFatalFailure());
        const std::string_view name(road);
        if (name != "take") {
            editor.take_value(other);
            turns_to_take(editor);
            if (name == "redo") {
                editor.undo();
                turns_to_take(editor);
            }
            editor.set_fold_ranges(name == "undo" ? other_ranges : ranges);
        }
        if (name == "take")
            editor.take_value(other);
        else if (name == "undo")
            editor.undo();
        else
            editor.redo();
        ASSERT_TRUE(editor.taking_value());
        EXPECT_GT(turns_to_take(editor), 1);
        const bool back = name == "undo";
        editor.set_fold_ranges(back ? ranges : other_ranges);
        EXPECT_EQ(editor.text_utf8(), back ? text : other);
        const long header = QsciScintillaBase::SC_FOLDLEVELBASE | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
        const long last_header = back ? line_count - 2 : other_line_count - 3;
        EXPECT_TRUE(scrivlet::test::wait_until([&] { return fold_level(editor, last_header) == header; }));
        EXPECT_EQ(fold_level(editor, last_header + 1), QsciScintillaBase::SC_FOLDLEVELBASE + 1);
    }
}

// Nesting deeper than the library's level numbers reach stays at the
// deepest level rather than spilling into its flags.
TEST(CodeEditor, FoldLevelsDeeperThanTheLibraryCountsStayAtTheDeepest)
{
    CodeEditor editor;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<div>\n";
    editor.set_value(text);
    std::vector<FoldRange> ranges;
    for (int i = 0; i + 1 < 5000; ++i)
        ranges.push_back({i, 4999});
    editor.set_fold_ranges(ranges);
    ASSERT_TRUE(scrivlet::test::wait_until([&] {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 4998UL)
            & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
    }));
    for (const unsigned long line : {1UL, 3070UL, 3072UL, 4998UL, 4999UL}) {
        const long value = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line);
        EXPECT_FALSE(value & QsciScintillaBase::SC_FOLDLEVELWHITEFLAG) << line;
        EXPECT_EQ(value & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG,
            line == 4999 ? 0 : QsciScintillaBase::SC_FOLDLEVELHEADERFLAG)
            << line;
        EXPECT_EQ(value & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK,
            std::min<long>(QsciScintillaBase::SC_FOLDLEVELBASE + long(line), QsciScintillaBase::SC_FOLDLEVELNUMBERMASK))
            << line;
    }
}
