#include "src/text/highlight/span_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace scrivlet {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

// A run longer than the store keeps in one piece (a comment of tens of
// megabytes never closed) is given out whole, also across the gap and after
// edits inside it.
TEST(SpanStore, RunsLongerThanAPieceAreGivenOutWhole)
{
    const std::vector<EditorSpan> opened = {
        {5, 40 * mib, "comment"}, {40 * mib, 40 * mib + 7, "keyword"}, {40 * mib + 9, 75 * mib, "string"}};
    SpanStore store(opened);
    EXPECT_EQ(store.all(), opened);
    EXPECT_EQ(store.touching(30 * mib, 30 * mib + 1), (std::vector<EditorSpan>{opened[0]}));
    EXPECT_EQ(store.touching(40 * mib - 1, 40 * mib + 10), opened);

    // Three bytes typed into the comment, whose line is coloured again.
    const std::size_t at = 20 * mib;
    store.edit(at, at, at + 3, at - 10, at + 10);
    EXPECT_EQ(store.touching(at + 5, at + 6), std::vector<EditorSpan>{});
    store.replace(at - 10, at + 13, {{at - 10, at + 13, "comment"}});
    const std::vector<EditorSpan> edited = {{5, 40 * mib + 3, "comment"}, {40 * mib + 3, 40 * mib + 10, "keyword"},
        {40 * mib + 12, 75 * mib + 3, "string"}};
    EXPECT_EQ(store.all(), edited);
    EXPECT_EQ(store.touching(50 * mib, 50 * mib + 1), (std::vector<EditorSpan>{edited[2]}));
    EXPECT_EQ(store.touching(0, 6), (std::vector<EditorSpan>{edited[0]}));

    // The string cut short by a quote typed in its middle.
    store.edit(60 * mib, 60 * mib, 60 * mib + 1, 60 * mib, 60 * mib);
    store.replace(60 * mib, 60 * mib + 1, {{60 * mib, 60 * mib + 1, "keyword"}});
    EXPECT_EQ(store.touching(59 * mib, 61 * mib),
        (std::vector<EditorSpan>{{40 * mib + 12, 60 * mib, "string"}, {60 * mib, 60 * mib + 1, "keyword"},
            {60 * mib + 1, 75 * mib + 4, "string"}}));
}

} // namespace
} // namespace scrivlet
