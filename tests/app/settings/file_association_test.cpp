/*
 * Runs register_file_type_group and desktop_entry_text and checks the text they produce. The
 * fixture points HOME and the XDG variables at a fresh folder before each test, so a registration
 * lands in files that can be read back: a desktop entry under data and a mimeapps.list under
 * config. Tests seed or block those files, register a group by its index and compare what is on
 * disk afterwards; one asks xdg-mime for its answer, and one registers from several threads at
 * once.
 */
#include "src/app/settings/file_association.h"
#include "tests/support/file_bytes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

using scrivlet::test::read_file;

// Makes the parent folders first, since an ofstream does not create them and would fail silently.
void write_file(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A private home with its own data and configuration folders.
class FileAssociationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps apart test programs running side by side, the counter the tests
        // within one. It is static because googletest builds a new fixture object for each test.
        static int counter = 0;
        root_ = fs::temp_directory_path()
            / ("scrivlet-assoc-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root_);
    }

    fs::path desktop_entry() const { return root_ / "data" / "applications" / "scrivlet.desktop"; }
    fs::path mimeapps() const { return root_ / "config" / "mimeapps.list"; }

    fs::path root_;
};

} // namespace

TEST_F(FileAssociationTest, RegistersTheDesktopEntryAndTheChosenGroupsDefault)
{
    // Groups count from zero in the order markdown, plain, html, csv, so 2 makes text/html the
    // default. The entry and the added associations still list all four types.
    ASSERT_TRUE(register_file_type_group(2));

    const std::string entry = read_file(desktop_entry());
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Scrivlet\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=text/markdown;text/plain;text/html;text/csv;\n"), std::string::npos);
    const std::string executable = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(entry.find("Exec=" + executable + " %F\n"), std::string::npos) << entry;

    EXPECT_EQ(read_file(mimeapps()),
        "[Added Associations]\n"
        "text/markdown=scrivlet.desktop;\n"
        "text/plain=scrivlet.desktop;\n"
        "text/html=scrivlet.desktop;\n"
        "text/csv=scrivlet.desktop;\n"
        "\n"
        "[Default Applications]\n"
        "text/html=scrivlet.desktop\n");
}

TEST_F(FileAssociationTest, KeepsTheUsersOtherEntriesAndIsRepeatable)
{
    write_file(mimeapps(),
        "# mine\n"
        "[Default Applications]\n"
        "image/png=viewer.desktop\n"
        "text/markdown=other.desktop\n"
        "\n"
        "[Added Associations]\n"
        "text/plain=notes.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "text/csv=sheet.desktop;\n");
    ASSERT_TRUE(register_file_type_group(0));
    // A new name goes to the front of an existing association, so notes.desktop comes second.
    // Missing types are appended to their section ahead of the blank line, and the default for
    // text/markdown is replaced where it stands.
    const std::string expected = "# mine\n"
                                 "[Default Applications]\n"
                                 "image/png=viewer.desktop\n"
                                 "text/markdown=scrivlet.desktop\n"
                                 "\n"
                                 "[Added Associations]\n"
                                 "text/plain=scrivlet.desktop;notes.desktop;\n"
                                 "text/markdown=scrivlet.desktop;\n"
                                 "text/html=scrivlet.desktop;\n"
                                 "text/csv=scrivlet.desktop;\n"
                                 "\n"
                                 "[Removed Associations]\n"
                                 "text/csv=sheet.desktop;\n";
    EXPECT_EQ(read_file(mimeapps()), expected);
    const std::string entry = read_file(desktop_entry());

    // The second run meets its own output: prepending without a look would give
    // scrivlet.desktop;scrivlet.desktop;notes.desktop; for text/plain.
    ASSERT_TRUE(register_file_type_group(0));
    EXPECT_EQ(read_file(mimeapps()), expected);
    EXPECT_EQ(read_file(desktop_entry()), entry);

    // Another group adds its default and keeps the earlier one.
    ASSERT_TRUE(register_file_type_group(3));
    const std::string after = read_file(mimeapps());
    EXPECT_NE(after.find("text/markdown=scrivlet.desktop\ntext/csv=scrivlet.desktop\n"), std::string::npos) << after;
}

// What the desktop's own tool answers, asked as a session without a
// desktop-specific store would ask it. A rival editor is installed with a
// higher preference, so only a default the tool can use wins over it.
std::string queried_default(const fs::path& root, std::string_view mime_type)
{
    write_file(root / "system" / "applications" / "rival.desktop",
        "[Desktop Entry]\nType=Application\nName=Rival\nExec=/bin/true %F\nInitialPreference=9\n"
        "MimeType=text/markdown;text/plain;text/html;text/csv;\n");
    // env -i drops the surrounding session's variables, which could send xdg-mime to a desktop's
    // own tools; PATH is given back so the script can run. The single quotes allow spaces in root.
    const std::string command = fmt::format("env -i PATH=/usr/bin:/bin HOME='{0}' XDG_DATA_HOME='{0}/data' "
                                            "XDG_CONFIG_HOME='{0}/config' XDG_DATA_DIRS='{0}/system' "
                                            "xdg-mime query default {1}",
        root.string(), mime_type);
    std::string answer;
    // If the pipe cannot be opened, the answer stays empty and the caller's comparison fails.
    // fgets keeps the newline, so the caller expects one.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            answer += buffer;
        ::pclose(pipe);
    }
    return answer;
}

TEST_F(FileAssociationTest, TheDesktopToolFindsTheRegisteredDefault)
{
    ASSERT_EQ(std::system("command -v xdg-mime >/dev/null"), 0) << "xdg-utils is not installed";
    ASSERT_TRUE(register_file_type_group(0));
    EXPECT_EQ(queried_default(root_, "text/markdown"), "scrivlet.desktop\n");
}

TEST_F(FileAssociationTest, RegistrationsAtOnceKeepEveryType)
{
    for (int round = 0; round < 5; ++round) {
        fs::remove(mimeapps());
        std::vector<std::thread> presses;
        // Each thread adds a default of its own to the same file. If two read it before either
        // writes, the later write drops the other's line. The index is captured by value because
        // the loop moves on while the thread runs.
        for (std::size_t group = 0; group < FILE_TYPE_GROUPS.size(); ++group)
            presses.emplace_back([group] { EXPECT_TRUE(register_file_type_group(group)); });
        for (auto& press : presses)
            press.join();
        const std::string list = read_file(mimeapps());
        for (const auto& group : FILE_TYPE_GROUPS)
            EXPECT_NE(list.find(fmt::format("{}=scrivlet.desktop\n", group.mime_type)), std::string::npos) << list;
    }
}

TEST_F(FileAssociationTest, AnUnknownGroupWritesNothing)
{
    const auto result = register_file_type_group(4);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "未知的格式分组");
    EXPECT_FALSE(fs::exists(desktop_entry()));
    EXPECT_FALSE(fs::exists(mimeapps()));
}

TEST_F(FileAssociationTest, FollowsALinkedMimeappsList)
{
    write_file(root_ / "dotfiles" / "mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop\n");
    fs::create_directories(mimeapps().parent_path());
    fs::create_symlink(root_ / "dotfiles" / "mimeapps.list", mimeapps());

    ASSERT_TRUE(register_file_type_group(1));
    // Renaming a new file over the path would turn the link into a plain file and leave the linked
    // list unchanged; these two checks catch both.
    EXPECT_TRUE(fs::is_symlink(mimeapps()));
    EXPECT_NE(read_file(root_ / "dotfiles" / "mimeapps.list").find("text/plain=scrivlet.desktop\n"), std::string::npos);
}

TEST_F(FileAssociationTest, FailuresNameThePathAndKeepTheList)
{
    // A list that cannot be read is never replaced by one without its entries.
    fs::create_directories(mimeapps());
    // A folder at this path cannot be read as a file even by root, whom permission bits would not
    // stop.
    auto result = register_file_type_group(1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "无法读取 " + mimeapps().string() + "：不是可读的普通文件");
    EXPECT_TRUE(fs::is_directory(mimeapps()));

    // A folder where the desktop entry belongs cannot be replaced.
    fs::remove(desktop_entry());
    // The list is still a folder, so both targets are now blocked, and the error reported is the
    // desktop entry's.
    fs::create_directories(desktop_entry());
    result = register_file_type_group(1);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("无法写入 " + desktop_entry().string() + "：")) << result.error();
}

TEST(DesktopEntry, QuotesAnExecutablePathOnlyWhenItNeedsIt)
{
    EXPECT_NE(desktop_entry_text("/usr/bin/scrivlet").find("Exec=/usr/bin/scrivlet %F\n"), std::string::npos);
    EXPECT_NE(desktop_entry_text("/opt/100%/scrivlet").find("Exec=/opt/100%%/scrivlet %F\n"), std::string::npos);

    // Take the quote mark before x: Exec quoting turns it into \" and the string escape turns that
    // into \\", which the C++ literal below has to spell \\\\\".
    const std::string entry = desktop_entry_text("/opt/my apps/50% \"x\"/scrivlet");
    // Exec quoting first ("\"" and "%%"), then the string escape doubles
    // the backslashes.
    EXPECT_NE(entry.find("Exec=\"/opt/my apps/50%% \\\\\"x\\\\\"/scrivlet\" %F\n"), std::string::npos) << entry;
}
