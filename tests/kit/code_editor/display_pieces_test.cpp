/*
 * Checks that an overlong text line, held by the editor's library as several shorter lines, still
 * reads, edits and undoes as one line. The first tests try DisplayPieces alone on small strings,
 * where library positions count the added breaks and text offsets do not. The rest drive a
 * CodeEditor by calls, keys, clipboard and input method, and do the same edits on a plain string
 * that serves as the model. Several also keep a copy fed by change events alone; flush_change
 * usually comes before that copy is compared, so that pending events have arrived. Offsets are
 * UTF-8 bytes and have to fall on character starts.
 */
#include "src/kit/code_editor.h"
#include "src/kit/code_editor/display_pieces.h"
#include "tests/kit/code_editor/shown_editor.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace scrivlet::kit;
using namespace scrivlet::kit::test;

namespace {

// Pieces of "abc\ndef" held as "ab|c\nd|ef" (| a break): breaks at 2 and 6.
DisplayPieces two_breaks()
{
    // A position given to add_break counts the breaks ahead of it. The second break stands at text
    // offset 5, between d and e, and that is library position 6 because the first break takes up
    // one position.
    DisplayPieces pieces;
    pieces.add_break(2);
    pieces.add_break(6);
    return pieces;
}

} // namespace

// A break takes one library position and no text offset, so the positions on its two sides share
// an offset: 2 and 3 both give 2, 6 and 7 both give 5. The way back has to choose one, and
// to_library gives the position ahead of the break: offset 5 gives 6, not 7. Going from offset to
// position and back therefore loses nothing, while position 3 comes back as 2.
TEST(DisplayPieces, MapsPositionsAtAndAroundBreaks)
{
    const DisplayPieces pieces = two_breaks();
    // Library "ab\nc\nd\nef": positions 0..9.
    struct Case {
        std::size_t position;
        std::size_t offset;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 5}, {9, 7}})
        EXPECT_EQ(pieces.to_text(c.position), c.offset) << c.position;
    for (const Case& c : std::vector<Case>{{0, 0}, {2, 2}, {4, 3}, {6, 5}, {9, 7}})
        EXPECT_EQ(pieces.to_library(c.offset), c.position) << c.offset;
    EXPECT_TRUE(pieces.is_break(2));
    // Positions 2 and 4 both hold a line feed in the library. The one at 4 belongs to the text, so
    // the byte alone does not tell a break from a real line end; the recorded positions do.
    EXPECT_FALSE(pieces.is_break(4));
}

TEST(DisplayPieces, EditsMoveAndDropBreaks)
{
    DisplayPieces pieces = two_breaks();
    // Text put in exactly at a break goes ahead of it and pushes it along: with 3 bytes at
    // position 2, the break at 2 moves to 5 and the one at 6 to 9.
    pieces.inserted(2, 3);
    EXPECT_EQ(pieces.breaks(), (std::vector<std::size_t>{5, 9}));
    // The removed stretch covers positions 4 and 5, so the break at 5 goes with it and is counted
    // in the result. The one at 9 lies behind the stretch and moves back by 2 to 7.
    EXPECT_EQ(pieces.removed(4, 2), 1U);
    EXPECT_EQ(pieces.breaks(), (std::vector<std::size_t>{7}));
    // The end of a removed stretch is exclusive: taking positions 0 to 6 leaves the break at 7 in
    // being, moved to 0, and the count of dropped breaks is 0.
    EXPECT_EQ(pieces.removed(0, 7), 0U);
    EXPECT_EQ(pieces.breaks(), (std::vector<std::size_t>{0}));
}

TEST(DisplayPieces, LongLinesAreCutAtCharactersAndComeBackWhole)
{
    // A character of three bytes, then a letter and a carriage return, make a unit of five bytes
    // in which some places are forbidden to a cut: inside the character and right after the
    // carriage return.
    const std::string han = "中";
    std::string long_line;
    while (long_line.size() <= DisplayPieces::long_line_bytes)
        long_line += han + "a\r";
    struct Case {
        const char* name;
        std::string text;
        bool cut;
    };
    const std::vector<Case> cases{
        {"empty", "", false},
        {"short lines", "a\nb\n", false},
        {"at the bound", std::string(DisplayPieces::long_line_bytes, 'x') + "\n", false},
        {"one long line", long_line, true},
        {"long line between short ones", "a\n" + long_line + "\nb", true},
        {"long last line after a break", "\n" + long_line, true},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> breaks;
        // The 10 is the library position at which the text is taken to start, so the recorded
        // breaks are 10 higher than their indexes in held. An empty result means that nothing was
        // cut and the text can be used as it is.
        const std::string held = DisplayPieces::with_breaks(c.text, 10, breaks);
        EXPECT_EQ(!held.empty(), c.cut) << c.name;
        if (held.empty())
            continue;
        // The text's own line feeds have to survive here, as in the case with short lines around
        // the long one: taking breaks out goes by the recorded positions and not by the byte.
        EXPECT_EQ(DisplayPieces::without_breaks(held, 10, breaks), c.text) << c.name;
        std::size_t piece_start = 0;
        // The loop runs one past the last byte so that the final piece, which may have no line
        // feed after it, is measured too. The test on the size comes first and keeps held[at]
        // within the string.
        for (std::size_t at = 0; at <= held.size(); ++at) {
            if (at < held.size() && held[at] != '\n')
                continue;
            EXPECT_LE(at - piece_start, DisplayPieces::piece_bytes + 0U) << c.name;
            piece_start = at + 1;
        }
        for (const std::size_t position : breaks) {
            // The byte after a break must not be a UTF-8 continuation byte, whose top two bits are
            // 10, or the cut would have split a character between two library lines.
            const auto after = static_cast<unsigned char>(held[position - 10 + 1]);
            EXPECT_NE(after & 0xC0, 0x80U) << c.name;
            // A carriage return right before the added line feed would read as one CRLF line end,
            // and the text's own byte would become part of the break.
            EXPECT_NE(held[position - 10 - 1], '\r') << c.name;
        }
    }
    // Prose is cut between words, where its rows would wrap anyway.
    std::string prose;
    // The number after each word changes its length, so the spaces do not fall at regular
    // distances that might happen to match the piece size.
    while (prose.size() <= DisplayPieces::long_line_bytes)
        prose += "word" + std::to_string(prose.size() % 97) + " ";
    // A cut is the offset at which the next piece starts, so the space stays at the end of the
    // piece before it.
    for (const std::size_t cut : DisplayPieces::cuts_of(prose))
        EXPECT_EQ(prose[cut - 1], ' ') << cut;
}

namespace {

// The longest line the library holds.
std::size_t longest_held_line(CodeEditor& editor)
{
    // SCI_LINELENGTH counts the line end as well. Callers therefore compare with long_line_bytes +
    // 1, or with the length of a text line plus one.
    std::size_t longest = 0;
    const long lines = editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    for (long line = 0; line < lines; ++line)
        longest = std::max(longest,
            static_cast<std::size_t>(
                editor.SendScintilla(QsciScintillaBase::SCI_LINELENGTH, static_cast<unsigned long>(line))));
    return longest;
}

// A run longer or on other seeds than the suite's, by hand:
// SCRIVLET_PIECES_SEED, SCRIVLET_PIECES_STEPS, SCRIVLET_PIECES_WRAP=1.
unsigned long from_environment(const char* name, unsigned long fallback)
{
    // An unset variable gives the fallback. One that is set has to start with a number, because
    // stoul throws on anything else and the test would end there.
    const char* value = std::getenv(name);
    return value ? std::stoul(value) : fallback;
}

} // namespace

// Edits at random places, at and across piece edges, by the interface and
// by keys, with undo and redo, against a plain string: the text never
// gains or loses a byte to the breaks, no held line outgrows the bound,
// and every undo and redo changes the text (no step holds only breaks).
TEST(DisplayPieces, EditsUndoAndRedoKeepTheTextAsAStringModelHasIt)
{
    QWidget window;
    window.resize(500, 300);
    // The window owns the editor as its Qt parent and deletes it, so there is no delete here.
    auto* editor = new CodeEditor(&window);
    editor->resize(500, 300);
    editor->set_soft_wrap(from_environment("SCRIVLET_PIECES_WRAP", 0) != 0);
    window.show();
    std::mt19937 random(static_cast<std::mt19937::result_type>(from_environment("SCRIVLET_PIECES_SEED", 29)));
    // Gives a number from 0 to bound - 1, and 0 for a bound of 0, where bound - 1 would wrap
    // around to the largest value. All choices below draw from this one generator, so a seed
    // repeats a whole run; one more or one fewer draw changes everything after it.
    const auto below = [&random](std::size_t bound) {
        return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    std::string model = "intro\n" + long_line(60000, 'a') + "\nend";
    editor->set_initial_value(model);
    // A copy kept by the change events alone, as the document keeps its own.
    std::string followed = model;
    auto follow = editor->changes().subscribe([&followed](const TextChange& change) {
        // The range is checked before it is used, since compare and replace throw when the start
        // lies past the end. Comparing the removed bytes as well catches an event with a wrong
        // place or content at once, before later edits could cover it up.
        ASSERT_LE(change.start + change.removed.size(), followed.size());
        ASSERT_TRUE(followed.compare(change.start, change.removed.size(), change.removed) == 0)
            << "removed " << difference(followed.substr(change.start, change.removed.size()), change.removed);
        followed.replace(change.start, change.removed.size(), change.inserted);
    });
    // The texts after each undo step so far, and those undone.
    std::vector<std::string> done{model};
    std::vector<std::string> undone;
    // Lines of 12,000 bytes make a line too long when two are joined.
    const std::vector<std::string> insertions{
        "x", "中", "\n", "", "ab\ncd", "\n" + long_line(12000, 'd') + "\n", long_line(25000, 'b')};
    const auto edge = [&]() -> std::size_t {
        // Near a piece edge as often as anywhere.
        if (below(2) == 0)
            return below(model.size() + 1);
        // A multiple of piece_bytes moved by -2 to +2 bytes, to come close to where cuts are
        // likely. At multiple 0 the min takes off nothing, because an unsigned offset cannot go
        // below zero, and the result is 0 to 4. Real cuts can lie elsewhere, as lines do not start
        // at such multiples.
        const std::size_t piece = below(model.size() / DisplayPieces::piece_bytes + 1) * DisplayPieces::piece_bytes;
        return std::min(model.size(), piece + below(5) - std::min<std::size_t>(piece, 2));
    };
    // Steps back over continuation bytes to the start of the character. In "a中", offset 3 is the
    // last byte of the second character and goes by 2 to 1. The end of the text is returned as it
    // is, and no byte is read there.
    const auto character_at_or_before = [&](std::size_t offset) {
        while (offset > 0 && offset < model.size() && (static_cast<unsigned char>(model[offset]) & 0xC0) == 0x80)
            --offset;
        return offset;
    };
    const auto steps = static_cast<int>(from_environment("SCRIVLET_PIECES_STEPS", 3000));
    for (int step = 0; step < steps; ++step) {
        // Kinds 0 to 2 replace a range, 3 to 5 press a key at a caret, 6 and 7 undo and 8 redoes,
        // so edits outnumber undos and the history grows. Kinds 9 to 13 each have a branch of
        // their own, and 14 takes the last two, which put in a whole new text.
        const std::size_t kind = below(15);
        // Mostly a step of its own; else typing runs on in one step.
        if (below(4) != 0)
            editor->end_undo_step();
        if (kind <= 2) {
            std::size_t start = character_at_or_before(edge());
            // One factor is 0 in a third of the draws, which makes the range empty and the edit a
            // plain insertion; otherwise it spans up to 5,998 bytes. The end cannot fall before
            // the start: the start is already a character's start, so rounding back stops there at
            // the latest.
            std::size_t end = character_at_or_before(std::min(model.size(), start + below(3) * below(3000)));
            // The last entry, the line of 25,000 bytes, is in the draw for one step in eight and
            // is then one of seven, about one replacement in 56. More of them would make the text
            // grow quickly and the run slow.
            const std::string& inserted = insertions[below(insertions.size() - (below(8) == 0 ? 0 : 1))];
            // A replacement by the same bytes is a step of the history that
            // changes nothing.
            if (model.compare(start, end - start, inserted) == 0)
                continue;
            editor->replace_range({start, end}, inserted);
            model.replace(start, end - start, inserted);
        } else if (kind <= 5) {
            const std::size_t at = character_at_or_before(edge());
            editor->select({at, at});
            // The caret has to come back at the same text offset, beside a break too, where two
            // library positions stand for that offset.
            ASSERT_EQ(editor->cursor(), at) << "step " << step;
            const int key = std::array{Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_X, Qt::Key_Return}[below(4)];
            QTest::keyClick(editor, static_cast<Qt::Key>(key));
            if (key == Qt::Key_X) {
                model.insert(at, "x");
            } else if (key == Qt::Key_Return) {
                model.insert(at, "\n");
            } else if (key == Qt::Key_Backspace && at > 0) {
                // Backspace takes a whole character, so the model looks for its start from the
                // byte before the caret. At offset 0, and for Delete at the end of the text, no
                // branch applies and the model stays as it is.
                const std::size_t from = character_at_or_before(at - 1);
                model.erase(from, at - from);
            } else if (key == Qt::Key_Delete && at < model.size()) {
                std::size_t to = at + 1;
                while (to < model.size() && (static_cast<unsigned char>(model[to]) & 0xC0) == 0x80)
                    ++to;
                model.erase(at, to - at);
            }
        } else if (kind <= 7) {
            // With nothing left to undo, the model's history must be down to its first text;
            // otherwise the editor has lost a step.
            if (!editor->isUndoAvailable()) {
                ASSERT_EQ(done.size(), 1U) << "nothing to undo, step " << step;
                continue;
            }
            editor->undo();
            const std::string now = editor->text_utf8();
            ASSERT_TRUE(now != model) << "an undo that changes nothing, step " << step;
            // Back to a text the edits made, one step or several typed in one.
            const auto back = std::find(done.rbegin(), done.rend(), now);
            ASSERT_TRUE(back != done.rend()) << "undo, step " << step << ": " << difference(now, done.back());
            while (done.back() != now) {
                undone.push_back(done.back());
                done.pop_back();
            }
            model = now;
            editor->flush_change();
            ASSERT_TEXT(followed, model) << "the change events after undo, step " << step;
            continue;
        } else if (kind == 8) {
            if (!editor->isRedoAvailable())
                continue;
            editor->redo();
            const std::string now = editor->text_utf8();
            ASSERT_TRUE(now != model) << "a redo that changes nothing, step " << step;
            // The mirror of the undo branch: entries go back to done until its last one is the
            // text now shown. After the undo of B and C, a redo that gives C moves B first and
            // then C, and done reads A, B, C again.
            const auto forth = std::find(undone.rbegin(), undone.rend(), now);
            ASSERT_TRUE(forth != undone.rend()) << "redo, step " << step << ": " << difference(now, model);
            while (done.back() != now) {
                done.push_back(undone.back());
                undone.pop_back();
            }
            model = now;
            editor->flush_change();
            ASSERT_TEXT(followed, model) << "the change events after redo, step " << step;
            continue;
        } else if (kind == 9) {
            // A copy of a stretch, across pieces as often as not, pasted elsewhere.
            const std::size_t from = character_at_or_before(edge());
            const std::size_t to = character_at_or_before(std::min(model.size(), from + below(4000)));
            // Copying nothing leaves the clipboard as it was.
            if (from == to)
                continue;
            editor->select({from, to});
            editor->copy();
            const std::size_t at = character_at_or_before(edge());
            // The selection is collapsed at the new place before the paste, so the paste replaces
            // nothing and the model needs just an insertion.
            editor->select({at, at});
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
            model.insert(at, model.substr(from, to - from));
        } else if (kind == 10) {
            // Typing into several selections at once, as after a find's
            // select-all; each may span pieces.
            std::vector<ByteRange> ranges;
            std::size_t from = 0;
            for (int count = 0; count < 3 && from < model.size(); ++count) {
                const std::size_t start = character_at_or_before(std::min(model.size(), from + below(20000)));
                const std::size_t end = character_at_or_before(std::min(model.size(), start + below(3000)));
                // The ranges have to be in order and apart from each other. The next one is looked
                // for from one byte after the last end, which may lie inside a character; rounding
                // back can then reach that end again, and the collection stops instead of adding a
                // range that touches the last.
                if (start < from || end <= start)
                    break;
                ranges.push_back({start, end});
                from = end + 1;
            }
            // With no range collected any_of gives false, so an empty list skips the step as well
            // as one in which all the ranges already read "y".
            const bool changes = std::any_of(ranges.begin(), ranges.end(), [&model](const ByteRange& range) {
                return model.compare(range.start, range.end - range.start, "y") != 0;
            });
            if (!changes)
                continue;
            editor->select_all_of(ranges);
            QTest::keyClick(editor, Qt::Key_Y);
            // Going from the last range to the first keeps the offsets of those still to do valid,
            // since a replacement moves only what lies behind it.
            for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
                model.replace(range->start, range->end - range->start, "y");
        } else if (kind == 11) {
            // A selection deleted by a key.
            const std::size_t start = character_at_or_before(edge());
            const std::size_t end = character_at_or_before(std::min(model.size(), start + below(6000)));
            if (start == end)
                continue;
            editor->select({start, end});
            QTest::keyClick(editor, below(2) == 0 ? Qt::Key_Delete : Qt::Key_Backspace);
            model.erase(start, end - start);
        } else if (kind == 12) {
            // A word deleted back or forth, across a piece edge as often as
            // not: the text loses one stretch and gains nothing.
            const std::size_t at = character_at_or_before(edge());
            editor->select({at, at});
            QTest::keyClick(editor, below(2) == 0 ? Qt::Key_Backspace : Qt::Key_Delete, Qt::ControlModifier);
            // The model does not know where the library sees the ends of words, so it takes the
            // editor's new text, after a check that this is the old one less a single stretch. For
            // "aab" and "ab" the common prefix is 1 and one byte is gone, so the "b" at 1 is
            // compared with the "b" at 2. A deletion of nothing at either end of the text passes
            // with 0 bytes gone. The size check before the loop keeps model[prefix] in range.
            const std::string now = editor->text_utf8();
            ASSERT_LE(now.size(), model.size()) << "step " << step;
            std::size_t prefix = 0;
            while (prefix < now.size() && now[prefix] == model[prefix])
                ++prefix;
            const std::size_t gone = model.size() - now.size();
            ASSERT_TRUE(now.compare(prefix, std::string::npos, model, prefix + gone) == 0)
                << "a word deletion, step " << step << ": " << difference(now, model);
            model = now;
        } else if (kind == 13) {
            // Two lines joined by a key at the line break between them.
            const std::size_t found = model.find('\n', below(model.size() + 1));
            if (found == std::string::npos)
                continue;
            // Backspace works from the start of the lower line, one byte after the line feed, and
            // Delete from the end of the upper one. Both must remove the text's line feed and
            // leave no trace of how the joined line is cut.
            const bool back = below(2) == 0;
            editor->select({found + (back ? 1 : 0), found + (back ? 1 : 0)});
            QTest::keyClick(editor, back ? Qt::Key_Backspace : Qt::Key_Delete);
            model.erase(found, 1);
        } else if (below(2) == 0) {
            model = "new\n" + long_line(30000 + below(20000), 'c');
            editor->set_initial_value(model);
            // set_initial_value starts a new history, so the copy is set by hand and the list of
            // done texts begins again with this one. set_value in the other branch is an ordinary
            // edit, and the common checks below add it to the history.
            followed = model;
            done = {model};
            undone.clear();
        } else {
            const std::string replaced = "new\n" + long_line(30000 + below(20000), 'c');
            if (replaced == model)
                continue;
            model = replaced;
            editor->set_value(model);
        }
        ASSERT_TEXT(editor->text_utf8(), model) << "step " << step << " kind " << kind;
        editor->flush_change();
        ASSERT_TEXT(followed, model) << "the change events, step " << step;
        ASSERT_LE(longest_held_line(*editor), DisplayPieces::long_line_bytes + 1) << "step " << step;
        // Keys that changed nothing, such as Backspace at offset 0, add no entry and keep the redo
        // texts. After a real change the undone texts cannot be reached any more and are dropped.
        if (model != done.back()) {
            done.push_back(model);
            undone.clear();
        }
        const std::size_t offset = below(model.size() + 1);
        const auto text_lines = static_cast<std::size_t>(std::count(model.begin(), model.end(), '\n')) + 1;
        ASSERT_EQ(editor->text_line_count(), text_lines) << "step " << step;
        const std::size_t line = static_cast<std::size_t>(
            std::count(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
        ASSERT_EQ(editor->text_line_of(offset), line) << "step " << step;
        // Looks for the last line feed before the offset. In "ab\ncd", offset 4 finds the one at 2
        // and the line starts at 3. Offset 0 has no byte before it and rfind would look at byte 0
        // itself, so the check below handles it first.
        const std::size_t line_start = model.rfind('\n', offset == 0 ? 0 : offset - 1);
        ASSERT_EQ(editor->text_line_start(line), offset == 0 || line_start == std::string::npos ? 0 : line_start + 1)
            << "step " << step;
    }
    // All the way back and forth again.
    while (editor->isUndoAvailable())
        editor->undo();
    EXPECT_TEXT(editor->text_utf8(), done.front());
    while (editor->isRedoAvailable())
        editor->redo();
    // The oldest entry in undone is the newest text, as undoing moves the latest text over first.
    // With nothing undone, the last entry of done is where redoing ends.
    EXPECT_TEXT(editor->text_utf8(), undone.empty() ? done.back() : undone.front());
}

// Edits that join two lines into one too long to hold whole, by every
// road: the cut into pieces is part of the edit's undo step, so one undo
// brings the two lines back and one redo the joined line, cut again.
TEST(DisplayPieces, AnEditThatMakesALineLongIsUndoneAndRedoneWithItsCut)
{
    const std::string first = long_line(15000, 'a');
    const std::string second = long_line(15000, 'b');
    const std::string text = "intro\n" + first + "\n" + second + "\nend";
    // The offset of the line feed between the two long lines: "intro\n" takes the first 6 bytes.
    // Offset join is the end of the upper line and join + 1 the start of the lower one.
    const std::size_t join = 6 + first.size();
    const auto character_start = [&text](std::size_t offset) {
        while ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            --offset;
        return offset;
    };
    // The stretch runs from about 900 bytes before the line feed to 700 after it. Removing it
    // joins the lines and takes little off them, so that the result is still too long to hold
    // whole.
    const std::size_t across_start = character_start(join - 900);
    const std::size_t across_end = character_start(join + 1 + 700);
    // Builds the expected text: the original with the bytes from from up to to, exclusive,
    // replaced by put.
    const auto without = [&text](std::size_t from, std::size_t to, const std::string& put = {}) {
        return text.substr(0, from) + put + text.substr(to);
    };
    const auto select_across = [&](CodeEditor& editor) { editor.select({across_start, across_end}); };
    struct Road {
        const char* name;
        std::function<void(CodeEditor&)> edit;
        std::string expected;
    };
    const std::vector<Road> roads{
        {"backspace at a line start",
            [&](CodeEditor& editor) {
                editor.select({join + 1, join + 1});
                QTest::keyClick(&editor, Qt::Key_Backspace);
            },
            without(join, join + 1)},
        {"delete at a line end",
            [&](CodeEditor& editor) {
                editor.select({join, join});
                QTest::keyClick(&editor, Qt::Key_Delete);
            },
            without(join, join + 1)},
        {"a word deleted back over the line break",
            [&](CodeEditor& editor) {
                editor.select({join + 1, join + 1});
                QTest::keyClick(&editor, Qt::Key_Backspace, Qt::ControlModifier);
            },
            without(join, join + 1)},
        {"a selection deleted by a key",
            [&](CodeEditor& editor) {
                select_across(editor);
                QTest::keyClick(&editor, Qt::Key_Delete);
            },
            without(across_start, across_end)},
        {"typing over a selection",
            [&](CodeEditor& editor) {
                select_across(editor);
                QTest::keyClick(&editor, Qt::Key_Z);
            },
            without(across_start, across_end, "z")},
        {"a cut to the clipboard",
            [&](CodeEditor& editor) {
                select_across(editor);
                QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
            },
            without(across_start, across_end)},
        {"the context menu's deletion",
            [&](CodeEditor& editor) {
                select_across(editor);
                editor.removeSelectedText();
            },
            without(across_start, across_end)},
        {"an input method's commit over a selection",
            [&](CodeEditor& editor) {
                select_across(editor);
                QInputMethodEvent commit;
                commit.setCommitString(QStringLiteral("字"));
                QCoreApplication::sendEvent(&editor, &commit);
            },
            without(across_start, across_end, "字")},
        {"typing into several selections, one across the line end",
            [&](CodeEditor& editor) {
                editor.select_all_of({{1, 2}, {across_start, across_end}});
                QTest::keyClick(&editor, Qt::Key_Y);
            },
            "iy" + without(across_start, across_end, "y").substr(2)},
        {"a paste",
            [&](CodeEditor& editor) {
                QGuiApplication::clipboard()->setText(QString(6000, QLatin1Char('p')));
                editor.select({join, join});
                QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
            },
            without(join, join, std::string(6000, 'p'))},
        {"a replacement",
            [&](CodeEditor& editor) {
                editor.replace_range({across_start, across_end}, "r");
            },
            without(across_start, across_end, "r")},
    };
    for (const Road& road : roads) {
        CodeEditor editor;
        editor.resize(500, 300);
        editor.show();
        editor.set_initial_value(text);
        // Shows that the lines start out whole: the longest line in the library is the first long
        // line with its line end. Any cut found later comes from the edit.
        ASSERT_EQ(longest_held_line(editor), first.size() + 1) << road.name;
        road.edit(editor);
        editor.flush_change();
        EXPECT_TEXT(editor.text_utf8(), road.expected) << road.name;
        EXPECT_LE(longest_held_line(editor), DisplayPieces::long_line_bytes + 1) << road.name;
        // The second round repeats the walk from a state that a redo made, where the cut was put
        // back by the history and not by the edit itself.
        for (int round = 0; round < 2; ++round) {
            editor.undo();
            EXPECT_TEXT(editor.text_utf8(), text) << road.name << ", undo " << round;
            EXPECT_FALSE(editor.isUndoAvailable()) << road.name << ": the edit and its cut are one step";
            editor.redo();
            EXPECT_TEXT(editor.text_utf8(), road.expected) << road.name << ", redo " << round;
            EXPECT_LE(longest_held_line(editor), DisplayPieces::long_line_bytes + 1) << road.name;
            EXPECT_FALSE(editor.isRedoAvailable()) << road.name;
        }
    }
}

// Near a break and across one, the input method reads the caret's line of
// the text, with positions in it; assistive tools, which would read the
// library's lines, get the plain interface once the editor holds pieces.
// A whole new text, as a formatter makes, goes in as one step after the
// earlier ones, wrapped or not: undo and redo walk back and forth through
// them byte for byte, and the change events keep a copy in step. The text
// comes with none of the library's notifications that it is in or out: for
// each, the library turns the bytes into UTF-16 and copies them, megabytes
// that nothing reads.
TEST(DisplayPieces, AWholeNewTextIsOneStepAfterTheEarlierOnes)
{
    std::string many_lines;
    while (many_lines.size() < 60000)
        many_lines += "{\"名\": " + std::to_string(many_lines.size()) + "},\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"one long line", "[" + long_line(70000, 'w') + "]"},
        {"many short lines", many_lines},
        {"short lines and a long one", many_lines + long_line(30000, 'v')},
    };
    for (const bool wrapped : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (wrapped ? ", wrapped" : "");
            const auto shown = shown_with_a_long_line(wrapped);
            CodeEditor* editor = shown->editor;
            const std::string& opened = shown->opened;
            // Collects the length of each insertion or deletion the library announces. The type is
            // a set of flags, so it is tested by bits and not for equality.
            std::vector<int> announced;
            QObject::connect(
                editor, &QsciScintillaBase::SCN_MODIFIED, editor, [&announced](int, int type, const char*, int length) {
                    if (type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT))
                        announced.push_back(length);
                });
            std::string followed = opened;
            auto follow = editor->changes().subscribe([&followed](const TextChange& change) {
                followed.replace(change.start, change.removed.size(), change.inserted);
            });
            editor->replace_range({2, 3}, "N");
            // Closes the step, so that the small edit and the new text are undone separately; the
            // two loops below count on exactly two steps.
            editor->end_undo_step();
            const std::string edited = editor->text_utf8();
            editor->viewport()->repaint();

            editor->set_value(c.text);
            editor->viewport()->repaint();
            EXPECT_TEXT(editor->text_utf8(), c.text) << name;
            // No flush_change comes before this comparison, unlike after undo and redo below: the
            // change event has to be there once set_value and the repaint are done.
            EXPECT_TEXT(followed, c.text) << name;
            EXPECT_EQ(
                editor->text_line_count(), static_cast<std::size_t>(std::count(c.text.begin(), c.text.end(), '\n')) + 1)
                << name;
            // Short announcements, like those of the one-byte edit, are allowed. The check stands
            // before the undos and redos, so it speaks for the edit and set_value alone.
            EXPECT_TRUE(std::none_of(announced.begin(), announced.end(), [](int length) { return length > 1000; }))
                << name;

            // The first undo takes back the whole new text and the second the edit before it; the
            // redos below go the other way, through the edited text to the new one.
            for (const std::string* wanted : {&edited, &opened}) {
                editor->undo();
                editor->flush_change();
                EXPECT_TEXT(editor->text_utf8(), *wanted) << name;
                EXPECT_TEXT(followed, *wanted) << name;
            }
            EXPECT_FALSE(editor->isUndoAvailable()) << name;
            for (const std::string* wanted : {&edited, &c.text}) {
                editor->redo();
                editor->flush_change();
                EXPECT_TEXT(editor->text_utf8(), *wanted) << name;
                EXPECT_TEXT(followed, *wanted) << name;
            }
        }
    }
}

// A text put back or again by slices reaches listeners in a turn before
// the one that draws it, so that the two long stretches of work fall in
// different turns; a listener reading the editor then, and a key or a read
// between the two turns, find the text whole, and no second change comes.
TEST(DisplayPieces, ATextPutBackBySlicesReachesListenersBeforeItIsDrawn)
{
    std::string text;
    // Well over sliced_value_bytes, so that undo and redo take the way by slices, which spreads
    // over several turns of the event loop.
    while (text.size() < 3 * CodeEditor::sliced_value_bytes)
        text += "{\"名\": " + std::to_string(text.size()) + "},\n";
    struct Case {
        const char* name;
        bool redoing;
        // Between the change and the turn that draws the text.
        std::function<void(CodeEditor&)> meanwhile;
        bool typed;
    };
    const auto turns = [](CodeEditor& editor) {
        scrivlet::test::turns_while([&editor] { return editor.taking_value(); });
    };
    const auto key = [](CodeEditor& editor) { QTest::keyClick(&editor, Qt::Key_X); };
    const auto read = [](CodeEditor& editor) { EXPECT_GT(editor.range_text(0, 40).size(), 0u); };
    const std::vector<Case> cases{
        {"undo, loop turns", false, turns, false},
        {"redo, loop turns", true, turns, false},
        {"undo, a key", false, key, true},
        {"redo, a key", true, key, true},
        {"undo, a read", false, read, false},
    };
    for (const Case& c : cases) {
        const auto shown = shown_with_a_long_line(false);
        CodeEditor* editor = shown->editor;
        const std::string opened = shown->opened;
        editor->take_value(text);
        editor->flush_change();
        // A redo needs something undone first, so its case starts from the opened text and goes
        // back to the new one. The undo case starts at the new text and ends at the opened one.
        if (c.redoing) {
            editor->undo();
            editor->flush_change();
        }
        const std::string& whole = c.redoing ? text : opened;
        int changes = 0;
        bool drawn_at_change = true;
        std::string read_at_change;
        std::string followed = editor->text_utf8();
        auto follow = editor->changes().subscribe([&](const TextChange& change) {
            followed.replace(change.start, change.removed.size(), change.inserted);
            // Just the first change is looked at closely, as it comes when the text is in and not
            // yet drawn. Disabled updates on the viewport stand for "not drawn", and reading the
            // editor inside the listener must give the complete text. A typed key brings a second
            // change, which goes into the copy alone.
            if (changes++ == 0) {
                drawn_at_change = editor->viewport()->updatesEnabled();
                read_at_change = editor->text_utf8();
            }
        });
        if (c.redoing)
            editor->redo();
        else
            editor->undo();
        // Runs the event loop one turn at a time and stops right after the change arrives, before
        // the turn that draws. The limit of 1,000 turns makes a change that does not come a failed
        // test and not an endless loop.
        for (int turn = 0; turn < 1000 && changes == 0; ++turn)
            QCoreApplication::processEvents();
        ASSERT_EQ(changes, 1) << c.name;
        EXPECT_FALSE(drawn_at_change) << c.name;
        EXPECT_TEXT(read_at_change, whole) << c.name;
        ASSERT_TRUE(editor->taking_value()) << c.name << ": the text is drawn a turn later";
        c.meanwhile(*editor);
        // In the cases with a key or a read, no further turn has been run by the test. After the
        // flush the editor must still be done with the text and have drawing switched on again.
        editor->flush_change();
        EXPECT_FALSE(editor->taking_value()) << c.name;
        EXPECT_TRUE(editor->viewport()->updatesEnabled()) << c.name;
        std::string got = editor->text_utf8();
        EXPECT_TEXT(followed, got) << c.name;
        if (c.typed) {
            // Checked first because cursor() - 1 is unsigned and would wrap around at 0. The typed
            // x is then taken out again, so that what is left can be compared with the whole text.
            ASSERT_GT(editor->cursor(), 0u) << c.name;
            EXPECT_EQ(got.substr(editor->cursor() - 1, 1), "x") << c.name;
            got.erase(editor->cursor() - 1, 1);
        }
        EXPECT_TEXT(got, whole) << c.name;
        EXPECT_EQ(changes, c.typed ? 2 : 1) << c.name;
    }
}

// A text of many lines put back or again by slices in place of one held as
// pieces numbers its lines in the library's own margin, and the pieces'
// numbers go while the text is empty: not one margin change per new line.
TEST(DisplayPieces, ATextOfManyLinesPutBackOverPiecesNumbersItsLinesWithoutTouchingEach)
{
    std::string many_lines;
    while (many_lines.size() < 2 * CodeEditor::sliced_value_bytes)
        many_lines += "{\"id\": " + std::to_string(many_lines.size()) + "},\n";
    const long line_count = static_cast<long>(std::count(many_lines.begin(), many_lines.end(), '\n'));
    const auto turns = [](CodeEditor& editor) {
        scrivlet::test::turns_while([&editor] { return editor.taking_value(); });
    };
    for (const bool redoing : {false, true}) {
        SCOPED_TRACE(redoing ? "redo" : "undo");
        const auto shown = shown_with_a_long_line(false);
        CodeEditor* editor = shown->editor;
        // The margin type tells how the text is held: right-justified text margins carry the
        // numbers the editor writes for pieces, and a number margin is filled by the library
        // itself.
        ASSERT_EQ(editor->marginType(0), QsciScintilla::TextMarginRightJustified);
        editor->take_value(many_lines);
        turns(*editor);
        ASSERT_EQ(editor->marginType(0), QsciScintilla::NumberMargin);
        // Pieces again: the step before undone, or a text of one long line.
        if (redoing) {
            // Both ways end with pieces in the editor and many_lines one step away. Undoing
            // take_value leads to the opened long line, with the many lines ahead for a redo;
            // taking another long line leaves them behind for an undo.
            editor->undo();
        } else {
            editor->take_value(long_line(CodeEditor::sliced_value_bytes + 4096, 'w'));
        }
        turns(*editor);
        ASSERT_EQ(editor->marginType(0), QsciScintilla::TextMarginRightJustified);
        // Margin changes have to be in the event mask to be announced. The flag is added to the
        // mask already set, so that the events in it go on, and this is done after the
        // preparations, whose margin changes must not count.
        editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK,
            static_cast<unsigned long>(editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK)
                | QsciScintillaBase::SC_MOD_CHANGEMARGIN));
        long margin_changes = 0;
        QObject::connect(editor, &QsciScintillaBase::SCN_MODIFIED, editor, [&margin_changes](int, int type) {
            if (type & QsciScintillaBase::SC_MOD_CHANGEMARGIN)
                ++margin_changes;
        });
        if (redoing)
            editor->redo();
        else
            editor->undo();
        turns(*editor);
        EXPECT_TEXT(editor->text_utf8(), many_lines);
        EXPECT_EQ(editor->marginType(0), QsciScintilla::NumberMargin);
        // Some changes may happen, but far fewer than one per line: for a text of 20,000 lines,
        // fewer than 200.
        EXPECT_LT(margin_changes, line_count / 100);
    }
}

TEST(DisplayPieces, TheInputMethodAndAssistiveToolsReadNoBreak)
{
    CodeEditor editor;
    editor.resize(500, 300);
    editor.show();
    editor.set_initial_value("short\n");
    QAccessible::setActive(true);
    QAccessibleInterface* library = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->textInterface(), nullptr) << "a short text keeps the library's interface";
    const std::string line = long_line(30000, 'i');
    const std::string text = "first\n" + line + "\nlast";
    editor.replace_range({0, editor.length()}, text);
    // Asked for again after the text has changed, because the answer depends on whether the editor
    // holds pieces now. The interface has to exist and offer no text interface.
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->textInterface(), nullptr);
    QAccessible::setActive(false);

    // The fourth cut in the long line, moved by the 6 bytes of "first\n". It lies deep enough in
    // the line for the more than 500 bytes that the checks want on both sides.
    const std::size_t cut = 6 + DisplayPieces::cuts_of(line).at(3);
    // Steps at least one byte and then on over continuation bytes to the start of the next
    // character; before does the same backward. Neither checks for the ends of the text, so they
    // serve for offsets well inside it.
    const auto after = [&text](std::size_t offset) {
        do
            ++offset;
        while ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
        return offset;
    };
    const auto before = [&text](std::size_t offset) {
        do
            --offset;
        while ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80);
        return offset;
    };
    struct Case {
        const char* name;
        ByteRange selected; // from the anchor to the caret
    };
    const std::vector<Case> cases{
        {"at a break", {cut, cut}},
        {"a character after it", {after(cut), after(cut)}},
        {"a character before it", {before(cut), before(cut)}},
        {"a selection across it", {before(before(cut)), after(cut)}},
        {"a selection back across it", {after(after(cut)), before(cut)}},
    };
    for (const Case& c : cases) {
        editor.select(c.selected);
        QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImAnchorPosition
            | Qt::ImTextBeforeCursor | Qt::ImTextAfterCursor | Qt::ImCurrentSelection);
        QCoreApplication::sendEvent(&editor, &query);
        const QString around = query.value(Qt::ImSurroundingText).toString();
        const int cursor = query.value(Qt::ImCursorPosition).toInt();
        const int anchor = query.value(Qt::ImAnchorPosition).toInt();
        // Cursor and anchor are positions in a QString, counted in UTF-16 units, while the ranges
        // count UTF-8 bytes. Cutting the QString first and converting afterwards makes the two
        // comparable: one "中" is one unit but three bytes.
        const std::string ahead = around.left(cursor).toStdString();
        const std::string behind = around.mid(cursor).toStdString();
        const std::string to_anchor = around.left(anchor).toStdString();
        EXPECT_FALSE(around.contains(QLatin1Char('\n'))) << c.name;
        EXPECT_GT(ahead.size(), 500U) << c.name;
        EXPECT_GT(behind.size(), 500U) << c.name;
        // The text up to the caret must end with what the query puts ahead of it. This fails if
        // the caret is off by a character and also if a break is left in the string.
        EXPECT_TRUE(text.substr(0, c.selected.end).ends_with(ahead)) << c.name;
        EXPECT_TRUE(text.substr(c.selected.end).starts_with(behind)) << c.name;
        EXPECT_TRUE(text.substr(0, c.selected.start).ends_with(to_anchor)) << c.name;
        // Caret and anchor must be measured from the same start. If the surrounding text begins at
        // 100, with the caret at 1030 and the anchor at 1024, then 924 + 1030 equals 930 + 1024.
        // Written as sums, the check needs no unsigned difference that could wrap.
        EXPECT_EQ(to_anchor.size() + c.selected.end, ahead.size() + c.selected.start) << c.name;
        EXPECT_EQ(query.value(Qt::ImTextBeforeCursor).toString().toStdString(), ahead) << c.name;
        EXPECT_EQ(query.value(Qt::ImTextAfterCursor).toString().toStdString(), behind) << c.name;
        // A selection made backward has its anchor behind its caret, so the ends are put in order
        // before substr, which needs a length that is not negative.
        const ByteRange ordered{std::min(c.selected.start, c.selected.end), std::max(c.selected.start, c.selected.end)};
        EXPECT_EQ(query.value(Qt::ImCurrentSelection).toString().toStdString(),
            text.substr(ordered.start, ordered.end - ordered.start))
            << c.name;
    }

    // A short line is read whole, and no further.
    editor.select({text.size() - 2, text.size() - 2});
    // Called through QWidget, where inputMethodQuery is public, whatever access the editor's own
    // class gives it.
    const QWidget& widget = editor;
    EXPECT_EQ(widget.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("last"));
    EXPECT_EQ(widget.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

TEST(DisplayPieces, ACopyAcrossPiecesHoldsNoBreak)
{
    CodeEditor editor;
    const std::string line = long_line(50000, 'q');
    editor.set_initial_value(line);
    // Shows that the line really is held as pieces, without which the copy would prove nothing;
    // the next check shows that the text still counts as one line.
    ASSERT_GT(editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT), 10);
    EXPECT_EQ(editor.text_line_count(), 1U);
    // The round numbers may fall inside a character, so both ends are moved to character starts
    // before they are used as a selection.
    const std::size_t start = editor.character_start(100);
    const std::size_t end = editor.character_start(30000);
    editor.select({start, end});
    editor.copy();
    EXPECT_TEXT(QGuiApplication::clipboard()->text().toStdString(), line.substr(start, end - start));
    EXPECT_TEXT(editor.range_text(start, end), line.substr(start, end - start));
}

// A line break typed inside a piece indents the new line as the text line
// is indented, whatever the piece starts with, and goes with one undo.
TEST(DisplayPieces, ALineBreakInsideAPieceIndentsAsItsTextLine)
{
    CodeEditor editor;
    editor.resize(400, 200);
    editor.show();
    const std::string run(30000, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::size_t at;
        std::string indentation;
    };
    // Without a space near their bounds, pieces are cut every 256 bytes.
    const std::vector<Case> cases{
        {"an indented line, in a piece starting with a letter", "  " + run, 1000, "  "},
        {"a line without indentation, in a piece starting with spaces", std::string(512, 'x') + "  " + run, 600, ""},
    };
    for (const Case& c : cases) {
        editor.set_initial_value(c.text);
        editor.select({c.at, c.at});
        QTest::keyClick(&editor, Qt::Key_Return);
        EXPECT_TEXT(editor.text_utf8(), c.text.substr(0, c.at) + "\n" + c.indentation + c.text.substr(c.at)) << c.name;
        EXPECT_EQ(editor.cursor(), c.at + 1 + c.indentation.size()) << c.name;
        editor.undo();
        EXPECT_TEXT(editor.text_utf8(), c.text) << c.name;
    }
}

// The margin numbers the lines of the text, a line held as pieces once,
// and numbers them again when lines come or go, out of view too.
TEST(DisplayPieces, TheMarginNumbersTextLines)
{
    CodeEditor editor;
    editor.resize(400, 200);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.set_initial_value("first\n" + long_line(30000, 'n') + "\nlast");
    const auto margin = [&editor](long line) {
        const auto number = static_cast<unsigned long>(line);
        // The first call has no buffer and returns the length, the second fills a string of that
        // size. A line without a number gives length 0 and an empty string.
        std::string text(static_cast<std::size_t>(editor.SendScintilla(
                             QsciScintillaBase::SCI_MARGINGETTEXT, number, static_cast<char*>(nullptr))),
            '\0');
        editor.SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, number, text.data());
        return text;
    };
    // Moves the caret to the offset to bring it into view and repaints at once, so that the margin
    // there is up to date before it is read.
    const auto shown_at = [&editor](std::size_t offset) {
        editor.select({offset, offset});
        editor.viewport()->repaint();
    };
    const long held_lines = editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    ASSERT_GT(held_lines, 40);
    EXPECT_EQ(margin(0), "1");
    EXPECT_EQ(margin(1), "2");
    EXPECT_EQ(margin(2), "");
    shown_at(editor.length());
    EXPECT_EQ(margin(held_lines - 2), "");
    EXPECT_EQ(margin(held_lines - 1), "3");
    EXPECT_EQ(editor.text_line_count(), 3U);

    // A line put in at the start while the end is in view.
    editor.replace_range({0, 0}, "zero\n");
    shown_at(editor.length());
    // One more line at the start moves the last library line from held_lines - 1 to held_lines,
    // and its number from 3 to 4.
    EXPECT_EQ(margin(held_lines), "4");
    shown_at(0);
    for (const auto& [line, number] : std::vector<std::pair<long, std::string>>{{0, "1"}, {1, "2"}, {2, "3"}, {3, ""}})
        EXPECT_EQ(margin(line), number) << line;

    // Short again, the text is numbered by the library; long again, by
    // text lines.
    editor.set_value("a\nb");
    EXPECT_EQ(editor.marginType(0), QsciScintilla::NumberMargin);
    editor.set_value("first\n" + long_line(30000, 'n') + "\nlast");
    shown_at(0);
    EXPECT_EQ(margin(0), "1");
    EXPECT_EQ(margin(1), "2");
    EXPECT_EQ(margin(2), "");
    editor.set_value("x\n" + long_line(30000, 'm') + "\ny");
    shown_at(editor.length());
    // The count taken from the first text still fits: this one also has three lines with a middle
    // one made to the same length, which is cut into as many pieces.
    EXPECT_EQ(margin(held_lines - 2), "");
    EXPECT_EQ(margin(held_lines - 1), "3");
}
