/*
 * Runs a LargeEditor over a temporary file for each test. SetUp only makes a randomly named
 * folder; a test calls open first, which writes the text to disk and builds the editor on it, and
 * the other helpers then use that editor. What the editor holds and what the disk holds are read
 * separately, so a test can tell unsaved text from saved text.
 */
#include "tests/document/large_editor/large_editor_fixture.h"

#include <fstream>
#include <sstream>

#include "engine/storage/engine_document.h"
#include "src/document/error_texts/error_texts.h"
#include "src/platform/secure_random.h"

namespace scrivlet::large_editor::test {

void LargeEditorTest::SetUp()
{
    folder_ = std::filesystem::temp_directory_path() / ("large-editor-" + platform::random_alphanumeric(10));
    std::filesystem::create_directories(folder_);
    file_ = folder_ / "doc.txt";
}

void LargeEditorTest::TearDown()
{
    // The editor goes before the folder, so the document it owns is released before its file is
    // deleted.
    editor_.reset();
    std::filesystem::remove_all(folder_);
}

void LargeEditorTest::open(const std::string& text)
{
    std::ofstream(file_, std::ios::binary) << text;
    auto document = engine::open_engine_storage(file_);
    ASSERT_TRUE(document) << document.error().message();
    editor_ = std::make_unique<LargeEditor>(std::move(*document), false);
}

std::string LargeEditorTest::text() const
{
    auto all = editor_->session().read_all();
    EXPECT_TRUE(all) << (all ? std::string() : error_texts::text(all.error()));
    return all.value_or(std::string());
}

std::string LargeEditorTest::file_text() const
{
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void LargeEditorTest::type(const std::string& text)
{
    auto typed = editor_->replace_text_in_range(std::nullopt, text);
    ASSERT_TRUE(typed) << typed.error();
}

bool LargeEditorTest::key(const std::string& name, bool shift, bool ctrl)
{
    KeyInput input;
    input.key = name;
    input.shift = shift;
    input.ctrl = ctrl;
    return editor_->cursor_input().on_key_down(input);
}

} // namespace scrivlet::large_editor::test
