// The text as shown while an input method composes: the document with the
// marked text in place of the range it replaces, its length, the document
// offsets its offsets stand for, and every window of it read from storage.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "src/text/large_edit/marked_text.h"
#include "tests/engine/engine_test_support.h"

namespace scrivlet::large_editor {
namespace {

// The literal is split because a hex escape swallows the hex digits after it, so "cd" would join
// \xA9. It makes nine bytes: the two-byte cluster at 2..4, the newline at 6 and "ef" at 7..9.
constexpr std::string_view document_bytes = "ab\xC3\xA9"
                                            "cd\nef"; // "abécd\nef"

// Gives nothing when read_shown refuses the window. The buffer starts as '?', so a byte that a
// successful read left unwritten shows up as a mismatch.
std::optional<std::string> read(
    const Composition& composition, const engine::EngineDocument& document, std::uint64_t offset, std::uint64_t size)
{
    std::string buffer(size, '?');
    if (!composition.read_shown(document, offset, std::span<char>(buffer.data(), buffer.size())))
        return std::nullopt;
    return buffer;
}

TEST(ShownTextTest, EveryWindowReadsTheDocumentWithTheMarkedTextInPlace)
{
    engine::testing::TempDir dir;
    engine::testing::write_file(dir / "a.txt", document_bytes);
    const engine::EngineDocument document = engine::testing::open_document(dir / "a.txt");
    const std::string doc(document_bytes);
    struct Case {
        const char* name;
        std::optional<MarkedText> marked;
        std::string shown;
    };
    // Each marked text names the document bytes it replaces. "ZZZ" over 2..4 turns nine bytes into
    // 9 - 2 + 3 = 10, and equal ends, as in {9, 9}, insert without replacing.
    const Case cases[] = {
        {"no composition", std::nullopt, doc},
        {"inserted at the start", MarkedText{"XY", 0, 0}, "XY" + doc},
        {"replacing a cluster", MarkedText{"ZZZ", 2, 4}, "abZZZcd\nef"},
        {"replacing the end", MarkedText{"Q", 7, 9}, doc.substr(0, 7) + "Q"},
        {"appended", MarkedText{"W", 9, 9}, doc + "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Composition composition;
        if (c.marked)
            composition.install({*c.marked, {0, 0}, {}});
        ASSERT_EQ(composition.shown_length(document), c.shown.size());
        // The windows include the empty ones, also at the very end, so a read may start at any
        // seam of the marked text and cross it.
        for (std::uint64_t offset = 0; offset <= c.shown.size(); ++offset)
            for (std::uint64_t size = 0; offset + size <= c.shown.size(); ++size)
                ASSERT_EQ(read(composition, document, offset, size), c.shown.substr(offset, size))
                    << offset << "+" << size;
        EXPECT_EQ(read(composition, document, c.shown.size(), 1), std::nullopt) << "past the end";
    }
}

TEST(ShownTextTest, ShownOffsetsStandForDocumentOffsets)
{
    Composition composition;
    EXPECT_EQ(composition.to_document(5), 5u) << "no composition";
    composition.install({MarkedText{"XYZ", 2, 4}, {0, 3}, {}});
    struct Case {
        std::uint64_t shown;
        std::uint64_t document;
    };
    // "XYZ" is shown at 2..5 in place of document bytes 2..4. Offsets from 2 to 5 stand for 2, the
    // start of the replaced range; later ones lose three and gain two, so 6 gives 5 and 10 gives
    // 9.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 2}, Case{5, 2}, Case{6, 5}, Case{10, 9}})
        EXPECT_EQ(composition.to_document(c.shown), c.document) << c.shown;
}

} // namespace
} // namespace scrivlet::large_editor
