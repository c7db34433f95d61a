// An input method's composition in the code editor: shown at the caret,
// never text; its commit is one undo step, and typing is undone by the
// stretch of words and by line breaks.
#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTextCharFormat>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace scrivlet::kit;

namespace {

using Sci = QsciScintillaBase;

// Sends the composition as an input method would: the text as preedit, one underline format over
// all of it and a cursor at its end. The cursor attribute's length decides whether a caret is
// drawn, 1 for yes and 0 for no. An empty `text` ends a composition without a commit, which the
// undo test uses to cancel one.
void compose(QWidget& widget, const QString& text, bool cursor_shown = true)
{
    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::DashUnderline);
    // Attributes count UTF-16 units, not bytes: "中文xy" has length 4 here though it takes 8 bytes
    // in the editor's text.
    const auto length = static_cast<int>(text.size());
    QInputMethodEvent event(text,
        {{QInputMethodEvent::TextFormat, 0, length, underlined},
            {QInputMethodEvent::Cursor, length, cursor_shown ? 1 : 0, QVariant()}});
    QCoreApplication::sendEvent(&widget, &event);
}

// The event has an empty preedit beside its commit string, so a single event both ends a
// composition and inserts the text. It works without a composition before it, too.
void commit(QWidget& widget, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(&widget, &event);
}

// Grabs the viewport alone, without frame or scroll bars, so pixels in the image have the same
// coordinates as the points in `Row`.
QImage view_image(CodeEditor& editor)
{
    return editor.viewport()->grab().toImage();
}

struct Row {
    int x = 0; // the caret's
    int top = 0;
    int height = 0;
};

// The place of the caret in the text, in viewport pixels. While composing, this is still where the
// composition starts, since the preedit is not in the document and does not move the position.
Row caret_row(CodeEditor& editor)
{
    const long caret = editor.SendScintilla(Sci::SCI_GETCURRENTPOS);
    return {static_cast<int>(editor.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, caret)),
        static_cast<int>(editor.SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, caret)),
        static_cast<int>(editor.SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL))};
}

// Asks the way the input method does when it places its candidate window. The answer is in the
// coordinates of `widget`, not of its viewport; a test that compares it with a `Row` has to
// translate it first.
QRect cursor_rectangle(QWidget& widget)
{
    QInputMethodQueryEvent query(Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(&widget, &query);
    return query.value(Qt::ImCursorRectangle).toRect();
}

// Whether each column of a band holds anything but the background.
std::vector<bool> ink_columns(const QImage& image, int top, int bottom, int from)
{
    // The background is read two pixels from the right edge, at the band's top, so the text must
    // not reach that far or the result is inverted.
    const QRgb background = image.pixel(image.width() - 2, top);
    // Index 0 stands for column `from`, not for the image's left edge. Two results can be compared
    // only when both start at the same column.
    std::vector<bool> ink(static_cast<std::size_t>(image.width() - from), false);
    for (int x = from; x < image.width(); ++x) {
        for (int y = top; y < bottom; ++y)
            ink[static_cast<std::size_t>(x - from)] =
                ink[static_cast<std::size_t>(x - from)] || image.pixel(x, y) != background;
    }
    return ink;
}

// Columns with ink in one band and none within a pixel in the other.
int unmatched_columns(const std::vector<bool>& seen, const std::vector<bool>& expected)
{
    int unmatched = 0;
    for (std::size_t x = 0; x < seen.size(); ++x) {
        // One pixel of slack absorbs differences in glyph placement: ink at column 10 matches
        // expected ink at 9, 10 or 11, but not at 12. `expected` must be at least as long as
        // `seen`, as its own column is read unchecked.
        const bool near = expected[x] || (x > 0 && expected[x - 1]) || (x + 1 < expected.size() && expected[x + 1]);
        unmatched += seen[x] && !near;
    }
    return unmatched;
}

// The union of what the viewport repaints.
class PaintedArea : public QObject {
public:
    // Collecting starts here, so paints still pending from earlier steps have to be pumped out
    // before this object is made.
    explicit PaintedArea(QWidget* widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        // The event goes on to the widget, which paints as usual.
        return false;
    }
};

} // namespace

TEST(CodeEditorComposition, CandidatesSitAtTheCaret)
{
    CodeEditor editor;
    editor.resize(400, 300);
    editor.show();
    editor.set_value("first line\nsecond line");
    editor.select({5, 5});
    const QRect at_first = cursor_rectangle(editor);
    editor.select({editor.length(), editor.length()});
    const QRect at_end = cursor_rectangle(editor);
    // Position 5 is on the first line and the text's end on the second, so a rectangle that
    // ignored the caret would give equal tops.
    EXPECT_GT(at_end.top(), at_first.top());
    EXPECT_GT(at_first.height(), 0);
}

TEST(CodeEditorComposition, ACompositionIsShownButIsNoText)
{
    CodeEditor editor;
    editor.resize(500, 200);
    editor.show();
    editor.set_value("abc\nnext line");
    // Forgets whatever `set_value` left to undo, so that the checks of `isUndoAvailable` below
    // speak of the composition and its commit alone.
    editor.SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
    editor.select({3, 3});
    std::vector<TextChange> changes;
    auto subscription = editor.changes().subscribe([&](const TextChange& change) { changes.push_back(change); });
    const Row row = caret_row(editor);
    const QImage before = view_image(editor);

    compose(editor, QStringLiteral("zhong guo"));
    EXPECT_TRUE(editor.composing());
    EXPECT_EQ(editor.text_utf8(), "abc\nnext line");
    // Three bytes of "abc", one line break and nine of "next line": the composition adds nothing
    // to the length.
    EXPECT_EQ(editor.length(), 13u);
    EXPECT_EQ(editor.selection(), (ByteRange{3, 3}));
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(editor.isUndoAvailable());
    const QImage shown = view_image(editor);
    // Three regions are compared with the image from before: the strip right of the caret must
    // differ, while the row below and everything up to the caret must be the same pixel for pixel.
    const QRect after_caret(row.x, row.top, 300, row.height);
    EXPECT_NE(shown.copy(after_caret), before.copy(after_caret));
    const QRect next_row(0, row.top + row.height, shown.width(), row.height);
    EXPECT_EQ(shown.copy(next_row), before.copy(next_row));
    EXPECT_EQ(shown.copy(0, 0, row.x, row.top + row.height), before.copy(0, 0, row.x, row.top + row.height));

    // An update of the composition changes nothing either; only the commit,
    // punctuation and all, is an edit.
    compose(editor, QStringLiteral("zhong guo ren"));
    EXPECT_TRUE(changes.empty());
    commit(editor, QStringLiteral("中国人，“好”"));
    EXPECT_FALSE(editor.composing());
    EXPECT_EQ(editor.text_utf8(), "abc中国人，“好”\nnext line");
    // The commit may be reported in one change or several; only the joined text is fixed.
    std::string inserted;
    for (const TextChange& change : changes)
        inserted += change.inserted;
    EXPECT_EQ(inserted, "中国人，“好”");
    // The caret goes behind the commit in bytes: 3 for "abc" and 3 for each of the seven
    // characters, 24 in all.
    EXPECT_EQ(editor.cursor(), std::string("abc中国人，“好”").size());
    editor.undo();
    EXPECT_EQ(editor.text_utf8(), "abc\nnext line");
    EXPECT_FALSE(editor.isUndoAvailable());
    EXPECT_EQ(view_image(editor), before);
}

// Drawn in the text's font on its baseline, underlined, with what follows
// the caret on its row moved along: as the committed text will look.
TEST(CodeEditorComposition, ACompositionLooksLikeItsCommitUnderlined)
{
    CodeEditor composed;
    CodeEditor committed;
    for (CodeEditor* editor : {&composed, &committed}) {
        editor->resize(500, 200);
        editor->show();
    }
    composed.set_value("ab cd\nnext");
    composed.select({2, 2});
    committed.set_value("ab中文xy cd\nnext");
    committed.select({2, 2});
    const Row row = caret_row(composed);
    // Byte 10 is the end of "ab中文xy": 2 + 6 + 2. Both editors start with "ab", so the difference
    // is the width the composition should take.
    const int width = static_cast<int>(committed.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, 10L)) - row.x;
    // The caret is hidden, as its column would count as ink that the committed text lacks.
    compose(composed, QStringLiteral("中文xy"), false);

    const QImage drawn = view_image(composed);
    const QImage expected = view_image(committed);
    // The underline sits below the baseline; the glyphs above it.
    const int baseline = row.top + row.height - QFontMetrics(composed.font()).descent();
    // Compared both ways: this direction finds ink the composition has too much, the next one ink
    // it lacks, such as a tail of the row that was not moved along.
    EXPECT_EQ(unmatched_columns(
                  ink_columns(drawn, row.top, baseline, row.x), ink_columns(expected, row.top, baseline, row.x)),
        0);
    EXPECT_EQ(unmatched_columns(
                  ink_columns(expected, row.top, baseline, row.x), ink_columns(drawn, row.top, baseline, row.x)),
        0);
    const long fore = composed.SendScintilla(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(Sci::STYLE_DEFAULT));
    // Scintilla keeps colours as 0xBBGGRR, so red is the low byte.
    const QRgb text_colour = qRgb(fore & 0xff, (fore >> 8) & 0xff, (fore >> 16) & 0xff);
    int underline = 0;
    // Takes the longest unbroken run in the text's colour that starts at the caret's column, over
    // the rows below the baseline. Descenders make short runs only; an underline must span the
    // width to within two pixels.
    for (int y = baseline; y < row.top + row.height; ++y) {
        int run = 0;
        while (run < width && drawn.pixel(row.x + run, y) == text_colour)
            ++run;
        underline = std::max(underline, run);
    }
    EXPECT_GE(underline, width - 2);
}

// The caret the input method places inside its composition is drawn there:
// where the caret of the committed text would stand at the same character.
TEST(CodeEditorComposition, TheCaretStandsWhereTheInputMethodPutsIt)
{
    CodeEditor composed;
    CodeEditor committed;
    for (CodeEditor* editor : {&composed, &committed}) {
        editor->resize(500, 200);
        editor->show();
    }
    composed.set_value("ab cd");
    composed.select({2, 2});
    committed.set_value("ab中文xy cd");
    const Row row = caret_row(composed);
    const long caret_colour = composed.SendScintilla(Sci::SCI_GETCARETFORE);
    const QRgb caret = qRgb(caret_colour & 0xff, (caret_colour >> 8) & 0xff, (caret_colour >> 16) & 0xff);
    // Full-height columns of the caret's colour from the composition on.
    const auto caret_columns = [&](const QImage& image) {
        std::vector<int> columns;
        for (int x = row.x; x < image.width(); ++x) {
            bool full = true;
            for (int y = row.top; y < row.top + row.height && full; ++y)
                full = image.pixel(x, y) == caret;
            if (full)
                columns.push_back(x);
        }
        return columns;
    };
    // Before the composition, between its Chinese and Latin characters, and behind it.
    for (const int at : {0, 2, 4}) {
        SCOPED_TRACE(at);
        QTextCharFormat underlined;
        underlined.setUnderlineStyle(QTextCharFormat::DashUnderline);
        QInputMethodEvent event(QStringLiteral("中文xy"),
            {{QInputMethodEvent::TextFormat, 0, 4, underlined}, {QInputMethodEvent::Cursor, at, 1, QVariant()}});
        QCoreApplication::sendEvent(&composed, &event);
        // Turns the input method's character index into a byte position in the committed text: 0
        // gives 2, 2 gives 2 + 6 = 8 and 4 gives 2 + 8 = 10.
        const long committed_at = 2 + static_cast<long>(QStringLiteral("中文xy").left(at).toUtf8().size());
        const int expected = static_cast<int>(committed.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, committed_at));
        const std::vector<int> columns = caret_columns(view_image(composed));
        // Must stop the test when no caret is found, since `front()` of an empty vector is
        // undefined.
        ASSERT_FALSE(columns.empty());
        EXPECT_LE(std::abs(columns.front() - expected), 1) << columns.front() << " vs " << expected;
    }
}

// Escape ends a composition as it came: nothing goes into the text.
TEST(CodeEditorComposition, EscapeCancelsTheComposition)
{
    CodeEditor editor;
    editor.resize(400, 200);
    editor.show();
    editor.set_value("ab\nnext");
    editor.select({2, 2});
    const QImage before = view_image(editor);
    compose(editor, QStringLiteral("zhong guo"));
    // Without a composition under way the Escape below would prove nothing.
    ASSERT_TRUE(editor.composing());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &escape);
    EXPECT_FALSE(editor.composing());
    EXPECT_EQ(editor.text_utf8(), "ab\nnext");
    EXPECT_EQ(view_image(editor), before);
}

// A composition longer than the row's room wraps onto the rows below, and
// the view scrolls so that its last row shows, also past the text's end;
// the candidate window goes below that row.
TEST(CodeEditorComposition, ALongCompositionWrapsAndShowsItsLastRow)
{
    CodeEditor editor;
    editor.set_soft_wrap(true);
    editor.set_line_numbers(false);
    editor.show();
    editor.set_value("first\nsecond\nlast line");
    const int height = static_cast<int>(editor.SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
    // Makes the viewport exactly three rows high by adding what the editor takes around it. The
    // three lines then fill the view and the caret's row is the last, so a wrapped composition can
    // show only if the view scrolls.
    editor.resize(260, 3 * height + editor.height() - editor.viewport()->height());
    editor.select({editor.length(), editor.length()});
    const Row row = caret_row(editor);
    ASSERT_EQ(row.top, 2 * height);

    compose(editor, QStringLiteral("中华人民共和国").repeated(3));
    const long top = editor.SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    EXPECT_GE(top, 1);
    const Row moved = caret_row(editor);
    const QPoint origin = editor.viewport()->mapTo(&editor, QPoint());
    // From the editor's coordinates to the viewport's, which `caret_row` uses.
    const QRect candidates = cursor_rectangle(editor).translated(-origin);
    EXPECT_GE(candidates.top(), moved.top + height);
    EXPECT_LE(candidates.bottom(), editor.viewport()->height() - 1);
    // `bottom()` is the last pixel inside the rectangle, so one more gives its lower edge. That
    // edge must lie a whole number of rows below the top of the caret's row.
    EXPECT_EQ((candidates.bottom() + 1 - moved.top) % height, 0);
    // The rows it wraps onto start at the text's left edge.
    int text_left = static_cast<int>(editor.SendScintilla(Sci::SCI_GETMARGINLEFT));
    // The text starts right of the left padding and of all margins; five is the number Scintilla
    // has by default.
    for (unsigned long margin = 0; margin < 5; ++margin)
        text_left += static_cast<int>(editor.SendScintilla(Sci::SCI_GETMARGINWIDTHN, margin));
    const QImage shown = view_image(editor);
    const std::vector<bool> second_row = ink_columns(shown, moved.top + height, moved.top + 2 * height, text_left);
    // With no ink at all this is the row's full width, so the check below fails then as well.
    const auto first_ink = std::find(second_row.begin(), second_row.end(), true) - second_row.begin();
    EXPECT_LT(first_ink, 8);
    EXPECT_EQ(editor.text_utf8(), "first\nsecond\nlast line");

    commit(editor, QStringLiteral("中华人民共和国").repeated(3));
    // The library's rule that scrolling stops at the last line must be in force after the commit,
    // even though the composition could show rows past the text's end.
    EXPECT_EQ(editor.SendScintilla(Sci::SCI_GETENDATLASTLINE), 1);
}

// Each update of a composition redraws the caret's row from the caret on,
// nothing above or below it.
TEST(CodeEditorComposition, AnUpdateRedrawsTheCaretsRowOnly)
{
    CodeEditor editor;
    editor.resize(500, 300);
    editor.show();
    editor.set_value("one\ntwo\nthree\nfour\nfive\nsix");
    // Byte 9 is behind the "t" of "three", so there are rows above and below and text on both
    // sides of the caret.
    editor.select({9, 9});
    const Row row = caret_row(editor);
    compose(editor, QStringLiteral("n"));
    // Lets the first composition's paint finish before watching begins, as only updates are
    // measured.
    scrivlet::test::pump_events(0);
    PaintedArea painted(editor.viewport());
    for (const char* step : {"ni", "nih", "niha", "nihao"}) {
        compose(editor, QString::fromLatin1(step));
        // Each step is painted before the next one; otherwise the updates could merge into a
        // single paint.
        scrivlet::test::pump_events(0);
    }
    // The bounds below would say little about a region in which nothing was painted.
    ASSERT_FALSE(painted.region.isEmpty());
    EXPECT_GE(painted.region.boundingRect().top(), row.top);
    EXPECT_LE(painted.region.boundingRect().bottom(), row.top + row.height - 1);
    // One pixel to the left is allowed, for the caret's own column.
    EXPECT_GE(painted.region.boundingRect().left(), row.x - 1);
}

namespace {

// One act of a typing sequence.
struct Act {
    enum Kind { Type, Pause, Commit, Save, Compose, Cancel };
    Kind kind;
    const char* text = "";
};

// Types by key events 120 ms apart on a made-up clock. `clock` is passed by reference so that time
// runs on from one act to the next.
void type(CodeEditor& editor, const QString& text, unsigned long& clock)
{
    for (const QChar character : text) {
        const bool line_break = character == u'\n';
        // For ASCII letters, digits and signs Qt's key code is the upper-case character itself;
        // other characters have no such code and travel in the event's text only.
        int key = character.unicode() < 0x80 ? character.toUpper().unicode() : int(Qt::Key_unknown);
        if (line_break)
            key = Qt::Key_Return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, line_break ? QStringLiteral("\r") : QString(character));
        press.setTimestamp(clock += 120);
        QCoreApplication::sendEvent(&editor, &press);
    }
}

} // namespace

// Undo takes back a stretch of words typed without a pause, a line break,
// or one input-method commit at a time, never across a save; redo brings
// the same steps back.
TEST(CodeEditorComposition, UndoGoesByTheStepsAWriterTakes)
{
    struct Case {
        const char* name;
        std::vector<Act> acts;
        std::vector<std::string> undone; // the text after each undo
    };
    // A pause splits the steps only at a word's edge: "abc", pause, " def" takes two undos, but
    // "abc", pause, "def" takes one. The cancelled composition leaves no boundary either, so "ab"
    // and "cd" go together.
    const std::vector<Case> cases = {
        {"lines", {{Act::Type, "abc def\nghi"}}, {"abc def\n", "abc def", ""}},
        {"pause after a word", {{Act::Type, "abc "}, {Act::Pause}, {Act::Type, "def"}}, {"abc ", ""}},
        {"pause before a space", {{Act::Type, "abc"}, {Act::Pause}, {Act::Type, " def"}}, {"abc", ""}},
        {"pause inside a word", {{Act::Type, "abc"}, {Act::Pause}, {Act::Type, "def"}}, {""}},
        {"commits", {{Act::Commit, "你好"}, {Act::Commit, "世界"}}, {"你好", ""}},
        {"commit among typing", {{Act::Type, "ab"}, {Act::Commit, "你"}, {Act::Type, "cd"}}, {"ab你", "ab", ""}},
        {"save", {{Act::Type, "ab"}, {Act::Save}, {Act::Type, "cd"}}, {"ab", ""}},
        {"cancelled composition", {{Act::Type, "ab"}, {Act::Compose, "ni"}, {Act::Cancel}, {Act::Type, "cd"}}, {""}},
    };
    for (const Case& test : cases) {
        CodeEditor editor;
        editor.show();
        unsigned long clock = 1000;
        for (const Act& act : test.acts) {
            const QString text = QString::fromUtf8(act.text);
            switch (act.kind) {
            case Act::Type: type(editor, text, clock); break;
            // No real waiting: the next key's timestamp is 1500 + 120 ms after the last one, and
            // that gap is all that marks the pause.
            case Act::Pause: clock += 1500; break;
            case Act::Commit: commit(editor, text); break;
            // Nothing is written; ending the undo step is the part of a save that matters here.
            case Act::Save: editor.end_undo_step(); break;
            case Act::Compose: compose(editor, text); break;
            case Act::Cancel: compose(editor, QString()); break;
            }
        }
        const std::string typed = editor.text_utf8();
        for (const std::string& expected : test.undone) {
            editor.undo();
            EXPECT_EQ(editor.text_utf8(), expected) << test.name;
        }
        // The list of expected texts must be complete: after its last entry no step may be left.
        EXPECT_FALSE(editor.isUndoAvailable()) << test.name;
        // The last entry is the text the editor holds now, so redo is checked from the one before
        // it. For "lines" that gives "abc def", then "abc def\n"; the redo after the loop brings
        // back the full text. A case with one entry skips the loop, and `undone` must not be
        // empty.
        for (auto step = test.undone.rbegin() + 1; step != test.undone.rend(); ++step) {
            editor.redo();
            EXPECT_EQ(editor.text_utf8(), *step) << test.name;
        }
        editor.redo();
        EXPECT_EQ(editor.text_utf8(), typed) << test.name;
        EXPECT_FALSE(editor.isRedoAvailable()) << test.name;
    }
}
