/*
 * Checks how the config, cache and backup folders follow from environment variables. An absolute
 * SCRIVLET_PROFILE_DIR decides both config and cache; otherwise each comes from its XDG variable
 * if that is absolute, or else from HOME. The fixture gives each test a known environment, the
 * tests change variables through it, and its destructor puts the old values back. Variables must
 * be set before the call under test, since the folders are worked out at that moment.
 */
#include "src/util/profile_dirs.h"

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

// Sets or clears environment variables for one test and restores them after.
class ScopedEnvironment {
public:
    // GoogleTest builds a new fixture for each test, so this runs after every one of them, also
    // when an assertion has ended the test early.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

    void set(const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first change of a variable saves its value. Tests set SCRIVLET_PROFILE_DIR
        // again after SetUp, and saving then would restore a test value instead of the original.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            // The text is copied because a later setenv can invalidate the pointer that getenv
            // returned.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    // A nullopt means the variable was unset before, which is restored by unsetting it and not by
    // an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

class ProfileDirsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("SCRIVLET_PROFILE_DIR", std::nullopt);
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("XDG_CACHE_HOME", std::nullopt);
        env.set("HOME", "/home/u");
    }

    ScopedEnvironment env;
};

} // namespace

TEST_F(ProfileDirsTest, AbsoluteProfileDirectoryWins)
{
    env.set("XDG_CONFIG_HOME", "/xdg/config");
    for (const char* value : {"/profiles/a", "/profiles/a/"}) {
        env.set("SCRIVLET_PROFILE_DIR", value);
        EXPECT_EQ(config_dir(), fs::path("/profiles/a/config")) << value;
        EXPECT_EQ(cache_dir(), fs::path("/profiles/a/cache")) << value;
    }
}

TEST_F(ProfileDirsTest, UnusableProfileDirectoryIsIgnoredSilently)
{
    // None of these is an absolute path on POSIX: backslashes and drive letters are ordinary
    // characters there, and "~" is expanded by a shell, not by the path functions.
    for (const char* value : {"profiles/a", "", "C:profiles", "C:\\profiles\\a", "\\profiles\\a", "~/profiles"}) {
        env.set("SCRIVLET_PROFILE_DIR", value);
        EXPECT_FALSE(profile_override_dir("config")) << value;
        EXPECT_EQ(config_dir(), fs::path("/home/u/.config/glyph-desk")) << value;
        EXPECT_EQ(cache_dir(), fs::path("/home/u/.cache/glyph-desk")) << value;
    }
}

TEST_F(ProfileDirsTest, BaseDirectoriesComeFromTheEnvironmentWhenAbsolute)
{
    env.set("XDG_CONFIG_HOME", "/xdg/config");
    // Each base directory is judged by itself, so a relative cache path falls back to HOME while
    // the config path is still used.
    env.set("XDG_CACHE_HOME", "relative/cache");
    const auto dirs = resolve_project_dirs();
    ASSERT_TRUE(dirs);
    EXPECT_EQ(dirs->config_dir, fs::path("/xdg/config/glyph-desk"));
    EXPECT_EQ(dirs->cache_dir, fs::path("/home/u/.cache/glyph-desk"));
}

TEST_F(ProfileDirsTest, EveryCallReadsTheEnvironmentAfresh)
{
    env.set("SCRIVLET_PROFILE_DIR", "/p/one");
    const fs::path first = config_dir();
    env.set("SCRIVLET_PROFILE_DIR", "/p/two");
    EXPECT_EQ(first, fs::path("/p/one/config"));
    EXPECT_EQ(config_dir(), fs::path("/p/two/config"));
    EXPECT_EQ(backup_path("abc"), fs::path("/p/two/config/backups/abc.md"));
    EXPECT_EQ(engine_recovery_dir(), fs::path("/p/two/config/engine-recovery"));
}

TEST_F(ProfileDirsTest, FallbackIsInTheCurrentDirectory)
{
    EXPECT_EQ(fallback_profile_dir(), fs::current_path() / ".glyph-desk");
}

TEST_F(ProfileDirsTest, AskingForAFolderCreatesNothing)
{
    const fs::path root = fs::path(::testing::TempDir()) / "profile-no-create";
    fs::remove_all(root);
    env.set("SCRIVLET_PROFILE_DIR", root.string());
    (void)config_dir();
    (void)cache_dir();
    (void)backups_dir();
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(ProfileDirsTest, RemoveBackupDeletesOnlyTheFile)
{
    const fs::path root = fs::path(::testing::TempDir()) / "profile-remove-backup";
    fs::remove_all(root);
    env.set("SCRIVLET_PROFILE_DIR", root.string());
    // This puts a directory where the backup of "folder" would be, and also creates the parent
    // that the stream below needs, as ofstream makes no folders.
    fs::create_directories(backups_dir() / "folder.md");
    std::ofstream(backup_path("doc")) << "text";

    remove_backup(backups_dir(), "doc");
    remove_backup(backups_dir(), "missing");
    // std::filesystem::remove would delete an empty directory too, so the directory has to be
    // ruled out first.
    remove_backup(backups_dir(), "folder");

    EXPECT_FALSE(fs::exists(backup_path("doc")));
    EXPECT_TRUE(fs::is_directory(backups_dir() / "folder.md"));
    fs::remove_all(root);
}
