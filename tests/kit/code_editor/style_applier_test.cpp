#include "src/kit/code_editor/style_applier.h"

#include "src/kit/theme_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace scrivlet::kit;

namespace {

// The library holds the text with a piece break before text offset
// `break_before` (one byte a break), or none.
class FakeHeld final : public HeldText {
public:
    explicit FakeHeld(std::size_t break_before) : break_(break_before) {}

    std::size_t held_position(std::size_t offset) const override { return offset < break_ ? offset : offset + 1; }
    std::size_t text_offset(std::size_t position) const override
    {
        return position <= break_ ? position : position - 1;
    }
    std::size_t text_line_count() const override { return 1; }
    std::size_t text_line_start(std::size_t) const override { return 0; }
    long held_line_count() const override { return 1; }
    long held_line_at(std::size_t) const override { return 0; }
    bool ends_in_piece_break(long) const override { return false; }

private:
    std::size_t break_;
};

} // namespace

// Stretches merge where they touch, come out where they meet the view, and
// move with edits: a stretch at an insertion point behind the new text,
// one inside a deletion shrinks to nothing and goes.
TEST(StyleApplier, WaitingStretchesMergeComeOutAndMove)
{
    StyleApplier styles;
    EXPECT_EQ(styles.wait({10, 20}), (ByteRange{10, 20}));
    EXPECT_EQ(styles.wait({30, 40}), (ByteRange{30, 40}));
    EXPECT_EQ(styles.wait({20, 25}), (ByteRange{10, 25})) << "touching";
    EXPECT_EQ(styles.wait({0, 5}), (ByteRange{0, 5}));

    EXPECT_EQ(styles.take_within({3, 12}), (std::vector<ByteRange>{{3, 5}, {10, 12}}));
    styles.shift(12, 0, 4);
    styles.shift(34, 10, 0);
    EXPECT_EQ(styles.take_within({0, 100}), (std::vector<ByteRange>{{0, 3}, {16, 29}}));
    EXPECT_TRUE(styles.empty());
}

// Each position takes its run's style, in library positions: a break
// among the bytes takes none, and a run spanning slices is written whole.
TEST(StyleApplier, FillsStyleBytesFromRunsAcrossBreaksAndSlices)
{
    const auto& kinds = syntax_token_kinds();
    ASSERT_GE(kinds.size(), 2U);
    const int first = StyleApplier::style_number(kinds[0]);
    const int second = StyleApplier::style_number(kinds[1]);
    EXPECT_NE(first, 0);
    EXPECT_EQ(StyleApplier::style_number("no such kind"), 0);

    const FakeHeld held(5);
    std::vector<ByteRange> asked;
    const StyleApplier::Source source = [&](ByteRange range) {
        asked.push_back(range);
        return std::vector<StyledRun>{{2, 4, kinds[0]}, {4, 2999, kinds[1]}};
    };
    std::string buffer;
    StyleApplier::fill({0, 3001}, held, source, buffer);
    ASSERT_EQ(buffer.size(), 3001U);
    EXPECT_EQ(buffer.substr(0, 5), std::string("\0\0", 2) + std::string(2, char(first)) + char(second));
    EXPECT_EQ(buffer[5], char(second)) << "a break inside a run takes its style";
    EXPECT_EQ(buffer[3000], '\0');
    EXPECT_EQ(asked.size(), 3U) << "a kilobyte at a time";
}

// A line end takes the style of its line's last character and an empty
// line's end plain text, whatever the line ends are, wherever the part
// starts and however its characters are split in two.
TEST(StyleApplier, LineEndsTakeTheStyleOfTheirLinesLastCharacter)
{
    // Characters and their styles as filled from the runs, one letter a
    // style ('.' plain, line ends plain too), and the styles expected.
    const struct {
        const char* name;
        StyleApplier::Before before;
        std::string characters;
        std::string filled;
        std::string expected;
    } cases[] = {
        {"new lines", {}, "ab\n\ncd\n", "aB..cD.", "aBB.cDD"},
        {"returns and new lines", {}, "ab\r\n\r\ncd\r\n", "aB....cD..", "aBBB..cDDD"},
        {"returns alone", {}, "ab\r\rcd\r", "aB..cD.", "aBB.cDD"},
        {"after a styled character", {'x', 'X'}, "\nab\n", ".aB.", "XaBB"},
        {"between a return and its new line", {'\r', 'X'}, "\nab", ".aB", "XaB"},
        {"after a return alone", {'\r', 'X'}, "\rab\r", ".aB.", ".aBB"},
        {"after a new line", {'\n', 'X'}, "\nab", ".aB", ".aB"},
    };
    for (const auto& c : cases) {
        std::string buffer = c.filled;
        std::replace(buffer.begin(), buffer.end(), '.', '\0');
        std::string expected = c.expected;
        std::replace(expected.begin(), expected.end(), '.', '\0');
        for (std::size_t split = 0; split <= c.characters.size(); ++split) {
            std::string styled = buffer;
            const std::string_view characters = c.characters;
            StyleApplier::style_line_ends(c.before, characters.substr(0, split), characters.substr(split), styled);
            EXPECT_EQ(styled, expected) << c.name << ", split at " << split;
        }
    }
}
