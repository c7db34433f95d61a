// The text as shown while an input method composes: the replaced range of
// the document swapped for the marked text, read in any window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/text/large_edit/marked_text.h"

namespace scrivlet::large_editor {
namespace {

// "0123456789" with "34567" shown as "ab": "012ab89".
const std::string document = "0123456789";
const MarkedText marked{"ab", 3, 8};
const std::string shown = "012ab89";

PageReader document_reader(std::vector<std::uint64_t>* reads = nullptr)
{
    return [reads](std::uint64_t offset, std::span<char> buffer) -> tl::expected<void, EditError> {
        if (offset + buffer.size() > document.size())
            return tl::unexpected(EditError{EditErrorCode::InvalidRange});
        if (reads)
            reads->push_back(offset);
        document.copy(buffer.data(), buffer.size(), offset);
        return {};
    };
}

TEST(MarkedTextTest, ReadsEveryWindowOfTheShownText)
{
    ASSERT_EQ(marked.shown_length(document.size()), shown.size());
    for (std::uint64_t offset = 0; offset < shown.size(); ++offset) {
        for (std::uint64_t length = 0; offset + length <= shown.size(); ++length) {
            std::string buffer(length, '?');
            const auto read =
                marked.read_shown(offset, std::span<char>(buffer.data(), buffer.size()), document_reader());
            ASSERT_TRUE(read) << offset << "+" << length;
            EXPECT_EQ(buffer, shown.substr(offset, length)) << offset << "+" << length;
        }
    }
}

TEST(MarkedTextTest, TheDocumentIsReadOnlyOutsideTheMarkedText)
{
    std::vector<std::uint64_t> reads;
    std::string buffer(shown.size(), '?');
    ASSERT_TRUE(marked.read_shown(0, std::span<char>(buffer.data(), buffer.size()), document_reader(&reads)));
    EXPECT_EQ(reads, (std::vector<std::uint64_t>{0, 8})) << "before the range, then after it";

    const PageReader failing = [](std::uint64_t, std::span<char>) -> tl::expected<void, EditError> {
        return tl::unexpected(EditError::read(engine::EngineError::backing_file_changed()));
    };
    EXPECT_FALSE(marked.read_shown(0, std::span<char>(buffer.data(), 2), failing));
    EXPECT_TRUE(marked.read_shown(3, std::span<char>(buffer.data(), 2), failing)) << "the marked text alone";
}

TEST(MarkedTextTest, ShownOffsetsMapToTheDocument)
{
    struct Case {
        std::uint64_t shown;
        std::uint64_t document;
    };
    // Before the range as is, inside and at the end of the marked text its
    // start, past it shifted by the difference in length.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{5, 3}, Case{6, 9}, Case{7, 10}})
        EXPECT_EQ(marked.to_document(c.shown), c.document) << c.shown;
    EXPECT_EQ((MarkedText{"longer", 2, 3}.shown_length(10)), 15u) << "a marked text longer than its range";
}

} // namespace
} // namespace scrivlet::large_editor
