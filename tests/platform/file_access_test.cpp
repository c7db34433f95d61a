#include "src/platform/file_identity.h"
#include "src/platform/file_lock.h"
#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <array>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

namespace scrivlet::platform {
namespace {

class FileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("scrivlet-file-access-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    UniqueFd open_file(const std::filesystem::path& path, int flags = O_RDWR | O_CREAT)
    {
        return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    }

    std::filesystem::path folder;
};

TEST_F(FileAccessTest, SecondExclusiveLockWouldBlockUntilTheFirstCloses)
{
    auto first = open_file(folder / "lock");
    auto second = open_file(folder / "lock");
    ASSERT_TRUE(try_lock_exclusive(first.get()));
    auto refused = try_lock_exclusive(second.get());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::operation_would_block);
    first.reset();
    EXPECT_TRUE(try_lock_exclusive(second.get()));
}

TEST_F(FileAccessTest, ReadAtStopsAtTheEndAndWritesLandAtTheirOffset)
{
    auto fd = open_file(folder / "data");
    ASSERT_TRUE(write_all_at(fd.get(), 3, std::string_view("xyz")));
    std::array<char, 10> buffer{};
    auto got = read_at(fd.get(), 2, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 4u);
    EXPECT_EQ(std::string_view(buffer.data(), 4), std::string_view("\0xyz", 4));
}

TEST_F(FileAccessTest, IdentityFollowsTheFileNotThePath)
{
    auto original = open_file(folder / "a");
    auto before = file_status(original.get());
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->is_regular());
    open_file(folder / "b");
    std::filesystem::rename(folder / "b", folder / "a");
    auto after = link_status(folder / "a");
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->same_file_as(*before));
    EXPECT_TRUE(file_status(original.get())->same_file_as(*before));

    std::filesystem::create_symlink(folder / "a", folder / "link");
    EXPECT_TRUE(link_status(folder / "link")->is_symlink());
}

TEST_F(FileAccessTest, TempFileIsRemovedUnlessKept)
{
    std::filesystem::path dropped;
    std::filesystem::path kept;
    {
        auto first = TempFile::create_in(folder);
        auto second = TempFile::create_in(folder);
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(first->path().filename().string().starts_with(".scrivlet-"));
        EXPECT_NE(first->path(), second->path());
        dropped = first->path();
        kept = second->path();
        second->keep();
    }
    EXPECT_FALSE(std::filesystem::exists(dropped));
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(FileAccessTest, AnonymousFileHasNoName)
{
    auto scratch = create_anonymous_file();
    ASSERT_TRUE(scratch);
    ASSERT_TRUE(write_all(scratch->get(), std::string_view("abc")));
    auto status = file_status(scratch->get());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 3u);
}

} // namespace
} // namespace scrivlet::platform
