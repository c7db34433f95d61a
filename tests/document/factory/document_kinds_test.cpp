/*
 * Checks the table of document kinds for completeness and for the choice of a kind from a file
 * name. The first test walks every row and looks it up again by kind and by name; the second feeds
 * paths to the lookup.
 */
#include "src/document/factory/document_kinds.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using namespace scrivlet;

TEST(DocumentKinds, EveryKindHasOneRowAndASessionNameThatReadsBack)
{
    std::set<DocumentKind> seen;
    for (const DocumentKindRow& row : document_kinds()) {
        // `insert` reports false for a kind already seen, so a duplicate row fails here.
        EXPECT_TRUE(seen.insert(row.kind).second) << document_kind_name(row.kind);
        EXPECT_EQ(document_kind_from_name(document_kind_name(row.kind)), row.kind);
        // Compares addresses: the lookup must return the table's own row, not an equal copy.
        EXPECT_EQ(&document_kind_row(row.kind), &row);
        EXPECT_TRUE(row.make && row.restore && row.view_mode_group) << document_kind_name(row.kind);
    }
    // As the rows are distinct, equal counts mean that no named kind lacks a row.
    EXPECT_EQ(seen.size(), document_kind_names.size());
    EXPECT_EQ(document_kinds().front().kind, DocumentKind::Text);
}

// Only the last extension counts, in any letter case. `.png` is a bare name with a leading dot, so
// it has no extension and opens as text, as does a document without a path.
TEST(DocumentKinds, TheFileNameChoosesTheRow)
{
    const std::pair<std::optional<fs::path>, DocumentKind> cases[] = {
        {fs::path("logo.SVG"), DocumentKind::Image},
        {fs::path("photo.JPEG"), DocumentKind::Image},
        {fs::path("a.webp"), DocumentKind::Image},
        {fs::path("data.CSV"), DocumentKind::Csv},
        {fs::path("archive.tar.gz"), DocumentKind::Text},
        {fs::path(".png"), DocumentKind::Text},
        {fs::path("notes.md"), DocumentKind::Text},
        {std::nullopt, DocumentKind::Text},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(document_kind_row_for_path(path).kind, kind) << (path ? path->string() : "untitled");
}

} // namespace
