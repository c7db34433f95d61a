/*
 * Checks the path helpers: reading an extension, recognising Markdown files, choosing a name to
 * display and finding a free name for an image. Only the last needs real files, which it makes in
 * a temporary folder and removes again.
 */
#include "src/util/path_helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace scrivlet;

TEST(PathHelpers, ExtensionFollowsTheLastFullStopOfTheName)
{
    // No extension and an empty one are different results: "/a/Makefile" gives nullopt, "/a/b."
    // gives an empty string. A leading full stop starts a hidden name and not an extension.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/a/README.MD", "md"},
        {"/a/.md", std::nullopt},
        {"/a/archive.tar.gz", "gz"},
        {"/a/Makefile", std::nullopt},
        {"/a/..", std::nullopt},
        {"/a/b.", ""},
        {"/a.d/file", std::nullopt},
        {"/a/doc.md/", "md"},
        {"/", std::nullopt},
        {"/a/x.\xFF", std::nullopt},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(path_extension(path), extension) << path;
}

TEST(PathHelpers, ClassifiesDocumentsByExtension)
{
    EXPECT_TRUE(is_markdown_path("README.MD"));
    EXPECT_TRUE(is_markdown_path("/notes/a.Markdown"));
    EXPECT_TRUE(is_markdown_path("x.mkd"));
    EXPECT_TRUE(is_markdown_path("x.mdown"));
    EXPECT_FALSE(is_markdown_path(".md"));
    EXPECT_FALSE(is_markdown_path("notes.txt"));
    EXPECT_FALSE(is_markdown_path("md"));
}

TEST(PathHelpers, DisplayStringIsTheFileNameOrTheWholePath)
{
    EXPECT_EQ(path_display_string("/home/user/notes.md"), "notes.md");
    EXPECT_EQ(path_display_string("/home/user/"), "user");
    EXPECT_EQ(path_display_string("/"), "/");
    EXPECT_EQ(path_display_string("/home/.."), "/home/..");
    EXPECT_EQ(path_display_string("/tmp/bad\xFFname"), "bad\xEF\xBF\xBDname");
}

TEST(PathHelpers, UniqueImageNameTakesTheFirstFreeName)
{
    // The process id keeps test runs that overlap out of each other's folder.
    const auto dir = fs::temp_directory_path() / ("unique_image_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "image.png") << "x";
    std::ofstream(dir / "image-1.png") << "x";
    // The link points at nothing, so a check that follows links would call image-2.png free. The
    // name must still count as taken.
    fs::create_symlink("missing.png", dir / "image-2.png");

    EXPECT_EQ(unique_image_name(dir, "png"), dir / "image-3.png");
    EXPECT_EQ(unique_image_name(dir, "jpg"), dir / "image.jpg");
    fs::remove_all(dir);
}

} // namespace
