/*
 * Parses Markdown with cmark and walks the tree once, gathering each heading's text between its
 * enter and exit events. SourceOffsets turns the line and column positions cmark reports into byte
 * offsets, so an outline entry can point back into the text.
 */
#include "src/document/outline.h"

#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/parse_arena.h"
#include "src/util/unicode_class.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace scrivlet {
namespace {

struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// Maps cmark's 1-based line and byte column to a byte offset of the text.
class SourceOffsets {
public:
    explicit SourceOffsets(std::string_view text)
    {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n')
                line_starts_.push_back(i + 1);
        }
    }

    std::optional<std::uint64_t> at(int line, int column) const
    {
        // Rejects lines and columns below 1 and lines past the end, but a column is not checked
        // against its line's length.
        if (line < 1 || column < 1 || static_cast<std::size_t>(line) > line_starts_.size())
            return std::nullopt;
        return line_starts_[static_cast<std::size_t>(line) - 1] + static_cast<std::uint64_t>(column) - 1;
    }

    // The offset just past the node's last byte, when cmark knows it.
    std::optional<std::uint64_t> end_of(cmark_node* node) const
    {
        // cmark's end column names the last byte itself, hence the added 1 for an end that lies
        // just past it.
        const auto last = at(cmark_node_get_end_line(node), cmark_node_get_end_column(node));
        return last ? std::optional(*last + 1) : std::nullopt;
    }

private:
    std::vector<std::uint64_t> line_starts_;
};

struct HeadingInProgress {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t level = 1;
};

} // namespace

std::vector<OutlineHeading> extract_outline(std::string_view text)
{
    // A long text's tree is given back whole with its arena.
    markdown::ParseArena arena;
    // Front matter is no heading, whatever its last line looks like.
    const markdown::DocumentNode document = markdown::parse_plain_markdown(markdown::blank_front_matter(text), &arena);
    // Declared after the document, so the iterator is freed before the tree it walks.
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    // Built from the original text although the parser saw the blanked one, so blanking must keep
    // every line and byte column in place.
    const SourceOffsets offsets(text);

    std::vector<OutlineHeading> outline;
    std::optional<HeadingInProgress> current;
    for (auto event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HEADING && event == CMARK_EVENT_ENTER) {
            current = HeadingInProgress{};
            current->start = offsets.at(cmark_node_get_start_line(node), cmark_node_get_start_column(node)).value_or(0);
            current->end = offsets.end_of(node).value_or(current->start);
            // Clamped before the cast, so the narrowing to eight bits cannot change the level.
            current->level = static_cast<std::uint8_t>(std::clamp(cmark_node_get_heading_level(node), 1, 6));
            continue;
        }
        if (!current)
            continue;
        if (type == CMARK_NODE_HEADING && event == CMARK_EVENT_EXIT) {
            std::string trimmed(trim_white_space(current->text));
            // The end is raised to at least one byte past the start, so an entry never has an
            // empty range even when cmark gave no usable end.
            if (!trimmed.empty())
                outline.push_back({std::move(trimmed), current->start,
                                   std::max(current->end, current->start + 1), current->level});
            current.reset();
            continue;
        }
        // cmark reports leaf nodes with an enter event and no exit, so their text is added once.
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
            if (const char* literal = cmark_node_get_literal(node))
                current->text += literal;
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            current->text += ' ';
        } else {
            // Emphasis, links and other containers add nothing themselves; their text arrives with
            // the events of their children.
            continue;
        }
        // Replaces the heading node's own end with that of the latest piece of content, so "#
        // Title ##" ends at byte 7, after the "e". A piece without a known position leaves the end
        // as it was.
        if (const auto end = offsets.end_of(node))
            current->end = *end;
    }
    return outline;
}

} // namespace scrivlet
