#pragma once

#include "src/kit/code_editor/held_text.h"

#include <cstddef>
#include <vector>

namespace scrivlet::kit {

// Lines [first_line, last_line] fold under first_line (zero-based).
struct FoldRange {
    int first_line = 0;
    int last_line = 0;
};

// The fold levels of the text's lines, made from fold ranges and set into
// the library's lines a slice at a time, so that no turn of the event loop
// handles every line of a long text. A line's depth is the number of ranges
// open over it; a range's first line is its header. The lines in view go
// first, alone and whole; the rest follow in slices of a few milliseconds.
class FoldLevels {
public:
    // Where the levels go: the library's lines, by number.
    class Margin {
    public:
        virtual int level(long held_line) const = 0;
        virtual void set_level(long held_line, int level) = 0;

    protected:
        Margin() = default;
        Margin(const Margin&) = default;
        Margin& operator=(const Margin&) = default;
        ~Margin() = default;
    };

    // Replaces whatever was still to set. Ranges outside the text's
    // `line_count` lines, or of one line, are left out. Text lines
    // [view_first, view_end) are the ones in view.
    void set_ranges(const std::vector<FoldRange>& ranges, int line_count, int view_first, int view_end);
    bool pending() const { return !stretches_.empty(); }
    // Sets the next slice of levels (the lines in view, the first time),
    // each only where the margin's differs; whether any are left.
    bool apply_slice(const HeldText& held, Margin& margin);
    // An edit at text line `first` replaced `removed` line breaks with
    // `added`: levels still to set move with their lines, and those of the
    // lines it replaced are dropped, as the library keeps its own there.
    void lines_changed(int first, int removed, int added);

private:
    // Lines [first, end) of the text now, which were `shift` lines earlier
    // in the ranges' text; in the order they are set.
    struct Stretch {
        int first = 0;
        int end = 0;
        int shift = 0;
    };
    template <typename Stop>
    bool apply_stretch(Stretch& stretch, const HeldText& held, Margin& margin, const Stop& stop) const;

    // Sorted line numbers where a range opens (the line after its header),
    // closes (the line after its last) and has its header.
    std::vector<int> opens_;
    std::vector<int> closes_;
    std::vector<int> headers_;
    std::vector<Stretch> stretches_;
    bool view_first_ = false;
};

} // namespace scrivlet::kit
