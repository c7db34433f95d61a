#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::kit {

// How the editor shows long lines. The editor library lays a line out whole
// whenever it draws any part of it, so a line longer than `long_line_bytes`
// is held in the library's document as pieces of about `piece_bytes`, each
// ended by a line break that exists only there: the whole line shows,
// wrapped or not, and each piece costs what a short line costs. The text,
// its offsets, its lines, the change events, the clipboard and what is saved
// never hold those breaks. This keeps where they are (their positions in the
// library's document, sorted) and maps between those positions and offsets
// into the text without them. A position on a break, or just after it, maps
// to the offset of the byte after the break. Each edit moves the breaks
// after it in O(breaks).
class DisplayPieces {
public:
    // What a long line is, for every part of the editor.
    static constexpr std::size_t long_line_bytes = 20000;
    // The library lays each line out whole wherever it draws or wraps it,
    // so a piece's size bounds what that costs, while at this size a piece
    // still fills a row or two of a wide view.
    static constexpr std::size_t piece_bytes = 256;
    // A piece ends just after a space within this many bytes of its bound,
    // where the row would wrap anyway, rather than inside a word.
    static constexpr std::size_t word_reach = 64;

    bool empty() const { return breaks_.empty(); }
    const std::vector<std::size_t>& breaks() const { return breaks_; }

    // The number of breaks before library position `position`.
    std::size_t breaks_before(std::size_t position) const;
    bool is_break(std::size_t position) const;
    std::size_t to_text(std::size_t position) const { return position - breaks_before(position); }
    // The library position of text offset `offset`; where a break sits
    // before that byte, the position before the break.
    std::size_t to_library(std::size_t offset) const;

    // The library's document gained `length` bytes at `position`, none of
    // them a break; a break at `position` moves behind them.
    void inserted(std::size_t position, std::size_t length);
    // The library's document lost [position, position + length): the
    // breaks in it are gone; returns how many.
    std::size_t removed(std::size_t position, std::size_t length);
    // A break was put in at `position` (already moved past by `inserted`
    // callers: this shifts the breaks after it by one).
    void add_break(std::size_t position);
    void clear() { breaks_.clear(); }
    // Breaks sorted by position, as with_breaks finds them.
    void assign(std::vector<std::size_t> breaks) { breaks_ = std::move(breaks); }

    // `text` as the library holds it: every line longer than the bound cut
    // into pieces at whole UTF-8 characters; the breaks are recorded
    // relative to `base` (the library position of text's first byte, with
    // no break inside the existing document after it). Empty when no line
    // is long: the library holds the text as it is.
    static std::string with_breaks(std::string_view text, std::size_t base, std::vector<std::size_t>& breaks);
    // Where a line of `line.size()` bytes is cut: offsets into `line`, each
    // at a character's start, no piece longer than the bound and none empty;
    // after a space where one is within reach of the bound.
    static std::vector<std::size_t> cuts_of(std::string_view line);
    // `text` with the bytes at the library positions `breaks` (relative to
    // `base`, sorted) left out.
    static std::string without_breaks(std::string_view text, std::size_t base, const std::vector<std::size_t>& breaks);

private:
    std::vector<std::size_t> breaks_;
};

} // namespace scrivlet::kit
