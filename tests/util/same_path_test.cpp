/*
 * Checks that paths are compared by their written components, with ".." left unresolved.
 */
#include "src/util/same_path.h"

#include <gtest/gtest.h>

using scrivlet::is_same_path;

TEST(SamePath, ComparesComponentByComponent)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Doubled and trailing slashes make no difference. A "." inside a path is ignored, but a
    // leading one counts, so "./doc.md" and "doc.md" differ. Case matters, and a backslash
    // separates nothing.
    const Case cases[] = {
        {"/home/a/doc.md", "/home/a/doc.md", true},
        {"/home//a/doc.md", "/home/a/doc.md", true},
        {"/home/a/", "/home/a", true},
        {"/home/./a/doc.md", "/home/a/doc.md", true},
        {"./doc.md", "doc.md", false},
        {"./doc.md", ".//doc.md", true},
        {"/home/a/../a/doc.md", "/home/a/doc.md", false},
        {"/home/A/doc.md", "/home/a/doc.md", false},
        {"/doc.md", "doc.md", false},
        {"a\\b", "a/b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}
