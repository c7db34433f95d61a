/*
 * Runs the create, rename and delete operations of the sidebar tree against the real file system,
 * in a temp folder that the fixture makes anew for each test. An operation hands back either a
 * value or an error text, so a test asserts which of the two it got before it reads it. After that
 * it looks at the disk, because a refused operation must also leave the existing files and links
 * as they were.
 */
#include "src/app/sidebar/tree_file_ops.h"

#include "tests/app/sidebar/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace scrivlet::sidebar {
namespace {

using test::TempFolder;

// Members are built in declaration order, so folder_ has to stay above root_, which is read from
// it. Both are protected because the test bodies are subclasses of this fixture.
class TreeFileOpsTest : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the path is returned. A name such as keep/precious.txt works only if its
        // folder exists already.
        std::ofstream(root_ / name) << text;
        return root_ / name;
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempFolder folder_{"scrivlet-ops-"};
    const fs::path root_ = folder_.path();
};

TEST_F(TreeFileOpsTest, CreatesAnEmptyFileOrOneFolderUnderTheTrimmedName)
{
    // U+3000 is the full-width space typed with Chinese input methods, so trimming has to go
    // beyond ASCII blanks.
    const auto file = create_tree_entry(root_, "  笔记.md \u3000", TreeCreateKind::File);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(*file, root_ / "笔记.md");
    EXPECT_EQ(fs::file_size(*file), 0U);
    const auto folder = create_tree_entry(root_, "新建文件夹", TreeCreateKind::Folder);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(TreeFileOpsTest, CreateRefusesBadNamesAndExistingEntries)
{
    write("taken.md", "keep");
    // The link's target is absent, so a check that follows links would take the name dangling for
    // free.
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    // The name with a NUL is built with an explicit length of 3; from the bare literal it would
    // end at the NUL and become the valid name a. The names . and .. count as entries that exist
    // already, not as malformed names.
    const struct {
        std::string name;
        TreeCreateKind kind;
        std::string error;
    } cases[] = {
        {"", TreeCreateKind::File, "名称不能为空或包含路径分隔符"},
        {"   ", TreeCreateKind::File, "名称不能为空或包含路径分隔符"},
        {"a/b", TreeCreateKind::File, "名称不能为空或包含路径分隔符"},
        {"a\\b", TreeCreateKind::Folder, "名称不能为空或包含路径分隔符"},
        {std::string("a\0b", 3), TreeCreateKind::File, "名称不能为空或包含路径分隔符"},
        {"taken.md", TreeCreateKind::File, "同名条目已存在"},
        {"taken.md", TreeCreateKind::Folder, "同名条目已存在"},
        {".", TreeCreateKind::Folder, "同名条目已存在"},
        {"..", TreeCreateKind::File, "同名条目已存在"},
        // A dangling link is never followed to create its target.
        {"dangling", TreeCreateKind::File, "同名条目已存在"},
    };
    for (const auto& c : cases) {
        const auto result = create_tree_entry(root_, c.name, c.kind);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_EQ(read(root_ / "taken.md"), "keep");
    // Opening the dangling link for writing would have created this file.
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST_F(TreeFileOpsTest, CreateReportsTheSystemTextWhenTheFolderIsMissing)
{
    const auto result = create_tree_entry(root_ / "missing", "a.md", TreeCreateKind::File);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "文件或文件夹不存在");
}

TEST_F(TreeFileOpsTest, RenameKeepsTheEntryInItsFolder)
{
    const fs::path old_path = write("old.md", "text");
    const auto renamed = rename_tree_entry(old_path, " new.md ");
    ASSERT_TRUE(renamed) << renamed.error();
    // The first star opens the result and the second the optional path inside it, which is empty
    // when nothing had to be renamed.
    EXPECT_EQ(**renamed, root_ / "new.md");
    EXPECT_EQ(read(root_ / "new.md"), "text");
    EXPECT_FALSE(fs::exists(old_path));

    fs::create_directories(root_ / "dir" / "inner");
    const auto folder = rename_tree_entry(root_ / "dir", "renamed");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs::is_directory(root_ / "renamed" / "inner"));
}

TEST_F(TreeFileOpsTest, RenameToTheSameNameDoesNothing)
{
    const fs::path path = write("same.md", "x");
    const auto renamed = rename_tree_entry(path, "same.md");
    ASSERT_TRUE(renamed);
    // Success with an empty path inside: the caller can tell an unchanged name from both a failure
    // and a real move.
    EXPECT_FALSE(*renamed);
}

TEST_F(TreeFileOpsTest, RenameNeverReplaces)
{
    const fs::path path = write("a.md", "a");
    write("b.md", "b");
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"", "文件名不能为空或包含路径分隔符"},
        {"x/y", "文件名不能为空或包含路径分隔符"},
        {"x\\y", "文件名不能为空或包含路径分隔符"},
        {std::string("x\0y", 3), "文件名不能为空或包含路径分隔符"},
        {"b.md", "同名文件已存在"},
        {"dangling", "同名文件已存在"},
    };
    for (const auto& c : cases) {
        const auto result = rename_tree_entry(path, c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
    // A POSIX rename replaces an existing target without asking, so the contents of both files are
    // compared and not just their presence.
    EXPECT_EQ(read(root_ / "a.md"), "a");
    EXPECT_EQ(read(root_ / "b.md"), "b");
    // Tests the link itself, since exists() follows it and would report false even with the link
    // in place.
    EXPECT_TRUE(fs::is_symlink(root_ / "dangling"));
}

TEST_F(TreeFileOpsTest, RenameOfAMissingEntryReportsTheSystemText)
{
    const auto result = rename_tree_entry(root_ / "gone.md", "new.md");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "文件或文件夹不存在");
}

TEST_F(TreeFileOpsTest, DeleteRemovesFilesAndFoldersButNotWhatLinksPointTo)
{
    fs::create_directories(root_ / "keep");
    write("keep/precious.txt", "p");
    fs::create_directories(root_ / "doomed" / "sub");
    write("doomed/sub/a.txt", "a");
    // Places a link to keep inside the doomed tree: a recursive delete that followed it would take
    // precious.txt along.
    fs::create_directory_symlink(root_ / "keep", root_ / "doomed" / "link");
    ASSERT_TRUE(delete_tree_entry(root_ / "doomed", true));
    EXPECT_FALSE(fs::exists(root_ / "doomed"));
    EXPECT_EQ(read(root_ / "keep" / "precious.txt"), "p");

    fs::create_directory_symlink(root_ / "keep", root_ / "folder-link");
    EXPECT_FALSE(is_real_folder(root_ / "folder-link"));
    // A link to a folder does not count as a real folder, so it is deleted with false, as a single
    // entry, and its target stays.
    ASSERT_TRUE(delete_tree_entry(root_ / "folder-link", false));
    EXPECT_TRUE(fs::exists(root_ / "keep" / "precious.txt"));

    const auto missing = delete_tree_entry(root_ / "gone.md", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "文件或文件夹不存在");
}

} // namespace
} // namespace scrivlet::sidebar
