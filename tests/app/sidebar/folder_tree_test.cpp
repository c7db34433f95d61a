/*
 * Exercises the sidebar's folder tree on files created below a temporary root: cached directory
 * listings, the walk that turns them into rows, the filter, expanding all, and the row model. The
 * fixture prints rows as indented text, so one comparison covers order, depth and fold state. A
 * folder is read once and then served from the cache, so files must exist before the first call
 * that lists their folder, or the cache must be cleared. The model test uses a listing source that
 * withholds folders until they are marked as arrived.
 */
#include "src/app/sidebar/folder_tree.h"
#include "src/app/sidebar/folder_tree_view.h"

#include "tests/app/sidebar/temp_folder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace scrivlet::sidebar {
namespace {

using test::TempFolder;

class FolderTreeTest : public ::testing::Test {
protected:
    void file(const fs::path& relative)
    {
        // An ofstream creates no folders, and a failed open would go unnoticed here, so the
        // parents come first.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }
    void folder(const fs::path& relative) { fs::create_directories(root_ / relative); }

    std::vector<std::string> names(const std::vector<TreeEntry>& entries)
    {
        std::vector<std::string> out;
        for (const auto& entry : entries)
            out.push_back(entry.name);
        return out;
    }

    std::vector<std::string> shown(
        const std::set<fs::path>& expanded, const std::optional<std::string>& filter, bool show_hidden = true)
    {
        std::vector<std::string> out;
        // Each row becomes two spaces per depth, the name, and "/-" for an open or "/+" for a
        // closed folder. A file a.md at depth 1 gives "  a.md".
        for (const TreeRow& row : visible_tree_rows(cache_, root_, expanded, filter, show_hidden))
            out.push_back(std::string(static_cast<std::size_t>(row.depth) * 2, ' ') + row.entry->name
                + (row.entry->is_dir ? (row.expanded ? "/-" : "/+") : ""));
        return out;
    }

    // Must stay declared before root_, whose initializer calls it.
    TempFolder folder_{"scrivlet-tree-"};
    const fs::path root_ = folder_.path();
    DirCache cache_;
};

TEST_F(FolderTreeTest, ListingPutsFoldersFirstDotFoldersAheadAndComparesBytes)
{
    for (const char* name : {"src", "_build", "Zeta", ".github"})
        folder(name);
    for (const char* name : {"b.md", "A.md", ".env", "file10", "file2", "标题.md"})
        file(name);
    const auto listing = cache_.listing(root_);
    ASSERT_NE(listing, nullptr);
    // Byte order puts '.' before 'Z', '_' and 's'; "file10" precedes "file2" because '1' is below
    // '2', and the Chinese name comes last because its UTF-8 bytes lie above ASCII.
    EXPECT_EQ(names(*listing),
        (std::vector<std::string>{
            ".github", "Zeta", "_build", "src", ".env", "A.md", "b.md", "file10", "file2", "标题.md"}));
    EXPECT_EQ(listing->front().path, root_ / ".github");
}

TEST_F(FolderTreeTest, ListingsAreReadOnceUntilCleared)
{
    file("a.md");
    cache_.listing(root_);
    // Written after the first listing was cached, so it must stay unseen until clear().
    file("b.md");
    EXPECT_EQ(names(*cache_.listing(root_)), std::vector<std::string>{"a.md"});
    // The same folder written with a trailing separator is the same key.
    EXPECT_TRUE(cache_.contains(fs::path(root_.string() + "/")));
    cache_.clear();
    EXPECT_EQ(names(*cache_.listing(root_)), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST_F(FolderTreeTest, UnreadableFoldersGiveNothingAndAreNotCached)
{
    // A failed read is a null listing, not an empty one, and leaves no cache entry, so a later
    // call can try again.
    EXPECT_EQ(cache_.listing(root_ / "missing"), nullptr);
    EXPECT_FALSE(cache_.contains(root_ / "missing"));
    file("plain.txt");
    EXPECT_EQ(cache_.listing(root_ / "plain.txt"), nullptr);
}

TEST_F(FolderTreeTest, InvalidNamesShowReplacementButKeepTheExactPath)
{
    // The byte 0xFF never occurs in valid UTF-8. The name shows it as U+FFFD (EF BF BD), while the
    // path keeps the raw byte, without which the file could not be found.
    const std::string raw = std::string("bad\xff") + ".md";
    std::ofstream(root_ / raw) << "x";
    const auto listing = cache_.listing(root_);
    ASSERT_EQ(listing->size(), 1U);
    EXPECT_EQ(listing->front().name, "bad\xEF\xBF\xBD.md");
    EXPECT_TRUE(fs::exists(listing->front().path));
}

TEST_F(FolderTreeTest, LinksToFoldersAreFilesAndNeverDescended)
{
    folder("real/inner");
    // The link points back at the root, so a walk that followed it would go round in circles.
    fs::create_directory_symlink(root_, root_ / "loop");
    const auto listing = cache_.listing(root_);
    EXPECT_EQ(names(*listing), (std::vector<std::string>{"real", "loop"}));
    EXPECT_FALSE(listing->back().is_dir);
    std::set<fs::path> expanded;
    tree_expand_recursive(cache_, expanded, root_, 1, true);
    EXPECT_EQ(expanded, (std::set<fs::path>{root_ / "real", root_ / "real" / "inner"}));
    EXPECT_FALSE(folder_has_match(cache_, root_, "nothing-here", true));
}

TEST_F(FolderTreeTest, HiddenEntriesFollowTheSettingButGitAndNodeModulesNeverShow)
{
    folder(".github");
    folder(".git/objects");
    folder("node_modules/pkg");
    file(".env");
    file("docs/.git"); // a file of that name is just a dot-file
    file("node_modules/pkg/readme.md");
    EXPECT_EQ(shown({root_ / "docs"}, std::nullopt, true),
        (std::vector<std::string>{".github/+", "docs/-", "  .git", ".env"}));
    EXPECT_EQ(shown({root_ / "docs"}, std::nullopt, false), (std::vector<std::string>{"docs/-"}));
    // The only match lies inside node_modules, which the search skips as well.
    EXPECT_FALSE(folder_has_match(cache_, root_, "readme", true));
}

TEST_F(FolderTreeTest, RowsExpandOnlyTheExpandedFolders)
{
    file("docs/a.md");
    EXPECT_EQ(shown({}, std::nullopt), std::vector<std::string>{"docs/+"});
    EXPECT_EQ(shown({root_ / "docs"}, std::nullopt), (std::vector<std::string>{"docs/-", "  a.md"}));
}

TEST_F(FolderTreeTest, FilterKeepsAncestorsAndShowsAllBelowAMatchingFolder)
{
    file("src/notes/ReadMe.txt");
    file("src/notes/other.txt");
    file("src/main.cpp");
    file("readme-assets/pic.png");
    file("readme-assets/sub/deep.txt");
    file("zzz.txt");
    // "src" does not match but leads to ReadMe.txt, so it opens although nothing is in the
    // expanded set; main.cpp and other.txt drop out. "readme-assets" matches itself, so pic.png
    // stays, and "sub" stays closed.
    EXPECT_EQ(shown({}, std::string("readme")),
        (std::vector<std::string>{"readme-assets/-", "  sub/+", "  pic.png", "src/-", "  notes/-", "    ReadMe.txt"}));
    // Below a matching folder the expanded set still decides the fold state.
    EXPECT_EQ(shown({root_ / "readme-assets" / "sub"}, std::string("readme"))[1], "  sub/-");
    EXPECT_TRUE(shown({}, std::string("absent")).empty());
}

TEST_F(FolderTreeTest, FilterIsTrimmedAndLowerCased)
{
    EXPECT_EQ(normalize_filter("  ReadMe "), "readme");
    // Trimming covers the ideographic space U+3000, and lower-casing reaches beyond ASCII.
    EXPECT_EQ(normalize_filter("\u3000ÄPFEL\u3000"), "äpfel");
    EXPECT_EQ(normalize_filter(" \u3000 "), std::nullopt);
    EXPECT_EQ(normalize_filter(""), std::nullopt);
}

TEST_F(FolderTreeTest, ExpandAllOpensFourLevels)
{
    folder("1/2/3/4/5/6");
    std::set<fs::path> expanded;
    tree_expand_recursive(cache_, expanded, root_, 1, true);
    EXPECT_EQ(expanded, (std::set<fs::path>{root_ / "1", root_ / "1/2", root_ / "1/2/3", root_ / "1/2/3/4"}));
    // Opening level four needs only the listing of level three, so its own folder is still unread.
    EXPECT_FALSE(cache_.contains(root_ / "1/2/3/4"));
    // Repeating the call counts from the root again and does not go deeper.
    tree_expand_recursive(cache_, expanded, root_, 1, true);
    EXPECT_EQ(expanded.size(), 4U);
}

// Listings that have arrived, as from a background reader.
class ArrivedListings : public ListingSource {
public:
    // Null stands for "not read yet"; once the folder is in `arrived`, the cache reads it on
    // demand.
    Listing listing(const fs::path& folder) override { return arrived.count(folder) ? cache.listing(folder) : nullptr; }

    DirCache cache;
    std::set<fs::path> arrived;
};

// Each step changes a few folders; the model updates only their rows, one
// folder's by inserting or removing them, and ends as a walk of the whole
// tree would.
TEST_F(FolderTreeTest, ModelUpdatesOnlyTheRowsOfChangedFolders)
{
    file("a/x/deep.md");
    file("a/a1.md");
    file("a/a2.md");
    file("b/b1.md");
    file("c.md");
    const fs::path a = root_ / "a", x = root_ / "a/x", b = root_ / "b";
    ArrivedListings listings;
    std::set<fs::path> expanded{a, x, b};
    FolderTreeModel model;
    // The spies count signals, not rows: one inserted block of four rows counts once.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    struct Step {
        const char* what;
        std::vector<fs::path> arrive;
        std::vector<fs::path> open;
        std::vector<fs::path> close;
        std::vector<fs::path> changed;
        int inserts;
        int removes;
        int resets;
    };
    // The steps build on each other. The second inserts x, deep.md, a1.md and a2.md as one block,
    // since x had no row before. Steps five and six change two folders that both have rows and
    // expect a single reset.
    const Step steps[] = {
        {"root read", {root_}, {}, {}, {root_}, 1, 0, 0},
        {"a folder and its sub-folder read at once", {a, x}, {}, {}, {x, a}, 1, 0, 0},
        {"the last folder read", {b}, {}, {}, {b}, 1, 0, 0},
        {"a folder closed", {}, {}, {a}, {a}, 0, 1, 0},
        {"one folder opened and a later one closed", {}, {a}, {b}, {a, b}, 0, 0, 1},
        {"two folders closed, one inside the other", {}, {}, {a, x}, {a, x}, 0, 0, 1},
        {"a folder opened holding a closed one", {}, {a}, {}, {a}, 1, 0, 0},
        {"a folder without a row", {}, {root_ / "elsewhere"}, {}, {root_ / "elsewhere"}, 0, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        listings.arrived.insert(step.arrive.begin(), step.arrive.end());
        expanded.insert(step.open.begin(), step.open.end());
        for (const fs::path& folder : step.close)
            expanded.erase(folder);
        inserted.clear();
        removed.clear();
        reset.clear();
        model.update_folders(step.changed, {listings, listings.cache, root_, expanded, true});
        // The full walk is the reference: whatever signals were sent, the rows must equal it.
        EXPECT_EQ(model.rows(), visible_tree_rows(listings, root_, expanded, std::nullopt, true));
        EXPECT_EQ(inserted.size(), step.inserts);
        EXPECT_EQ(removed.size(), step.removes);
        EXPECT_EQ(reset.size(), step.resets);
    }
}

TEST_F(FolderTreeTest, FolderKeysReadRepeatedAndTrailingSeparatorsAsOne)
{
    const FolderKeyLess less;
    // Two keys are the same when neither sorts before the other, as in an ordered set.
    const auto same = [&](const fs::path& a, const fs::path& b) { return !less(a, b) && !less(b, a); };
    EXPECT_TRUE(same("/a/b", "/a/b/"));
    EXPECT_TRUE(same("/a//b", "/a/b"));
    EXPECT_TRUE(same("/", "//"));
    EXPECT_FALSE(same("/a/b", "/a/bc"));
    EXPECT_FALSE(same("/a/b", "/a"));
    EXPECT_TRUE(less("/a", "/a/b"));
    EXPECT_FALSE(less("/a/b", "/a/"));
}

TEST_F(FolderTreeTest, PathWithinComparesComponents)
{
    EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_is_within("/a/b", "/a/b/"));
    EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
    // std::filesystem's filename() would be empty for a path ending in a separator.
    EXPECT_EQ(last_component_text("/a/b/"), "b");
}

} // namespace
} // namespace scrivlet::sidebar
