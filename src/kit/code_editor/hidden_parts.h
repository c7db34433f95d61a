#pragma once

#include "src/kit/code_editor/held_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace scrivlet::kit {

// The one moment a long line is not held as display pieces (see
// display_pieces.h): an insertion that makes a line longer than
// DisplayPieces::long_line_bytes (a paste, a drop) is cut into pieces only
// once the edit completes, while the library lays the line out whole as soon
// as it shows the caret. Until the cut such a line shows one part of that
// many bytes, around the caret, with a note under the line; the rest is
// neither measured nor drawn. This keeps where each such line's part starts
// (library positions, moved along with edits) and finds the part.
class HiddenParts {
public:
    // Where the library's characters start, in its positions.
    class Characters {
    public:
        // The start of the character that holds `position`.
        virtual std::size_t start_of(std::size_t position) const = 0;
        // The start of the character after the one at `position`.
        virtual std::size_t after(std::size_t position) const = 0;

    protected:
        Characters() = default;
        Characters(const Characters&) = default;
        Characters& operator=(const Characters&) = default;
        ~Characters() = default;
    };

    static bool long_line(ByteRange line);
    // The note under a line whose shown part starts at its character
    // `first_character` (counted from 1), or at its start.
    static std::string note(std::optional<std::size_t> first_character);

    bool empty() const { return starts_.empty(); }
    void clear() { starts_.clear(); }
    // Where the shown part of `line` starts, when not at the line's start.
    std::optional<std::size_t> start_in(ByteRange line) const;
    // One start a line at most: a line joined from two keeps the first's.
    void set_start(ByteRange line, std::optional<std::size_t> start);
    // An edit at `position` replaced `removed` bytes with `inserted`.
    void shift(std::size_t position, std::size_t removed, std::size_t inserted);
    // The part of `line` that is shown: all of a short line, else whole
    // characters from its start, never past the line's end, so that the
    // part is as long as it can be.
    ByteRange shown_part(ByteRange line, const Characters& characters) const;
    // Moves the shown part of `line` to have `caret` in its middle, so that
    // moves on either side stay inside; the part now shown.
    ByteRange centre_on(ByteRange line, std::size_t caret, const Characters& characters);

private:
    // Sorted.
    std::vector<std::size_t> starts_;
};

} // namespace scrivlet::kit
