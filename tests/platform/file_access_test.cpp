/*
 * Tries the file helpers on real files: locks between two opens, reads and writes at an offset,
 * telling files apart by identity, and temporary files that get a name only once published. The
 * tests work in a folder named after the process, which is removed afterwards. The temporary file
 * tests run once for each way of naming, because both must leave the same names in the folder.
 */
#include "src/platform/file_identity.h"
#include "src/platform/file_lock.h"
#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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

    // The mode matters only when the call creates the file, and close-on-exec is added to whatever
    // flags are passed. A failed open is not reported here: the result then holds -1, and the next
    // call on it has to fail.
    UniqueFd open_file(const std::filesystem::path& path, int flags = O_RDWR | O_CREAT)
    {
        return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    }

    std::filesystem::path folder;
};

TEST_F(FileAccessTest, SecondExclusiveLockWouldBlockUntilTheFirstCloses)
{
    // Two separate opens are needed, as the lock has to conflict between them within one process.
    // Record locks owned by the process would let the second one through.
    auto first = open_file(folder / "lock");
    auto second = open_file(folder / "lock");
    ASSERT_TRUE(try_lock_exclusive(first.get()));
    auto refused = try_lock_exclusive(second.get());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::operation_would_block);
    // Closing the descriptor is all that releases the lock; there is no unlock call.
    first.reset();
    EXPECT_TRUE(try_lock_exclusive(second.get()));
}

TEST_F(FileAccessTest, ReadAtStopsAtTheEndAndWritesLandAtTheirOffset)
{
    auto fd = open_file(folder / "data");
    // Writing at 3 in an empty file leaves a gap of zero bytes at 0 to 2 and a size of 6. Reading
    // ten bytes from 2 therefore gives four: one zero, then "xyz".
    ASSERT_TRUE(write_all_at(fd.get(), 3, std::string_view("xyz")));
    std::array<char, 10> buffer{};
    auto got = read_at(fd.get(), 2, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 4u);
    // The length is passed because the literal starts with a zero byte, where a plain string view
    // would end at once.
    EXPECT_EQ(std::string_view(buffer.data(), 4), std::string_view("\0xyz", 4));
}

TEST_F(FileAccessTest, IdentityFollowsTheFileNotThePath)
{
    auto original = open_file(folder / "a");
    auto before = file_status(original.get());
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->is_regular());
    // Only creates the file; the returned descriptor closes at the end of the statement.
    open_file(folder / "b");
    // The old file loses its name but lives on through the open descriptor, so its identity can
    // still be compared.
    std::filesystem::rename(folder / "b", folder / "a");
    auto after = link_status(folder / "a");
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->same_file_as(*before));
    EXPECT_TRUE(file_status(original.get())->same_file_as(*before));

    std::filesystem::create_symlink(folder / "a", folder / "link");
    // Looks at the link itself and does not follow it to a.
    EXPECT_TRUE(link_status(folder / "link")->is_symlink());
}

// Sorted, because a directory is listed in no fixed order and the tests compare whole lists.
std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileAccessTest, TempFileLeavesNothingUnlessPublished)
{
    for (const auto naming : {TempFile::Naming::UnnamedWherePossible, TempFile::Naming::Named}) {
        SCOPED_TRACE(naming == TempFile::Naming::Named ? "named" : "unnamed");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        {
            // Both objects end with this block, so the folder is examined after the unpublished
            // one has had to clean up in its destructor.
            auto dropped = TempFile::create_in(folder, 0600, naming);
            auto published = TempFile::create_in(folder, 0640, naming);
            ASSERT_TRUE(dropped && published);
            // On the unnamed pass this expects no name, so the temp folder must be on a file
            // system that can hold such files.
            EXPECT_EQ(dropped->named(), naming == TempFile::Naming::Named);
            // Only a named temporary shows up in the listing before it is published; otherwise
            // there might be no first entry to look at.
            if (naming == TempFile::Naming::Named) {
                EXPECT_TRUE(names_in(folder)[0].starts_with(".scrivlet-"));
            }
            ASSERT_TRUE(write_all(published->fd(), std::string_view("new")));
            ASSERT_TRUE(published->publish(folder / "target"));
            EXPECT_TRUE(published->published());
        }
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"target"});
        std::ifstream in(folder / "target");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
        // The 0640 asked for at creation has to survive publishing: read and write for the owner,
        // read for the group, nothing for others.
        EXPECT_EQ(std::filesystem::status(folder / "target").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                | std::filesystem::perms::group_read);
    }
}

TEST_F(FileAccessTest, PublishingWithoutReplacingRefusesAnExistingTarget)
{
    for (const auto naming : {TempFile::Naming::UnnamedWherePossible, TempFile::Naming::Named}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "taken") << "old";
        auto refused = TempFile::create_in(folder, 0600, naming);
        ASSERT_TRUE(refused);
        ASSERT_TRUE(write_all(refused->fd(), std::string_view("new")));
        const auto result = refused->publish(folder / "taken", TempFile::Placement::NoReplace);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), std::errc::file_exists);
        EXPECT_FALSE(refused->published());
        // Checked while the refused object is still alive, so its temporary name must be gone as
        // soon as publish fails.
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"taken"}) << "nothing of the refused file remains";

        auto fresh = TempFile::create_in(folder, 0600, naming);
        // Nothing is written first, so an empty file can be published too.
        ASSERT_TRUE(fresh && fresh->publish(folder / "fresh", TempFile::Placement::NoReplace));
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"fresh", "taken"}));
    }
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
