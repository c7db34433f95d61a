#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/storage/engine_document.h"
#include "engine/tree/tree_node.h"
#include "tests/support/file_bytes.h"

namespace scrivlet::engine::testing {

// A private folder removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
using scrivlet::test::read_file;

// Shifts a file's modification time by `seconds`, keeping its content.
void touch_later(const std::filesystem::path& path, int seconds = 5);

std::string document_text(const EngineDocument& document);

// Levels, child counts and lengths of every node below `root`.
::testing::AssertionResult tree_is_balanced(const NodePtr& root);

EngineDocument open_document(const std::filesystem::path& path);

} // namespace scrivlet::engine::testing

namespace scrivlet::engine::testing {

// Writes a checkpoint of `document` to `path` as the recovery writer would.
void write_checkpoint_file(const EngineDocument& document, const std::filesystem::path& path);

// Opens the document at `document_path` afresh and replays the checkpoint at `checkpoint`.
tl::expected<std::string, EngineError> replayed_text(
    const std::filesystem::path& document_path, const std::filesystem::path& checkpoint);

} // namespace scrivlet::engine::testing
