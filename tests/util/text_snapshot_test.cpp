/*
 * Checks an editable text kept in chunks and the snapshots taken from it, using a plain
 * std::string as the model. Each edit goes to both, and the flattened snapshot must equal the
 * string. Older snapshots are kept with a copy of their expected text, so that a later edit which
 * disturbs them is noticed. Further tests cover reads across chunk borders and comparison by
 * content.
 */
#include "src/util/text_snapshot.h"

#include <gtest/gtest.h>

#include <random>

namespace scrivlet {
namespace {

// Offsets and lengths are written in terms of this size, so the edits stay near chunk borders if
// it changes.
constexpr std::size_t chunk = ChunkedText::chunk_bytes;

std::string sample(std::size_t bytes)
{
    std::string text;
    // The numbered lines make stretches of the text differ, so a lost or swapped chunk shows up in
    // a comparison.
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text += "line " + std::to_string(i) + " 中文\n";
    // The length is exact in bytes, so the cut may fall inside a Chinese character. These tests
    // compare bytes only.
    text.resize(bytes);
    return text;
}

struct Edit {
    const char* name;
    std::size_t start;
    std::size_t removed;
    std::string inserted;
};

// Every edit leaves the text equal to the same edit on a plain string, and
// every snapshot taken before keeps the text it was taken from.
TEST(TextSnapshotTest, EditsKeepTheTextAndEarlierSnapshots)
{
    const std::string original = sample(5 * chunk + 123);
    // The edits build on each other, so their order matters. The first two add a byte each, which
    // is why the end of the text is at 5 * chunk + 125 for the third and not at + 123.
    const std::vector<Edit> edits = {
        {"type at the start", 0, 0, "x"},
        {"type at a chunk's end", chunk, 0, "y"},
        {"type at the end", 5 * chunk + 125, 0, "z"},
        {"delete across two chunks", chunk - 10, 40, ""},
        {"replace across three chunks", chunk / 2, 2 * chunk, "new"},
        {"paste a long text", 100, 0, sample(3 * chunk)},
        {"grow one chunk past its limit", 7, 0, std::string(2 * chunk, 'a')},
        {"delete a whole chunk's worth at the end", 2 * chunk, 3 * chunk, ""},
        {"replace everything", 0, std::string::npos, "short"},
        {"delete everything", 0, 5, ""},
        {"type into nothing", 0, 0, "again"},
    };
    ChunkedText text(original);
    std::string expected = original;
    std::vector<std::pair<TextSnapshot, std::string>> taken{{text.snapshot(), expected}};
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::size_t start = std::min(edit.start, expected.size());
        // Limiting the count turns npos into "all that is left" and keeps both texts removing the
        // same range.
        const std::size_t removed = std::min(edit.removed, expected.size() - start);
        expected.replace(start, removed, edit.inserted);
        text.replace(start, removed, edit.inserted);
        const TextSnapshot now = text.snapshot();
        EXPECT_EQ(now.size(), expected.size());
        EXPECT_EQ(now.flatten(), expected);
        EXPECT_TRUE(text == TextSnapshot(expected));
        taken.emplace_back(now, expected);
        // All earlier snapshots are read again after each edit, so the trace names the edit that
        // changed one.
        for (const auto& [snapshot, content] : taken)
            ASSERT_EQ(snapshot.flatten(), content);
    }
}

TEST(TextSnapshotTest, ManyRandomEditsMatchAPlainString)
{
    std::mt19937 random(7);
    std::string expected = sample(3 * chunk);
    ChunkedText text(expected);
    TextSnapshot held = text.snapshot();
    std::string held_text = expected;
    for (int i = 0; i < 3000; ++i) {
        // The extra 1 allows an insertion at the very end and avoids a division by zero when the
        // text is empty.
        const std::size_t start = random() % (expected.size() + 1);
        const std::size_t removed =
            random() % 4 == 0 ? std::min<std::size_t>(random() % 300, expected.size() - start) : 0;
        const std::string inserted(random() % 3 == 0 ? 0 : random() % 40 + 1, static_cast<char>('a' + i % 26));
        expected.replace(start, removed, inserted);
        text.replace(start, removed, inserted);
        // The last snapshot is taken at step 2910, so 89 more edits run before it is compared.
        if (i % 97 == 0) {
            held = text.snapshot();
            held_text = expected;
        }
    }
    EXPECT_EQ(text.snapshot().flatten(), expected);
    EXPECT_EQ(held.flatten(), held_text);
}

TEST(TextSnapshotTest, ReadsStretchesAcrossChunks)
{
    const std::string original = sample(3 * chunk);
    ChunkedText text(original);
    const TextSnapshot snapshot = text.snapshot();
    std::string scratch;
    // The last two stretches leave the text: one is cut to its 4 remaining bytes, the other starts
    // past the end and reads as empty.
    for (const auto& [start, length] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 10}, {chunk - 3, 6}, {chunk - 3, 2 * chunk}, {3 * chunk - 4, 100}, {5 * chunk, 3}}) {
        const std::string want = start < original.size() ? original.substr(start, length) : std::string();
        EXPECT_EQ(snapshot.view(start, length, scratch), want) << start;
        EXPECT_EQ(snapshot.substr(start, length), want) << start;
    }
    EXPECT_EQ(snapshot.at(chunk), original[chunk]);
}

TEST(TextSnapshotTest, ComparesByContent)
{
    ChunkedText text(sample(2 * chunk));
    const TextSnapshot before = text.snapshot();
    EXPECT_TRUE(before.same_version(text.snapshot())) << "no edit came between";
    text.replace(10, 0, "x");
    EXPECT_FALSE(before.same_version(text.snapshot()));
    EXPECT_FALSE(text == before);
    EXPECT_FALSE(text.snapshot() == before);
    // Removing the "x" restores the bytes by a second edit, so equality must look at the content
    // and not at the edit history.
    text.replace(10, 1, "");
    EXPECT_TRUE(text == before) << "the same bytes in other chunks";
    EXPECT_TRUE(text.snapshot() == before);
    EXPECT_TRUE(text.snapshot() == before.flatten());
    EXPECT_TRUE(TextSnapshot() == std::string_view());
    EXPECT_TRUE(ChunkedText() == TextSnapshot());
}

} // namespace
} // namespace scrivlet
