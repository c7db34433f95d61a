/*
 * Checks how parse_launch_arguments turns arguments and an optional profile folder into a request,
 * against real files, folders and links made anew for each test. An ordinary request lists the
 * paths to open and, apart from them, a message for each entry refused. With --engine-preview in
 * front the request names a single file instead, and an unmet condition gives an error in place of
 * a request.
 */
#include "src/main/launch_request.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

class LaunchArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        root_ = fs::path(::testing::TempDir()) / ("launch-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "folder");
        std::ofstream(root_ / "doc.md") << "x";
        fs::create_symlink(root_ / "doc.md", root_ / "link.md");
        fs::create_symlink(root_ / "folder", root_ / "link-folder");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string at(const char* name) const { return (root_ / name).string(); }

    fs::path root_;
};

} // namespace

TEST_F(LaunchArgumentsTest, KeepsExistingPathsInOrderAndDropsTheRest)
{
    // The flag stands last here and the profile is unset, yet the request is an ordinary one and
    // not an error.
    const std::vector<std::string> arguments = {
        at("doc.md"), "--verbose", at("missing.md"), at("folder"), "", at("link.md"), "--engine-preview"};
    const auto request = parse_launch_arguments(arguments, std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->paths, (std::vector<fs::path>{at("doc.md"), at("folder"), at("link.md")}));
    EXPECT_FALSE(request->engine_editor_file);
}

TEST_F(LaunchArgumentsTest, RelativePathsAreMadeAbsoluteAndSingleHyphensAreNoOptions)
{
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the first ASSERT,
    // which would leave the test at once when it fails.
    fs::current_path(root_);
    std::ofstream("-notes.md") << "x";
    const std::vector<std::string> arguments = {"-notes.md", "./doc.md", "--engine-preview", "folder/"};
    const auto request = parse_launch_arguments(arguments, "/profiles/a");
    const auto experiment = parse_launch_arguments(std::vector<std::string>{"--engine-preview", "doc.md"}, "/p");
    fs::current_path(previous);
    ASSERT_TRUE(request);
    // The paths are joined to the working folder but not normalized: "./" and the trailing slash
    // remain, and path comparison tells them apart.
    EXPECT_EQ(request->paths, (std::vector<fs::path>{root_ / "-notes.md", root_ / "./doc.md", root_ / "folder/"}));
    ASSERT_TRUE(experiment);
    EXPECT_EQ(experiment->engine_editor_file, root_ / "doc.md");
}

TEST_F(LaunchArgumentsTest, EntriesThatAreNeitherFileNorFolderAreRefusedWithTheReason)
{
    // Opening a pipe that has no writer blocks, so a parser that opened entries to examine them
    // could hang here.
    ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
    const std::vector<std::string> arguments = {
        at("pipe"), at("doc.md"), "/proc/self/status", "/dev/null", at("missing.md")};
    const auto request = parse_launch_arguments(arguments, std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->paths, (std::vector<fs::path>{at("doc.md")}));
    // The missing file is dropped without a message. /proc/self/status has a message of its own,
    // since its file type is that of a regular file.
    EXPECT_EQ(request->refused,
        (std::vector<std::string>{
            "无法打开 " + at("pipe") + "：不是普通文件或文件夹",
            "无法打开 /proc/self/status：这是系统生成的伪文件，不能作为文档打开",
            "无法打开 /dev/null：不是普通文件或文件夹",
        }));
}

TEST_F(LaunchArgumentsTest, ExperimentModeNeedsOneRegularFileAndAnAbsoluteProfile)
{
    const auto accepted = parse_launch_arguments(std::vector<std::string>{"--engine-preview", at("link.md")}, "/p");
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->paths.empty());
    // The link is accepted for the regular file behind it, but the request keeps the link's own
    // path.
    EXPECT_EQ(accepted->engine_editor_file, fs::path(at("link.md")));

    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string_view> profile;
    };
    // Each row breaks one condition. "C:\\profiles" is a relative path on this platform, and a
    // link to a folder counts as a folder.
    const Case refused[] = {
        {{"--engine-preview"}, "/p"},
        {{"--engine-preview", at("doc.md"), at("doc.md")}, "/p"},
        {{"--engine-preview", at("doc.md")}, std::nullopt},
        {{"--engine-preview", at("doc.md")}, ""},
        {{"--engine-preview", at("doc.md")}, "profiles/a"},
        {{"--engine-preview", at("doc.md")}, "C:\\profiles"},
        {{"--engine-preview", at("folder")}, "/p"},
        {{"--engine-preview", at("link-folder")}, "/p"},
        {{"--engine-preview", at("missing.md")}, "/p"},
    };
    for (const auto& c : refused) {
        const auto request = parse_launch_arguments(c.arguments, c.profile);
        ASSERT_FALSE(request) << c.arguments.size() << " " << c.profile.value_or("(unset)");
        EXPECT_EQ(request.error(), experiment_mode_message);
    }
}
