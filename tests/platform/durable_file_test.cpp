#include "src/platform/durable_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace scrivlet::platform;

namespace {

class DurableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("scrivlet-durable-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST_F(DurableFileTest, RenameReplaceOverwritesTarget)
{
    write(dir_ / "a", "new");
    write(dir_ / "b", "old");
    ASSERT_TRUE(rename_replace(dir_ / "a", dir_ / "b"));
    EXPECT_EQ(read(dir_ / "b"), "new");
    EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(DurableFileTest, RenameNoReplaceRefusesExistingTarget)
{
    write(dir_ / "a", "new");
    write(dir_ / "b", "old");
    EXPECT_FALSE(rename_no_replace(dir_ / "a", dir_ / "b"));
    EXPECT_EQ(read(dir_ / "b"), "old");
    EXPECT_TRUE(fs::exists(dir_ / "a"));

    ASSERT_TRUE(rename_no_replace(dir_ / "a", dir_ / "c"));
    EXPECT_EQ(read(dir_ / "c"), "new");
}

TEST_F(DurableFileTest, FlushDirectoryReportsMissingFolder)
{
    const auto result = flush_directory(dir_ / "missing");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("open folder"), std::string::npos);
}

} // namespace
