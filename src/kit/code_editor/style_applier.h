#pragma once

#include "src/kit/code_editor/held_text.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::kit {

// A styled stretch of text; the style names a token kind of the editor
// theme and refers to static text.
struct StyledRun {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string_view style;
};

// The editor's styles: the stretches of the text whose runs changed but
// were not applied yet, and the library's style bytes of a stretch made
// from the runs a style source gives. Style 0 is plain text; token kinds
// take the numbers after it in the theme registry's order.
class StyleApplier {
public:
    // Where styles come from: the runs touching a byte range.
    using Source = std::function<std::vector<StyledRun>(ByteRange range)>;

    // The library's style number of a token kind's index, and of a run's
    // style name; 0 for a name no kind has.
    static int token_style(std::size_t kind_index);
    static int style_number(std::string_view style);

    bool empty() const { return waiting_.empty(); }
    void clear() { waiting_.clear(); }
    // `range`, merged with the waiting stretches it touches; the stretch it
    // became part of.
    ByteRange wait(ByteRange range);
    // Takes the waiting stretches' parts within `within` out of the waiting
    // ones, in order.
    std::vector<ByteRange> take_within(ByteRange within);
    // An edit at `position` replaced `removed` bytes with `inserted`: the
    // waiting stretches move along, a stretch starting there behind the new
    // text.
    void shift(std::size_t position, std::size_t removed, std::size_t inserted);
    // The style bytes of the library positions `part`, from the runs of the
    // text under it; `buffer` is reused from call to call.
    static void fill(ByteRange part, const HeldText& held, const Source& source, std::string& buffer);
    // The character and style before a part.
    struct Before {
        char character = '\n';
        char style = 0;
    };
    // Gives each line end in the style bytes of a part the style of its
    // line's last character, or plain text on an empty line (see the .cpp);
    // `characters` are the part's bytes, in two pieces.
    static void style_line_ends(
        Before before, std::string_view characters_head, std::string_view characters_tail, std::string& buffer);

private:
    // Sorted, disjoint.
    std::vector<ByteRange> waiting_;
};

} // namespace scrivlet::kit
