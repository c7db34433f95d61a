#include "src/document/tools/format_document.h"

#include "src/document/factory/document_factory.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/code_editor.h"
#include "src/kit/executor.h"
#include "src/text/format/format_text.h"
#include "src/util/document_stats.h"

#include "tests/support/file_bytes.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace scrivlet;
using scrivlet::test::finish_background_work;

namespace {

class FormatDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(900, 600);
        window_.show();
    }

    std::unique_ptr<TextDocument> open(const std::string& name, std::string_view bytes)
    {
        const auto path = profile_.root() / "docs" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        auto loaded = read_text_file(path);
        EXPECT_TRUE(loaded.has_value());
        DocumentSource source;
        source.loaded = &*loaded;
        auto document = std::unique_ptr<TextDocument>(make_document(std::move(source)).release()->text_document());
        document->editor()->setParent(&window_);
        document->editor()->setGeometry(0, 0, 600, 500);
        document->editor()->show();
        return document;
    }

    // Formats and lets every job it starts end: the outcome, if one came.
    std::optional<FormatOutcome::Kind> format(TextDocument& document)
    {
        std::optional<FormatOutcome::Kind> outcome;
        format_document(document, [&outcome](const FormatOutcome& done) { outcome = done.kind; });
        finish_background_work();
        // A text of many lines goes in over loop turns, and is coloured after.
        if (document.editor()->taking_value()) {
            put_in_taken_text(*document.editor());
            finish_background_work();
        }
        return outcome;
    }

    static void put_in_taken_text(const kit::CodeEditor& editor)
    {
        for (int turn = 0; turn < 100000 && editor.taking_value(); ++turn)
            QCoreApplication::processEvents();
    }

    QWidget window_;
    // Declared last, so it is torn down first, before the window.
    test::TemporaryProfile profile_{"format-document"};
};

// One line of a few megabytes, as minified data comes.
std::string minified_json(std::size_t bytes)
{
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i)
        text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"项目","tags":["a","b"]})";
    return text + "]";
}

using scrivlet::test::read_file;

int style_at(const kit::CodeEditor& editor, std::size_t offset)
{
    return static_cast<int>(
        editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(offset)));
}

} // namespace

// The formatted text replaces the old one as one step of the history: one
// undo brings back the old bytes exactly.
TEST_F(FormatDocumentTest, TheFormattedTextIsOneUndoStep)
{
    const std::string original = "{\"b\":[1,2],\n\"a\":\"值\"}";
    auto document = open("data.json", original);
    ASSERT_EQ(format(*document), FormatOutcome::Kind::Changed);
    EXPECT_EQ(document->editor_text(), *format::format_text("json", original));
    EXPECT_EQ(document->editor()->cursor(), 0u);

    document->editor()->undo();
    EXPECT_EQ(document->editor_text(), original);
    EXPECT_FALSE(document->is_dirty());
    EXPECT_FALSE(document->editor()->isUndoAvailable());
}

// Edits before a format stay in the history behind it: undo walks back
// through the format and the edit, redo forward again, byte for byte, and
// the document's own copy of the text and its counts follow each step.
TEST_F(FormatDocumentTest, EditsBeforeAFormatStayUndoable)
{
    const std::vector<std::pair<const char*, std::string>> cases{
        {"short lines", "{\"b\":[1,2],\n\"a\":\"值\"}"},
        {"one long line", minified_json(100 * 1024)},
    };
    for (const auto& entry : cases) {
        // Named, not bound, so that the lambda below may capture them.
        const char* const name = entry.first;
        const std::string& original = entry.second;
        auto document = open("data.json", original);
        finish_background_work();
        kit::CodeEditor& editor = *document->editor();
        const std::size_t inside = original.find('{') + 1;
        editor.select({inside, inside});
        document->insert_at_selection("\"c\":0,");
        editor.end_undo_step();
        const std::string edited = document->editor_text();
        ASSERT_EQ(format(*document), FormatOutcome::Kind::Changed) << name;
        const std::string formatted = *format::format_text("json", edited);

        const auto expect_text = [&](const std::string& wanted, const char* step) {
            EXPECT_TRUE(document->editor_text() == wanted) << name << ", " << step;
            EXPECT_TRUE(document->text_snapshot() == wanted) << name << ", " << step;
            EXPECT_EQ(document->file().stats, DocumentStats::compute(wanted)) << name << ", " << step;
        };
        expect_text(formatted, "formatted");
        editor.undo();
        expect_text(edited, "format undone");
        editor.undo();
        expect_text(original, "edit undone");
        EXPECT_FALSE(document->is_dirty()) << name;
        editor.redo();
        editor.redo();
        expect_text(formatted, "both redone");
    }
}

// A formatted text of many lines goes in over several loop turns. Until it
// is in, the document is the text before it: a save then writes either
// text whole, never a part of one; a key typed meanwhile lands after the
// new text; and the format stays one undo step back to the old bytes.
TEST_F(FormatDocumentTest, WhileAFormattedTextGoesInASaveWritesOneTextWhole)
{
    const std::string original = minified_json(600 * 1024);
    const std::string formatted = *format::format_text("json", original);
    ASSERT_GE(formatted.size(), 2 * kit::CodeEditor::sliced_value_bytes);
    for (const bool typed : {false, true}) {
        auto document = open("data.json", original);
        finish_background_work();
        kit::CodeEditor& editor = *document->editor();
        bool going_in = false;
        std::optional<FormatOutcome::Kind> outcome;
        format_document(*document, [&](const FormatOutcome& done) {
            outcome = done.kind;
            going_in = editor.taking_value();
            const SaveOutcome::Kind saved = document->save().kind;
            EXPECT_TRUE(saved == SaveOutcome::Kind::Saved || saved == SaveOutcome::Kind::Started) << typed;
            if (typed)
                QTest::keyClick(&editor, Qt::Key_X);
        });
        finish_background_work();
        put_in_taken_text(editor);
        ASSERT_EQ(outcome, FormatOutcome::Kind::Changed) << typed;
        EXPECT_TRUE(going_in) << typed;
        const std::string on_disk = read_file(profile_.root() / "docs" / "data.json");
        EXPECT_TRUE(on_disk == original || on_disk == formatted) << typed;
        const std::string now = typed ? "x" + formatted : formatted;
        EXPECT_TRUE(document->editor_text() == now) << typed;
        EXPECT_TRUE(document->text_snapshot() == now) << typed;
        EXPECT_EQ(document->file().stats, DocumentStats::compute(now)) << typed;
        if (typed)
            editor.undo();
        editor.undo();
        EXPECT_TRUE(document->editor_text() == original) << typed;
        EXPECT_FALSE(editor.isUndoAvailable()) << typed;
    }
}

// Undo and redo of such a format go over loop turns too: results worked
// out before no longer apply, a save meanwhile writes one text whole, and
// the bytes, the document's copy and its counts come back exactly.
TEST_F(FormatDocumentTest, WhileAFormatGoesBackOrAgainASaveWritesOneTextWhole)
{
    const std::string original = minified_json(600 * 1024);
    auto document = open("data.json", original);
    finish_background_work();
    ASSERT_EQ(format(*document), FormatOutcome::Kind::Changed);
    const std::string formatted = document->editor_text();
    kit::CodeEditor& editor = *document->editor();
    for (const bool redoing : {false, true}) {
        const std::uint64_t revision = document->revision();
        if (redoing)
            editor.redo();
        else
            editor.undo();
        ASSERT_TRUE(editor.taking_value()) << redoing;
        EXPECT_NE(document->revision(), revision) << redoing;
        const SaveOutcome::Kind saved = document->save().kind;
        EXPECT_TRUE(saved == SaveOutcome::Kind::Saved || saved == SaveOutcome::Kind::Started) << redoing;
        finish_background_work();
        put_in_taken_text(editor);
        const std::string on_disk = read_file(profile_.root() / "docs" / "data.json");
        EXPECT_TRUE(on_disk == original || on_disk == formatted) << redoing;
        const std::string& now = redoing ? formatted : original;
        EXPECT_TRUE(document->editor_text() == now) << redoing;
        EXPECT_TRUE(document->text_snapshot() == now) << redoing;
        EXPECT_EQ(document->file().stats, DocumentStats::compute(now)) << redoing;
    }
}

// A whole long text that comes back (a format undone or redone) is the
// document's copy and counts of exactly those bytes, also when another
// text of the same size came in between.
TEST_F(FormatDocumentTest, AWholeTextPutBackIsCopiedAndCountedAsItself)
{
    const std::string original = minified_json(600 * 1024);
    std::string same_size = original;
    same_size.replace(same_size.find("name"), 4, "na e");
    ASSERT_NE(DocumentStats::compute(same_size), DocumentStats::compute(original));
    auto document = open("data.json", original);
    finish_background_work();
    ASSERT_EQ(format(*document), FormatOutcome::Kind::Changed);
    const std::string formatted = document->editor_text();
    kit::CodeEditor& editor = *document->editor();
    editor.take_value(same_size);
    const auto step = [&](void (kit::CodeEditor::*command)(), const std::string& wanted, const char* name) {
        if (command)
            (editor.*command)();
        put_in_taken_text(editor);
        EXPECT_TRUE(document->editor_text() == wanted) << name;
        EXPECT_TRUE(document->text_snapshot() == wanted) << name;
        EXPECT_EQ(document->file().stats, DocumentStats::compute(wanted)) << name;
    };
    step(nullptr, same_size, "taken");
    step(&kit::CodeEditor::undo, formatted, "undone once");
    step(&kit::CodeEditor::undo, original, "undone twice");
    step(&kit::CodeEditor::redo, formatted, "redone once");
    step(&kit::CodeEditor::redo, same_size, "redone twice");
    step(&kit::CodeEditor::undo, formatted, "undone again");
}

// Colouring of the text just put in that comes back from the pool while an
// undo puts another back waits for its last slice, rather than reading the
// editor and so putting the rest in at once; the text put back is coloured
// in the end.
TEST_F(FormatDocumentTest, ColouringBackFromThePoolWaitsForAFormatGoingBack)
{
    const std::string original = minified_json(1024 * 1024);
    auto document = open("data.json", original);
    finish_background_work();
    kit::CodeEditor& editor = *document->editor();
    format_document(*document, [](const FormatOutcome&) {});
    for (int turn = 0; turn < 100000 && !editor.taking_value(); ++turn) {
        kit::wait_for_background_work();
        QCoreApplication::processEvents();
    }
    // The turn that puts the last slice in hands the colouring to the pool.
    put_in_taken_text(editor);
    ASSERT_TRUE(document->colouring_pending());
    editor.undo();
    ASSERT_TRUE(editor.taking_value());
    kit::wait_for_background_work();
    int turns = 0;
    for (; turns < 100000 && editor.taking_value(); ++turns)
        QCoreApplication::processEvents();
    EXPECT_GT(turns, 1);
    EXPECT_TRUE(document->editor_text() == original);
    finish_background_work();
    EXPECT_FALSE(document->colouring_pending());
}

// A text of megabytes made by the formatter is coloured apart from the
// window, as an opened one is, rather than in hundreds of steps on the UI
// thread each of which restyles and repaints: once the pool's work is
// back the colouring is done, to the last line.
TEST_F(FormatDocumentTest, ALongFormattedTextIsColouredApartFromTheWindow)
{
    const std::string original = minified_json(2 * 1024 * 1024);
    auto document = open("data.json", original);
    finish_background_work();
    ASSERT_FALSE(document->colouring_pending());

    ASSERT_EQ(format(*document), FormatOutcome::Kind::Changed);
    const std::string formatted = document->editor_text();
    ASSERT_EQ(formatted, *format::format_text("json", original));
    EXPECT_FALSE(document->colouring_pending());
    kit::CodeEditor& editor = *document->editor();
    const std::size_t last_key = formatted.rfind("\"tags\"");
    editor.select({last_key, last_key});
    editor.viewport()->repaint();
    EXPECT_NE(style_at(editor, last_key + 1), 0);
    EXPECT_NE(style_at(editor, last_key + 1), style_at(editor, formatted.rfind(": [") + 1));

    editor.undo();
    EXPECT_EQ(document->editor_text(), original);
}
