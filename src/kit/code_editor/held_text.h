#pragma once

#include <cstddef>

namespace scrivlet::kit {

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const ByteRange&) const = default;
};

// The editor library's document as the editor's parts see it. The library
// may hold a long line as several pieces (see display_pieces.h), so its
// positions and lines are not the text's: the parts map through this and
// never reach the widget, which implements it.
class HeldText {
public:
    // Library positions of text offsets and back.
    virtual std::size_t held_position(std::size_t offset) const = 0;
    virtual std::size_t text_offset(std::size_t position) const = 0;
    // Lines of the text, as the user counts them, and of the library.
    virtual std::size_t text_line_count() const = 0;
    virtual std::size_t text_line_start(std::size_t line) const = 0;
    virtual long held_line_count() const = 0;
    virtual long held_line_at(std::size_t position) const = 0;
    // Whether the library's line `line` ends in a break between two pieces
    // of one text line rather than in the text's own line break.
    virtual bool ends_in_piece_break(long line) const = 0;

protected:
    HeldText() = default;
    HeldText(const HeldText&) = default;
    HeldText& operator=(const HeldText&) = default;
    ~HeldText() = default;
};

} // namespace scrivlet::kit
