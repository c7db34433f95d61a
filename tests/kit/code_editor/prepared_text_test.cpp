#include "src/kit/code_editor.h"
#include "src/kit/code_editor/display_pieces.h"
#include "src/kit/code_editor/prepared_text.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <string>
#include <string_view>

// A text of many lines goes into the prepared document only as far as its
// first lines; the view takes the rest a slice per turn.
using namespace scrivlet::kit;

namespace {

// More lines than the first part holds, with every kind of line end (a CR
// alone among them, and a CR LF at each slice's bound), characters of
// several bytes, and a line long enough to be held in pieces in the rest.
std::string text_of_many_lines()
{
    std::string text;
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (std::size_t line = 0; line < 3 * PreparedText::head_lines; ++line)
        text += "line " + std::to_string(line) + " 中文" + ends[line % 3];
    text += std::string(3 * DisplayPieces::long_line_bytes, 'w') + "\r\n";
    for (std::size_t line = 0; line < PreparedText::slice_lines; ++line)
        text += "after " + std::to_string(line) + "\r\n";
    return text;
}

std::size_t lines_in(std::string_view text)
{
    std::size_t lines = 1;
    for (std::size_t at = 0; at < text.size(); ++at)
        lines += text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
    return lines;
}

long held_length(CodeEditor& editor)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
}

// Fills a document with `text` as another thread would, and shows it.
bool take_prepared(CodeEditor& editor, const std::string& text)
{
    PreparedText prepared = editor.prepare_text();
    if (!prepared.add(text))
        return false;
    editor.take_prepared_text(std::move(prepared));
    return true;
}

} // namespace

TEST(PreparedText, ASliceEndsJustAfterALineEnd)
{
    constexpr auto whole = std::string_view::npos;
    struct Case {
        std::string_view text;
        std::size_t from;
        std::size_t lines;
        std::size_t bytes;
        PreparedText::Cut cut;
    };
    const Case cases[] = {
        {"a\nb\nc\n", 0, 2, whole, {4, 2}},
        {"a\nb\nc\n", 2, 1, whole, {4, 1}},
        // A CR LF is one line end, never cut between.
        {"a\r\nb\r\nc", 0, 1, whole, {3, 1}},
        {"a\r\nb\r\nc", 0, 1, 1, {3, 1}},
        // A CR alone ends a line, unless the text ends with it: its LF may
        // come with the next part.
        {"a\rb\rc", 0, 2, whole, {4, 2}},
        {"a\rb\r", 0, 2, whole, {4, 1}},
        // From `bytes` on, the first line end ends the slice.
        {"aaaa\nbb\ncc\n", 0, 100, 2, {5, 1}},
        {"aaaa\nbb\ncc\n", 0, 100, 6, {8, 2}},
        // Fewer lines than asked for: the whole text, its line ends counted.
        {"a\nb", 0, 5, whole, {3, 1}},
        {"", 0, 5, whole, {0, 0}},
    };
    for (const Case& c : cases) {
        const PreparedText::Cut cut = PreparedText::cut(c.text, c.from, c.lines, c.bytes);
        EXPECT_EQ(cut.end, c.cut.end) << c.text.size() << " from " << c.from;
        EXPECT_EQ(cut.lines, c.cut.lines) << c.text.size() << " from " << c.from;
    }
}

// The first lines show at once; the rest follows with no change event,
// nothing to undo and the document unmodified, and meanwhile the editor
// counts the whole text's lines.
TEST(PreparedText, TheRestOfATextOfManyLinesFollowsASlicePerTurn)
{
    const std::string text = text_of_many_lines();
    CodeEditor editor;
    int changes = 0;
    auto subscription = editor.changes().subscribe([&](const TextChange&) { ++changes; });
    ASSERT_TRUE(take_prepared(editor, text));

    EXPECT_TRUE(editor.taking_value());
    EXPECT_LT(held_length(editor), static_cast<long>(text.size()) / 2);
    EXPECT_EQ(editor.text_line_count(), lines_in(text));
    ASSERT_TRUE(scrivlet::test::wait_until([&editor] { return !editor.taking_value(); }));

    EXPECT_EQ(editor.text_utf8(), text);
    EXPECT_EQ(editor.text_line_count(), lines_in(text));
    EXPECT_EQ(editor.text_line_start(lines_in(text) - 2), text.rfind("after "));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(editor.isUndoAvailable());
    EXPECT_FALSE(editor.isModified());
    EXPECT_EQ(editor.selection(), (ByteRange{0, 0}));
}

// Input, or a read, before the rest is in puts it in first: a key that
// moves to the end goes to the text's end, and undo finds the text whole.
TEST(PreparedText, InputOrAReadBeforeTheRestIsInPutsItInFirst)
{
    const std::string text = text_of_many_lines();
    const std::pair<const char*, std::function<void(CodeEditor&)>> entries[] = {
        {"a read of the last bytes",
            [&text](CodeEditor& editor) {
                EXPECT_EQ(editor.range_text(text.size() - 20, text.size()), text.substr(text.size() - 20));
            }},
        {"typing after a move to the end",
            [&text](CodeEditor& editor) {
                QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClicks(&editor, "zz");
                EXPECT_EQ(editor.text_utf8(), text + "zz");
                editor.undo();
                EXPECT_EQ(editor.text_utf8(), text);
                EXPECT_FALSE(editor.isUndoAvailable());
            }},
    };
    for (const auto& [name, enter] : entries) {
        SCOPED_TRACE(name);
        CodeEditor editor;
        ASSERT_TRUE(take_prepared(editor, text));
        ASSERT_TRUE(editor.taking_value());
        enter(editor);
        EXPECT_FALSE(editor.taking_value());
    }
}

// Fold ranges given while the rest goes in wait for it, and only the last
// of them is set.
TEST(PreparedText, FoldRangesGivenMeanwhileAreSetOnceTheRestIsIn)
{
    const std::string text = text_of_many_lines();
    CodeEditor editor;
    ASSERT_TRUE(take_prepared(editor, text));
    ASSERT_TRUE(editor.taking_value());
    // Lines in the rest, before the long line, whose pieces would number
    // the library's lines apart from the text's.
    const int far = static_cast<int>(3 * PreparedText::head_lines) - 4;
    editor.set_fold_ranges({{0, far + 2}});
    editor.set_fold_ranges({{1, far + 2}, {far, far + 1}});

    const auto header = [&editor](int line) {
        return (editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line))
                   & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG)
            != 0;
    };
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return !editor.taking_value() && header(1); }));
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return header(far); }));
    EXPECT_FALSE(header(0));
}
