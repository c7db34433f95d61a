#pragma once

#include "src/document/large_view/large_view_model.h"
#include "src/io/large_file/large_file.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace scrivlet::test {

// A folder of files, a shown window that receives the notices, and a
// large-file document over one of the files.
class LargeViewModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path write_file(const std::string& name, std::string_view bytes);
    // "line 0000000" … one per line, about `size` bytes in all.
    std::filesystem::path numbered_file(const std::string& name, std::uint64_t size);

    // Maps `path` into the document; the index builds in the background.
    void install(const std::filesystem::path& path, large_file::DecodeLimits limits = {},
        large_file::MappedFile::Access access = large_file::MappedFile::Access::MapWhenPossible);
    void install_indexed(const std::filesystem::path& path);
    // Waits until the current search has delivered its result.
    bool wait_for_search();
    bool wait_for_notice(const QString& text);
    QStringList notices() const;

    std::filesystem::path root_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<large_view::LargeViewModel> document_;
};

} // namespace scrivlet::test
