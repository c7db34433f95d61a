/*
 * Declares the shared base of the large editor's tests. The editor stays null until open succeeds,
 * and a second open in the same test replaces it, so pointers or references taken from the old one
 * are void.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "src/document/large_editor/large_editor.h"

namespace scrivlet::large_editor::test {

// A temporary file opened as an engine document in a LargeEditor.
class LargeEditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void open(const std::string& text);
    std::string text() const;
    std::string file_text() const;
    void type(const std::string& text);
    bool key(const std::string& name, bool shift = false, bool ctrl = false);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::unique_ptr<LargeEditor> editor_;
};

} // namespace scrivlet::large_editor::test
