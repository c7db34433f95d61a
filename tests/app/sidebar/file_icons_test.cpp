/*
 * Checks which icon and colour a file name gets in the sidebar, and how the app's icon assets are
 * loaded and listed by path. The choice of icon is a pure function of the name. Loading
 * distinguishes three outcomes: data, success without data, and an error that carries the path.
 * Listing matches by prefix.
 */
#include "src/app/sidebar/app_assets.h"
#include "src/app/sidebar/file_icons.h"

#include <gtest/gtest.h>

#include <string>

namespace scrivlet::sidebar {
namespace {

TEST(FileIconsTest, ChoosesByTheLastExtensionInAsciiLowerCase)
{
    const struct {
        const char* name;
        const char* icon;
        // No value means that the icon has no colour of its own. It is compared along with the
        // icon because the two vary separately: app.tsx and app.jsx share js.svg but differ in
        // colour.
        std::optional<std::uint32_t> rgb;
    } cases[] = {
        {"README.md", "markdown.svg", 0x519aba},
        {"notes.MD", "markdown.svg", 0x519aba},
        {"a.markdown", "markdown.svg", 0x519aba},
        {"build.rs", "rust.svg", 0xe06c55},
        {"app.tsx", "js.svg", 0x0184bc},
        {"app.jsx", "js.svg", 0xe5c07b},
        {"settings.toml", "cog.svg", std::nullopt},
        {"app.properties", "cog.svg", std::nullopt},
        {"server.log", "lines.svg", std::nullopt},
        {"config.yml", "lines.svg", 0xc678dd},
        {"/home/u/pics/logo.PNG", "palette.svg", 0xd19a66},
        {"data.csv", "table.svg", 0x50a14f},
        {".gitignore", "file.svg", std::nullopt},
        {"Makefile", "file.svg", std::nullopt},
        {"LICENSE", "file.svg", std::nullopt},
        {"archive.tar.gz", "file.svg", std::nullopt},
        {"ends.", "file.svg", std::nullopt},
        {"", "file.svg", std::nullopt},
        {"..", "file.svg", std::nullopt},
        {"x.\xC3\x84", "file.svg", std::nullopt},
    };
    // Only what follows the last dot counts, so archive.tar.gz is looked up as "gz" and falls back
    // to file.svg. A leading dot alone, as in .gitignore, starts no extension, and the path before
    // the name is ignored.
    for (const auto& c : cases) {
        const FileIconChoice choice = file_icon_choice(c.name);
        EXPECT_STREQ(choice.icon_file, c.icon) << c.name;
        EXPECT_EQ(choice.rgb, c.rgb) << c.name;
    }
}

TEST(AppAssetsTest, LoadsOwnIconsByForwardSlashesAndKitIconsEitherWay)
{
    auto svg = AppAssets::load(QStringLiteral("file-icons/table.svg"));
    // Two checks are needed: the outer result says whether the lookup failed, the inner one
    // whether it holds any data.
    ASSERT_TRUE(svg && *svg);
    EXPECT_TRUE((*svg)->startsWith("<svg"));
    EXPECT_TRUE(AppAssets::load(QStringLiteral("icons/trash.svg")).value().has_value());
    EXPECT_TRUE(AppAssets::load(QStringLiteral("icons\\chevron-right.svg")).value().has_value());
    // An empty path is not an error, but there is no data behind it either.
    EXPECT_FALSE(AppAssets::load(QString()).value().has_value());

    // A backslash is accepted for the kit's icons only, so file-icons\file.svg fails, and ".." is
    // not resolved. The error must repeat the path exactly as it was asked for.
    for (const char* missing : {"file-icons/csv.svg", "file-icons\\file.svg", "icons/../icons.qrc"}) {
        const auto result = AppAssets::load(QString::fromUtf8(missing));
        ASSERT_FALSE(result) << missing;
        EXPECT_EQ(
            result.error(), QStringLiteral("could not find asset at path \"%1\"").arg(QString::fromUtf8(missing)));
    }
}

TEST(AppAssetsTest, ListsSortedPathsOnce)
{
    const auto file_icons = AppAssets::list(QStringLiteral("file-icons/"));
    ASSERT_EQ(file_icons.size(), 15U);
    EXPECT_EQ(file_icons.front(), QStringLiteral("file-icons/braces.svg"));
    EXPECT_TRUE(std::is_sorted(file_icons.begin(), file_icons.end()));
    // The prefix need not end at a folder: "icons/copy" finds icons/copy.svg.
    EXPECT_EQ(AppAssets::list(QStringLiteral("icons/copy")), std::vector<QString>{QStringLiteral("icons/copy.svg")});
    // Shared with the chrome's own table, still listed once.
    EXPECT_EQ(AppAssets::list(QStringLiteral("icons/ellipsis")).size(), 1U);
    // The empty prefix matches everything, so both sets are listed together, at least 38 paths.
    EXPECT_GE(AppAssets::list(QString()).size(), 15U + 23U);
}

} // namespace
} // namespace scrivlet::sidebar
