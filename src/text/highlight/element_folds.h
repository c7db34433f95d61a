#pragma once

#include "src/text/highlight/fold_ranges.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scrivlet {

// The element ranges of a markup text, found by a scan of its tags that can
// resume at any line: the scan state at every line end is kept, so an edit
// rescans its own lines and stops where the state is again the one the line
// ended in before. Only quotes in tags, comments and character-data sections
// are known, and raw-text elements (script, style, pre, textarea) hide their
// content. Costs a few machine words per line and per element open across a
// line end; the open elements are a stack shared between lines.
class ElementFolds {
public:
    // A text of `count` lines, none scanned yet.
    void reset(std::size_t count);
    // Lines [first, old_last] became [first, new_last]; the text now has
    // `count` lines. Those lines must be scanned again; the last of them
    // keeps the old end state, so a scan that meets it can stop there.
    void shift_lines(std::size_t first, std::size_t old_last, std::size_t new_last, std::size_t count);
    // Scans `content` (the line with its '\n'; a last line has none) from
    // the end state of the line before; true when the line ends in the state
    // it ended in before.
    bool scan_line(std::size_t line, std::string_view content);
    // Every closed element as (line of its start tag, line of its end tag),
    // in the order of their end tags, however close the two lines.
    const std::vector<FoldRange>& closings() const { return closings_; }
    // Whether any element range came, went or moved since the last call.
    bool take_changed() { return std::exchange(changed_, false); }
    // Frees what the stored states no longer reach; call between scans.
    void tidy();

private:
    static constexpr std::uint32_t none = UINT32_MAX;

    enum class Mode : std::uint8_t { Text, Tag, RawText, Comment, CharacterData };

    // An open element; `below` is the one it opened inside.
    struct Node {
        std::uint32_t name = 0;
        std::uint32_t line = 0;
        std::uint32_t below = none;
        std::uint32_t depth = 0;
        // Of the whole stack down from here: unequal hashes, unequal stacks.
        std::uint64_t hash = 0;
    };

    struct State {
        std::uint32_t open = none; // top of the open elements
        std::uint32_t name = none; // the tag being read, or the raw-text element
        Mode mode = Mode::Text;
        bool end_tag = false;
        bool self_closing = false;
        char quote = 0;
    };

    std::uint32_t intern(std::string_view name);
    // Reads a tag from `pos` on; where it ends, the element opens or closes.
    std::size_t read_tag(
        State& state, std::string_view content, std::size_t pos, std::uint32_t line, std::size_t fresh);
    void finish_tag(State& state, std::uint32_t line, std::size_t fresh);
    void close(State& state, std::uint32_t name, std::uint32_t line, std::size_t fresh);
    std::uint64_t hash_of(std::uint32_t below, std::uint32_t name, std::uint32_t line) const;
    bool same_stack(std::uint32_t a, std::uint32_t b) const;
    void store_closings(std::uint32_t line);
    void rehash();

    std::vector<State> ends_;
    std::vector<Node> nodes_;
    std::size_t nodes_kept_ = 0;
    std::vector<std::string> names_;
    std::vector<std::uint8_t> name_kinds_;
    std::unordered_map<std::string, std::uint32_t> name_ids_;
    // Sorted by end line; within a line, in scan order.
    std::vector<FoldRange> closings_;
    // The closings of the line being scanned.
    std::vector<FoldRange> found_;
    bool changed_ = false;
};

} // namespace scrivlet
