#include "src/kit/code_editor/display_pieces.h"
#include "src/kit/code_editor/hidden_parts.h"

#include <gtest/gtest.h>

#include <string>

// The part shown of a long line that an insertion made, until its cut.
using namespace scrivlet::kit;

namespace {

constexpr std::size_t bound = DisplayPieces::long_line_bytes;

// Characters of a text held whole, as the library holds it.
class TextCharacters final : public HiddenParts::Characters {
public:
    explicit TextCharacters(const std::string& text) : text_(text) {}

    std::size_t start_of(std::size_t position) const override
    {
        while (position > 0 && position < text_.size() && (static_cast<unsigned char>(text_[position]) & 0xC0) == 0x80)
            --position;
        return position;
    }
    std::size_t after(std::size_t position) const override
    {
        ++position;
        while (position < text_.size() && (static_cast<unsigned char>(text_[position]) & 0xC0) == 0x80)
            ++position;
        return position;
    }

private:
    const std::string& text_;
};

bool at_character_start(const std::string& text, std::size_t position)
{
    return position >= text.size() || (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80;
}

} // namespace

// A line of three-byte characters: the part shown is whole characters, as
// long as it can be, and one from near the line's end ends at the line's end.
TEST(HiddenParts, TheShownPartIsWholeCharactersWithinTheBound)
{
    std::string text = "short\n";
    const std::size_t line_start = text.size();
    for (std::size_t i = 0; i < bound; ++i)
        text += "中";
    const ByteRange line{line_start, text.size()};
    const TextCharacters characters(text);
    HiddenParts parts;

    const ByteRange short_line{0, 5};
    EXPECT_EQ(parts.shown_part(short_line, characters), short_line);

    struct Case {
        const char* name;
        std::size_t caret;
        bool ends_at_line_end;
    };
    for (const Case& c : {Case{"at the start", line.start, false},
             Case{"in the middle", line.start + 3 * bound / 2, false}, Case{"at the end", line.end, true}}) {
        const ByteRange shown = parts.centre_on(line, c.caret, characters);
        EXPECT_TRUE(at_character_start(text, shown.start)) << c.name;
        EXPECT_TRUE(at_character_start(text, shown.end)) << c.name;
        EXPECT_LE(shown.end - shown.start, bound) << c.name;
        EXPECT_GT(shown.end - shown.start, bound - 3) << c.name;
        EXPECT_LE(shown.start, c.caret) << c.name;
        EXPECT_GE(shown.end, std::min(c.caret, line.end)) << c.name;
        EXPECT_EQ(shown.end == line.end, c.ends_at_line_end) << c.name;
        EXPECT_EQ(parts.shown_part(line, characters), shown) << c.name;
    }
}

// Starts move along with edits; one inside a removal lands at its start,
// and a line joined from two keeps one start.
TEST(HiddenParts, StartsMoveWithEdits)
{
    HiddenParts parts;
    parts.set_start({0, 100}, 40);
    parts.set_start({200, 300}, 250);
    parts.shift(100, 0, 10);
    EXPECT_EQ(parts.start_in({0, 100}), 40U);
    EXPECT_EQ(parts.start_in({210, 310}), 260U);
    parts.shift(30, 20, 0);
    EXPECT_EQ(parts.start_in({0, 90}), 30U);
    parts.set_start({0, 300}, 30);
    EXPECT_EQ(parts.start_in({100, 300}), std::nullopt);
    parts.set_start({0, 300}, std::nullopt);
    EXPECT_TRUE(parts.empty());
}
