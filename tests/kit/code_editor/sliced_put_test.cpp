#include "src/kit/code_editor/sliced_put.h"

#include "tests/kit/code_editor/shown_editor.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <Qsci/qsciscintilla.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace scrivlet::kit;
using namespace scrivlet::kit::test;

namespace {

// The editor around a bare library: what the put told it.
class RecordingHost final : public SlicedPut::Host {
public:
    struct Seen {
        int own_steps_open = 0;
        int own_steps = 0;
        int emptied = 0;
        std::optional<std::size_t> filled;
    };
    RecordingHost(const QsciScintilla& library, Seen& seen) : library_(library), seen_(seen) {}

    std::string text() const override { return library_.text().toStdString(); }
    void own_step(bool inside) override
    {
        seen_.own_steps_open += inside ? 1 : -1;
        seen_.own_steps += inside ? 1 : 0;
    }
    void text_emptied() override { ++seen_.emptied; }
    void text_filled(std::size_t length) override { seen_.filled = length; }

private:
    const QsciScintilla& library_;
    Seen& seen_;
};

std::string held_text(const QsciScintilla& library)
{
    return library.text().toStdString();
}

std::string many_lines(std::size_t bytes, std::string_view line_end)
{
    std::string text;
    while (text.size() < bytes)
        text += "行 " + std::to_string(text.size()) + std::string(line_end);
    return text;
}

} // namespace

// The old text comes out from the end back a slice per step, each cut at a
// character's start and never between the two bytes of a CR LF; the new one
// goes in by slices that end after a line break. The editor hears when the
// old text is out and when the last slice is in, and the change carries both
// texts whole.
TEST(SlicedPut, SlicesNeverSplitACharacterOrALineEnd)
{
    const std::size_t slice = SlicedPut::slice_bytes;
    struct Case {
        const char* name;
        std::string old_text;
    };
    // A cut exactly a slice back from the end falls inside the character, or
    // between the CR and the LF, just before the last slice's bytes.
    const std::vector<Case> cases{
        {"a character", many_lines(slice, "\n") + "中" + std::string(slice - 1, 'a')},
        {"a CR LF", many_lines(slice, "\r\n") + "\r\n" + std::string(slice - 1, 'b')},
        {"empty", ""},
    };
    const std::string text = many_lines(2 * slice + slice / 2, "\r\n") + "last line";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QsciScintilla library;
        library.SendScintilla(
            QsciScintillaBase::SCI_SETCODEPAGE, static_cast<unsigned long>(QsciScintillaBase::SC_CP_UTF8));
        library.SendScintilla(
            QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(c.old_text.size()), c.old_text.c_str());
        RecordingHost::Seen seen;
        SlicedPut put(library, std::make_unique<RecordingHost>(library, seen), text, nullptr);
        std::size_t held_before = c.old_text.size();
        int removals = 0;
        int slices_in = 0;
        bool more = true;
        while (more) {
            const bool old_text_out = seen.emptied > 0;
            more = put.step();
            const std::string held = held_text(library);
            EXPECT_EQ(seen.own_steps_open, 0);
            if (!old_text_out) {
                ASSERT_TEXT(held, c.old_text.substr(0, held.size()));
                removals += held.size() < held_before ? 1 : 0;
                held_before = held.size();
                if (held.empty() || held.size() == c.old_text.size())
                    continue;
                EXPECT_NE(static_cast<unsigned char>(c.old_text[held.size()]) & 0xC0, 0x80) << held.size();
                EXPECT_FALSE(held.back() == '\r' && c.old_text[held.size()] == '\n') << held.size();
                continue;
            }
            ASSERT_TEXT(held, text.substr(0, held.size()));
            if (!held.empty()) {
                ++slices_in;
                EXPECT_TRUE(held.size() == text.size() || held.back() == '\n') << held.size();
            }
            EXPECT_EQ(seen.filled.has_value(), !more);
        }
        EXPECT_TEXT(held_text(library), text);
        EXPECT_EQ(seen.emptied, 1);
        EXPECT_EQ(seen.own_steps, removals);
        EXPECT_EQ(seen.filled, text.size());
        EXPECT_EQ(slices_in, 3);
        const TextChange change = put.take_change();
        EXPECT_EQ(change.start, 0u);
        EXPECT_TRUE(change.removed == c.old_text);
        EXPECT_TRUE(change.inserted == text);
        EXPECT_FALSE(change.by_user);
    }
}

// A whole new text of many lines goes in a slice per loop turn, inside
// the one step, and undo and redo of such a step put it back or again the
// same way. Whatever comes before the last slice finds the whole text in
// first: a read sees all of it, a key lands after it, undo takes it out
// whole; and the history walks back and forth byte for byte, with the
// change events in step.
TEST(SlicedPut, AWholeNewTextOfManyLinesGoesInBySlicesAsOneStep)
{
    std::string many_lines;
    while (many_lines.size() < 3 * CodeEditor::sliced_value_bytes)
        many_lines += "{\"名\": " + std::to_string(many_lines.size()) + "},\n";
    const std::string text = many_lines + long_line(30000, 'v');
    std::string other_lines;
    while (other_lines.size() < 2 * CodeEditor::sliced_value_bytes)
        other_lines += "行 " + std::to_string(other_lines.size()) + "\r\n";
    const std::string other = other_lines;
    struct Case {
        const char* name;
        // Given the text once in.
        std::function<void(CodeEditor&, const std::string&)> meanwhile;
        bool typed;
        bool undone;
    };
    const std::vector<Case> cases{
        {"loop turns",
            [](CodeEditor& editor, const std::string&) {
                for (int turn = 0; turn < 100000 && editor.taking_value(); ++turn)
                    QCoreApplication::processEvents();
            },
            false, false},
        {"a read",
            [](CodeEditor& editor, const std::string& whole) {
                EXPECT_EQ(editor.length(), whole.size());
                EXPECT_EQ(editor.range_text(whole.size() - 40, whole.size()), whole.substr(whole.size() - 40));
            },
            false, false},
        {"a key", [](CodeEditor& editor, const std::string&) { QTest::keyClick(&editor, Qt::Key_X); }, true, false},
        {"undo", [](CodeEditor& editor, const std::string&) { editor.undo(); }, false, true},
    };
    for (const bool wrapped : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (wrapped ? ", wrapped" : "");
            const auto shown = shown_with_a_long_line(wrapped);
            CodeEditor* editor = shown->editor;
            const std::string& opened = shown->opened;
            std::string followed = opened;
            int changes = 0;
            auto follow = editor->changes().subscribe([&followed, &changes](const TextChange& change) {
                followed.replace(change.start, change.removed.size(), change.inserted);
                ++changes;
            });
            editor->replace_range({2, 3}, "N");
            editor->end_undo_step();
            const std::string edited = editor->text_utf8();

            editor->take_value(text);
            ASSERT_TRUE(editor->taking_value()) << name;
            EXPECT_TEXT(followed, edited) << name << ": no change event for half a text";
            c.meanwhile(*editor, text);
            editor->flush_change();
            // Undo, once the text is in, takes it out by slices in turn.
            if (!c.undone) {
                EXPECT_FALSE(editor->taking_value()) << name;
            }
            const std::string now = c.undone ? edited : c.typed ? "x" + text : text;
            EXPECT_TEXT(editor->text_utf8(), now) << name;
            EXPECT_TEXT(followed, now) << name;
            if (!c.undone) {
                EXPECT_EQ(changes, 2 + (c.typed ? 1 : 0)) << name;
            }
            if (c.undone) {
                editor->redo();
                editor->flush_change();
                EXPECT_TEXT(editor->text_utf8(), text) << name;
            }
            if (c.typed) {
                EXPECT_EQ(editor->cursor(), 1u) << name;
                editor->undo();
                editor->flush_change();
                EXPECT_TEXT(editor->text_utf8(), text) << name;
            }
            // Each step, the slices' too, reaches the listeners as one change.
            const auto walk = [&](bool redoing, std::initializer_list<const std::string*> texts) {
                for (const std::string* wanted : texts) {
                    const int before = changes;
                    if (redoing)
                        editor->redo();
                    else
                        editor->undo();
                    editor->flush_change();
                    EXPECT_TEXT(editor->text_utf8(), *wanted) << name;
                    EXPECT_TEXT(followed, *wanted) << name;
                    EXPECT_EQ(changes, before + 1) << name;
                }
            };
            walk(false, {&edited, &opened});
            EXPECT_FALSE(editor->isUndoAvailable()) << name;
            walk(true, {&edited, &text});

            // The text of many lines, its long line cut, taken over by
            // another, that step undone, and redone, each with the case's
            // event midway.
            for (const bool redoing : {false, true}) {
                const std::string what = name + (redoing ? ", midway in redo" : ", midway in undo");
                editor->take_value(other);
                if (redoing)
                    editor->undo();
                const std::string& from = redoing ? text : other;
                const std::string& whole = redoing ? other : text;
                const std::string& past = redoing ? text : edited;
                EXPECT_TEXT(editor->text_utf8(), from) << what;
                const int before = changes;
                if (redoing)
                    editor->redo();
                else
                    editor->undo();
                ASSERT_TRUE(editor->taking_value()) << what;
                EXPECT_TEXT(followed, from) << what << ": no change event for half a text";
                c.meanwhile(*editor, whole);
                std::string got = editor->text_utf8();
                EXPECT_TEXT(followed, got) << what;
                EXPECT_EQ(changes, before + 1 + (c.typed || c.undone ? 1 : 0)) << what;
                if (c.typed) {
                    const std::size_t key = editor->cursor() - 1;
                    EXPECT_EQ(got.substr(key, 1), "x") << what;
                    got.erase(key, 1);
                    editor->undo();
                }
                if (c.undone)
                    editor->redo();
                EXPECT_TEXT(got, c.undone ? past : whole) << what;
                EXPECT_TEXT(editor->text_utf8(), whole) << what;
                EXPECT_TEXT(followed, whole) << what;
            }
            // What is left of the history walks back and forth whole.
            for (const std::string* wanted : {&text, &edited, &opened}) {
                editor->undo();
                EXPECT_TEXT(editor->text_utf8(), *wanted) << name;
            }
            for (const std::string* wanted : {&edited, &text, &other}) {
                editor->redo();
                EXPECT_TEXT(editor->text_utf8(), *wanted) << name;
            }
            EXPECT_TEXT(followed, other) << name;
        }
    }
}

// The window drawn while a text goes in by slices (a taken text, an undo,
// a redo) shows the editor as it was drawn before, and puts nothing in: the
// text keeps going in a slice per turn.
TEST(SlicedPut, AWindowDrawnWhileATextGoesInShowsTheEditorAsItWas)
{
    std::string text;
    while (text.size() < 3 * CodeEditor::sliced_value_bytes)
        text += "{\"名\": " + std::to_string(text.size()) + "},\n";
    const auto turns = [](CodeEditor& editor) {
        return scrivlet::test::turns_while([&editor] { return editor.taking_value(); });
    };
    for (const char* road : {"take", "undo", "redo"}) {
        SCOPED_TRACE(road);
        const auto shown = shown_with_a_long_line(false);
        CodeEditor* editor = shown->editor;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown->window));
        // A caret that never blinks draws the same frame each time.
        editor->SendScintilla(QsciScintillaBase::SCI_SETCARETPERIOD, 0UL);
        const std::string_view name(road);
        editor->take_value(text);
        turns(*editor);
        if (name == "redo") {
            editor->undo();
            turns(*editor);
        }
        // The first paints style the lines in view and bring the caret
        // into it; then the frame stays.
        QImage before;
        for (int paint = 0; paint < 10; ++paint) {
            shown->window.repaint();
            const QImage drawn = editor->viewport()->grab().toImage();
            if (std::exchange(before, drawn) == drawn)
                break;
        }
        if (name == "take")
            editor->take_value(text + text);
        else if (name == "undo")
            editor->undo();
        else
            editor->redo();
        ASSERT_TRUE(editor->taking_value());
        shown->window.repaint();
        EXPECT_TRUE(editor->taking_value());
        EXPECT_TRUE(editor->viewport()->grab().toImage() == before);
        EXPECT_GT(turns(*editor), 1);
        EXPECT_TEXT(editor->text_utf8(), name == "take" ? text + text : name == "undo" ? shown->opened : text);
        EXPECT_FALSE(editor->viewport()->grab().toImage() == before);
    }
}

// An editor closed while a text goes in leaves nothing behind that input
// would still reach.
TEST(SlicedPut, AnEditorClosedWhileATextGoesInLeavesInputAlone)
{
    QWidget window;
    auto* editor = new CodeEditor(&window);
    window.show();
    std::string text;
    while (text.size() < 2 * CodeEditor::sliced_value_bytes)
        text += "line " + std::to_string(text.size()) + "\n";
    editor->take_value(text);
    ASSERT_TRUE(editor->taking_value());
    delete editor;
    QTest::keyClick(&window, Qt::Key_Y);
    QCoreApplication::processEvents();
}
