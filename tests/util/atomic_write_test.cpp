/*
 * Runs atomic_write against real files in a temporary folder and checks the target's bytes and
 * mode and what else lies in the folder afterwards. A write should leave either the old or the new
 * content, with no temporary beside it, even when a step fails or the process is killed. Failures
 * are injected, and steps recorded, through the platform's durable steps, since a finished file
 * does not show whether it was flushed.
 */
#include "src/platform/durable_steps.h"
#include "src/util/atomic_write.h"
#include "tests/support/durable_publication.h"
#include "tests/support/kill_at_random.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using scrivlet::atomic_write;
using scrivlet::FileAccess;

// The folder's name holds the pid and the test's name, so tests running side by side do not meet.
class AtomicWrite : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path()
            / ("atomic_write_" + std::to_string(::getpid()) + "_"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Gives access back first, in case a test left the folder closed. The error codes keep
        // cleanup from throwing.
        fs::permissions(dir_, fs::perms::all, ignored);
        fs::remove_all(dir_, ignored);
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static mode_t mode_of(const fs::path& path)
    {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Keeps the permission, set-id and sticky bits and drops the file type.
        return info.st_mode & 07777;
    }
    // Names in the folder other than `keep`: a leftover temporary shows here.
    std::vector<std::string> others(const std::string& keep) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != keep)
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

TEST_F(AtomicWrite, CreatesAndReplacesWithoutLeavingTemporaries)
{
    const auto target = dir_ / "doc.md";
    ASSERT_TRUE(atomic_write(target, "first"));
    EXPECT_EQ(read(target), "first");

    const std::string large(100'000, 'x');
    ASSERT_TRUE(atomic_write(target, large));
    EXPECT_EQ(read(target), large);

    // Going from 100,000 bytes to none shows that an empty text is written too and nothing of the
    // old one remains.
    ASSERT_TRUE(atomic_write(target, ""));
    EXPECT_EQ(read(target), "");
    EXPECT_TRUE(others("doc.md").empty());
}

TEST_F(AtomicWrite, CreatesMissingFolders)
{
    const auto target = dir_ / "a" / "b" / "settings.json";
    ASSERT_TRUE(atomic_write(target, "{}"));
    EXPECT_EQ(read(target), "{}");
}

TEST_F(AtomicWrite, FailsWhenTheFolderCannotBeCreated)
{
    // A regular file stands where a folder is needed, so creating the folder fails with a system
    // error.
    write(dir_ / "file", "x");
    const auto result = atomic_write(dir_ / "file" / "child.md", "data");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, scrivlet::WriteError::Kind::System);
    EXPECT_NE(result.error().error_number, 0);
}

TEST_F(AtomicWrite, RefusesTargetsThatAreNotWritableRegularFiles)
{
    // Moving a file over this one would succeed, as a rename needs write access to the folder
    // only; the refusal has to come from a check of the target.
    const auto read_only = dir_ / "read_only.md";
    write(read_only, "old");
    ::chmod(read_only.c_str(), 0444);

    const auto folder = dir_ / "folder";
    fs::create_directory(folder);

    // A rename would replace the link itself and leave real.md unchanged, so links are refused,
    // the dangling one included.
    const auto link = dir_ / "link.md";
    write(dir_ / "real.md", "real");
    fs::create_symlink("real.md", link);

    const auto dangling = dir_ / "dangling.md";
    fs::create_symlink("missing.md", dangling);

    for (const auto& target : {read_only, folder, link, dangling}) {
        const auto result = atomic_write(target, "new");
        ASSERT_FALSE(result) << target;
        EXPECT_EQ(result.error().kind, scrivlet::WriteError::Kind::NotWritable) << target;
    }
    EXPECT_EQ(read(read_only), "old");
    EXPECT_EQ(read(dir_ / "real.md"), "real");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(dir_ / "missing.md"));
    // The five are read_only.md, folder, real.md, link.md and dangling.md; the empty name excludes
    // none.
    EXPECT_EQ(others("").size(), 5u); // nothing but the fixtures
}

TEST_F(AtomicWrite, KeepsTheModeOfTheReplacedFile)
{
    // The replacement is a new file with a mode of its own, so the old mode has to be carried
    // over.
    const auto target = dir_ / "script.sh";
    write(target, "old");
    ::chmod(target.c_str(), 0750);
    ASSERT_TRUE(atomic_write(target, "new"));
    EXPECT_EQ(mode_of(target), 0750u);

    const auto hidden = dir_ / ".hidden.md";
    write(hidden, "old");
    ::chmod(hidden.c_str(), 0600);
    ASSERT_TRUE(atomic_write(hidden, "new"));
    EXPECT_EQ(mode_of(hidden), 0600u);
    EXPECT_EQ(read(hidden), "new");
}

// A write is done only once its bytes and its name are on the disk: a
// failed flush or move is reported, and before the move the old file stays.
TEST_F(AtomicWrite, EachFailingStepIsReportedAndLeavesNoTemporary)
{
    using scrivlet::platform::DurableStep;
    const struct {
        DurableStep step;
        // What the target holds after the failure. The folder is flushed after the move, so a
        // failure there is reported although the new bytes are already in place.
        std::string_view left;
    } cases[] = {
        {DurableStep::FileFlush, "old bytes"},
        {DurableStep::Move, "old bytes"},
        {DurableStep::FolderFlush, "new bytes"},
    };
    for (const auto& [step, left] : cases) {
        SCOPED_TRACE(static_cast<int>(step));
        const auto target = dir_ / "doc.md";
        // Resets the target, which the last case leaves with the new bytes.
        write(target, "old bytes");
        const scrivlet::platform::FailingStep failing(step, EIO);
        const auto result = atomic_write(target, "new bytes");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), scrivlet::WriteError::system(EIO));
        EXPECT_EQ(read(target), left);
        EXPECT_TRUE(others("doc.md").empty());
    }
}

TEST_F(AtomicWrite, WritesIntoTheCurrentFolderForABareName)
{
    // A bare name has an empty parent path. The current folder belongs to the whole process, so it
    // is put back before an assertion can leave the test.
    const auto previous = fs::current_path();
    fs::current_path(dir_);
    const auto result = atomic_write("bare.md", "bare");
    fs::current_path(previous);
    ASSERT_TRUE(result);
    EXPECT_EQ(read(dir_ / "bare.md"), "bare");
}

} // namespace

namespace {

// Adds nothing to the fixture; its own suite name lets a test filter pick out the kill test.
class AtomicWriteKilled : public AtomicWrite {};

TEST_F(AtomicWriteKilled, LeavesTheOldOrTheNewFileAndNoTemporary)
{
    const auto target = dir_ / "doc.md";
    // 65,536 bytes of one letter against 524,288 of another: a cut-off or mixed file equals
    // neither.
    const std::string old_bytes(64 << 10, 'o');
    const std::string new_bytes(512 << 10, 'n');
    scrivlet::testing::expect_kill_leaves_old_or_new(
        target, old_bytes, new_bytes, [&] { return atomic_write(target, new_bytes).has_value(); });
}

TEST_F(AtomicWrite, PrivateFilesAndTheirFolderAreTheOwnersOnly)
{
    // The mask keeps the nine permission bits and ignores set-id and sticky.
    const auto perms = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    const fs::perms owner_rw = fs::perms::owner_read | fs::perms::owner_write;

    // A new folder, and a file that replaces one others could read.
    const auto fresh = dir_ / "new" / "backups" / "a.md";
    ASSERT_TRUE(atomic_write(fresh, "a", FileAccess::Private));
    EXPECT_EQ(perms(fresh), owner_rw);
    EXPECT_EQ(perms(fresh.parent_path()), fs::perms::owner_all);

    const auto old = dir_ / "old" / "b.md";
    fs::create_directories(old.parent_path());
    // Sets 0755 on the folder and 0644 on the file explicitly, so the starting point does not
    // depend on the umask.
    fs::permissions(old.parent_path(),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    write(old, "old");
    fs::permissions(old, owner_rw | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(atomic_write(old, "b", FileAccess::Private));
    EXPECT_EQ(read(old), "b");
    EXPECT_EQ(perms(old), owner_rw);
    // The folder existed before the write and is still narrowed, from 0755 to 0700.
    EXPECT_EQ(perms(old.parent_path()), fs::perms::owner_all);
}

} // namespace

TEST_F(AtomicWrite, EveryWriteIsFlushedMovedAndItsFolderFlushed)
{
    write(dir_ / "old", "old");
    // Covers replacing a file, creating one, and creating a private one.
    for (const auto& [name, access] : {std::pair{"old", FileAccess::Shared}, std::pair{"new", FileAccess::Shared},
             std::pair{"private", FileAccess::Private}}) {
        SCOPED_TRACE(name);
        // A new recorder for each pass, made before the write, holds the steps of that write
        // alone.
        const scrivlet::platform::StepRecorder recorder;
        ASSERT_TRUE(atomic_write(dir_ / name, "text", access));
        EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), dir_ / name));
    }
}
