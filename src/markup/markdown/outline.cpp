#include "src/markup/markdown/outline.h"

#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/parse_arena.h"
#include "src/util/unicode_class.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <iterator>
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
        if (line < 1 || column < 1 || static_cast<std::size_t>(line) > line_starts_.size())
            return std::nullopt;
        return line_starts_[static_cast<std::size_t>(line) - 1] + static_cast<std::uint64_t>(column) - 1;
    }

    // The offset just past the node's last byte, when cmark knows it.
    std::optional<std::uint64_t> end_of(cmark_node* node) const
    {
        const auto last = at(cmark_node_get_end_line(node), cmark_node_get_end_column(node));
        return last ? std::optional(*last + 1) : std::nullopt;
    }

private:
    std::vector<std::uint64_t> line_starts_;
};

// The bytes of a line the outline reads with their markup; a heading that
// long is cut short where it is shown anyway.
constexpr std::size_t outline_line_bytes = 32 * 1024;
// A longer text is read a part of about this size at a time.
constexpr std::size_t outline_part_bytes = 1 << 20;

struct HeadingInProgress {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t source_end = 0;
    std::uint8_t level = 1;
};

// Where the HTML block starting at `start` ends, `next` being where the
// block after it starts (or the part's end). cmark places the end of an HTML
// block closed by its end condition (a comment's "-->", say) on the line
// before, even before its start; such a block would read as empty, or as
// unplaced on the first line, and an edit beside it would read the whole
// text again. Its last line is the last one before the next block that is
// not blank.
std::uint64_t html_block_end(std::string_view part, std::uint64_t start, std::uint64_t next)
{
    std::string_view block = part.substr(start, next - start);
    // The next block's line, up to where that block starts, is not this one's.
    if (next < part.size())
        block = block.substr(0, block.rfind('\n') + 1);
    return start + std::max<std::size_t>(block.find_last_not_of(" \t\r\n") + 1, 1);
}

// The headings and top-level blocks of `part`, which starts at byte `base`
// of its text; offsets are the text's.
struct Reading {
    std::vector<OutlineHeading> headings;
    std::vector<OutlineIndex::Block> blocks;
    std::vector<OutlineIndex::Bracketed> bracketed;
    markdown::PartEdges edges;
};

Reading read_outline(std::string_view part, std::uint64_t base)
{
    // A long text's tree is given back whole with its arena.
    markdown::ParseArena arena;
    // Front matter is no heading, whatever its last line looks like.
    const std::string blanked = base == 0 ? markdown::blank_front_matter(part) : std::string(part);
    const std::string plain = markdown::without_inlines_past(blanked, outline_line_bytes);
    const markdown::DocumentNode document = markdown::parse_plain_markdown(plain.empty() ? blanked : plain, &arena);
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    const SourceOffsets offsets(part);

    Reading reading;
    reading.edges = markdown::part_edges(document.get());
    for (cmark_node* child = cmark_node_first_child(document.get()); child; child = cmark_node_next(child)) {
        const auto start = offsets.at(cmark_node_get_start_line(child), cmark_node_get_start_column(child));
        // A block that ends with a blank line ends at column 0.
        auto last = offsets.at(cmark_node_get_end_line(child), std::max(cmark_node_get_end_column(child), 1));
        if (start && cmark_node_get_type(child) == CMARK_NODE_HTML_BLOCK) {
            cmark_node* next = cmark_node_next(child);
            const auto next_start =
                next ? offsets.at(cmark_node_get_start_line(next), cmark_node_get_start_column(next)) : std::nullopt;
            last = html_block_end(part, *start, next_start.value_or(part.size())) - 1;
        }
        const std::uint64_t end = last ? std::max(*last + 1, start.value_or(0)) : 0;
        reading.blocks.push_back(
            {base + start.value_or(0), base + end, start && last ? cmark_node_get_type(child) : -1});
    }
    std::optional<HeadingInProgress> current;
    for (auto event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const auto type = cmark_node_get_type(node);
        if (type == CMARK_NODE_HEADING && event == CMARK_EVENT_ENTER) {
            current = HeadingInProgress{};
            current->start = offsets.at(cmark_node_get_start_line(node), cmark_node_get_start_column(node)).value_or(0);
            current->end = offsets.end_of(node).value_or(current->start);
            current->source_end = std::max(current->end, current->start);
            current->level = static_cast<std::uint8_t>(std::clamp(cmark_node_get_heading_level(node), 1, 6));
            continue;
        }
        if (!current)
            continue;
        if (type == CMARK_NODE_HEADING && event == CMARK_EVENT_EXIT) {
            std::string trimmed(trim_white_space(current->text));
            if (!trimmed.empty())
                reading.headings.push_back({std::move(trimmed), base + current->start,
                    base + std::max(current->end, current->start + 1), current->level});
            auto labels = markdown::used_link_labels(
                part.substr(current->start, std::max(current->end, current->source_end) - current->start));
            if (!labels.empty())
                reading.bracketed.push_back({base + current->start, std::move(labels)});
            current.reset();
            continue;
        }
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
            if (const char* literal = cmark_node_get_literal(node))
                current->text += literal;
        } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
            current->text += ' ';
        } else {
            continue;
        }
        if (const auto end = offsets.end_of(node))
            current->end = *end;
    }
    return reading;
}

// Where two versions of a text differ: the bytes before `from` are equal,
// and so are the last `equal_tail` bytes of each. Chunks both versions
// share are skipped without reading them.
struct Difference {
    std::uint64_t from = 0;
    std::uint64_t equal_tail = 0;
};

Difference difference(const TextSnapshot& old_text, const TextSnapshot& new_text)
{
    const std::vector<std::string_view> old_pieces = old_text.pieces();
    const std::vector<std::string_view> new_pieces = new_text.pieces();
    const auto same = [](std::string_view a, std::string_view b) {
        return a.data() == b.data() && a.size() == b.size();
    };
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    constexpr std::size_t window = 4096;
    Difference difference;
    for (std::size_t i = 0; i < old_pieces.size() && i < new_pieces.size() && same(old_pieces[i], new_pieces[i]); ++i)
        difference.from += old_pieces[i].size();
    while (difference.from < shorter) {
        const std::string a = old_text.substr(difference.from, window);
        const std::string b = new_text.substr(difference.from, window);
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        difference.from += static_cast<std::uint64_t>(mismatch.first - a.begin());
        if (mismatch.first != a.end())
            break;
    }
    difference.from = std::min<std::uint64_t>(difference.from, shorter);
    const std::uint64_t room = shorter - difference.from;
    for (std::size_t i = 0; i < old_pieces.size() && i < new_pieces.size()
         && same(old_pieces[old_pieces.size() - 1 - i], new_pieces[new_pieces.size() - 1 - i])
         && difference.equal_tail + old_pieces[old_pieces.size() - 1 - i].size() <= room;
         ++i)
        difference.equal_tail += old_pieces[old_pieces.size() - 1 - i].size();
    while (difference.equal_tail < room) {
        const std::uint64_t length = std::min<std::uint64_t>(window, room - difference.equal_tail);
        const std::string a = old_text.substr(old_text.size() - difference.equal_tail - length, length);
        const std::string b = new_text.substr(new_text.size() - difference.equal_tail - length, length);
        const auto mismatch = std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        difference.equal_tail += static_cast<std::uint64_t>(mismatch.first - a.rbegin());
        if (mismatch.first != a.rend())
            break;
    }
    return difference;
}

std::uint64_t line_start(const TextSnapshot& text, std::uint64_t at)
{
    while (at > 0 && text.at(at - 1) != '\n')
        --at;
    return at;
}

bool any_label_may_match(
    const std::vector<std::string>& used, const std::vector<const markdown::DefinedLabel*>& defined)
{
    return std::any_of(used.begin(), used.end(), [&](const std::string& label) {
        return std::any_of(defined.begin(), defined.end(),
            [&](const markdown::DefinedLabel* definition) { return label == definition->label; });
    });
}

// Whether the headings read from the part of the text that was [start,
// old_stop) before read as they do in the whole text, and those outside it
// as before: a heading's text differs only where a label it may look up is
// defined or not. Definitions in the part, before or after the edit, count
// as changed, since a scan cannot tell whether the edit unmade one.
bool reads_as_in_whole(const OutlineIndex& base, const Reading& reading,
    const std::vector<markdown::DefinedLabel>& definitions, std::uint64_t start, std::uint64_t old_stop)
{
    std::vector<const markdown::DefinedLabel*> outside;
    std::vector<const markdown::DefinedLabel*> changed;
    for (const markdown::DefinedLabel& label : base.definitions)
        (label.at >= start && label.at < old_stop ? changed : outside).push_back(&label);
    for (const markdown::DefinedLabel& label : definitions)
        changed.push_back(&label);
    const bool part_borrows = std::any_of(reading.bracketed.begin(), reading.bracketed.end(),
        [&](const OutlineIndex::Bracketed& heading) { return any_label_may_match(heading.labels, outside); });
    if (part_borrows || changed.empty())
        return !part_borrows;
    return std::none_of(base.bracketed.begin(), base.bracketed.end(), [&](const OutlineIndex::Bracketed& heading) {
        return (heading.start < start || heading.start >= old_stop) && any_label_may_match(heading.labels, changed);
    });
}

} // namespace

std::vector<OutlineHeading> extract_outline(std::string_view text)
{
    return read_outline(text, 0).headings;
}

namespace {

// The whole text read a part at a time, so that the tree of one part is
// held, not that of the whole.
class OutlineInParts final : public markdown::PartReader {
public:
    explicit OutlineInParts(std::string_view whole) : whole_(whole) {}

    markdown::PartEdges read(
        std::size_t start, std::size_t end, const std::optional<markdown::JoinEdge>& /*after*/) override
    {
        Reading part = read_outline(whole_.substr(start, end - start), start);
        first_of_part_ = reading_.blocks.size();
        std::move(part.blocks.begin(), part.blocks.end(), std::back_inserter(reading_.blocks));
        std::move(part.headings.begin(), part.headings.end(), std::back_inserter(reading_.headings));
        std::move(part.bracketed.begin(), part.bracketed.end(), std::back_inserter(reading_.bracketed));
        return part.edges;
    }
    bool join_last_part(std::size_t at) override
    {
        return markdown::join_at_cut(reading_.blocks, first_of_part_, whole_, at,
            [](OutlineIndex::Block& before, const OutlineIndex::Block& after) { before.end = after.end; });
    }
    Mark mark() const override { return {reading_.blocks.size(), reading_.headings.size(), reading_.bracketed.size()}; }
    void back_to(const Mark& mark) override
    {
        reading_.blocks.resize(mark[0]);
        reading_.headings.resize(mark[1]);
        reading_.bracketed.resize(mark[2]);
    }
    Reading take() { return std::move(reading_); }

private:
    std::string_view whole_;
    Reading reading_;
    std::size_t first_of_part_ = 0;
};

// None when a part left a block open across its cut, or a heading may use
// a definition, which may stand in another part.
std::optional<Reading> read_outline_in_parts(std::string_view whole,
    const std::vector<markdown::DefinedLabel>& definitions, const std::vector<markdown::PartCut>& cuts)
{
    OutlineInParts reader(whole);
    if (!markdown::read_in_parts(whole.size(), outline_part_bytes, cuts, reader))
        return std::nullopt;
    Reading reading = reader.take();
    std::vector<const markdown::DefinedLabel*> defined;
    for (const markdown::DefinedLabel& label : definitions)
        defined.push_back(&label);
    const bool borrows = std::any_of(reading.bracketed.begin(), reading.bracketed.end(),
        [&](const OutlineIndex::Bracketed& heading) { return any_label_may_match(heading.labels, defined); });
    if (borrows)
        return std::nullopt;
    return reading;
}

} // namespace

OutlineIndex index_outline(const TextSnapshot& text)
{
    const std::string whole = text.flatten();
    std::vector<markdown::DefinedLabel> definitions = markdown::defined_link_labels(whole);
    const std::vector<markdown::PartCut> cuts = markdown::part_starts(whole, outline_part_bytes);
    std::optional<Reading> reading;
    if (!cuts.empty())
        reading = read_outline_in_parts(whole, definitions, cuts);
    if (!reading)
        reading = read_outline(whole, 0);
    return {text, std::move(reading->blocks), std::move(reading->headings), std::move(reading->bracketed),
        std::move(definitions)};
}

OutlineIndex update_outline(const OutlineIndex& base, const TextSnapshot& text)
{
    const auto& old_blocks = base.blocks;
    const auto by_start = [](const OutlineIndex::Block& a, const OutlineIndex::Block& b) { return a.start < b.start; };
    const bool positioned =
        std::none_of(old_blocks.begin(), old_blocks.end(), [](const auto& block) { return block.type < 0; });
    if (old_blocks.size() < 2 || !positioned || !std::is_sorted(old_blocks.begin(), old_blocks.end(), by_start))
        return index_outline(text);
    const Difference change = difference(base.text, text);
    const std::uint64_t old_change_end = base.text.size() - change.equal_tail;
    // The block before the one holding the change's start: its line starts
    // a block whichever way the change reads.
    std::size_t holding = 0;
    while (holding + 1 < old_blocks.size() && old_blocks[holding + 1].start <= change.from)
        ++holding;
    if (old_blocks[holding].start > change.from)
        return index_outline(text);
    const std::size_t first = holding > 0 ? holding - 1 : 0;
    // The first block whose whole line lies after the change, if any.
    std::optional<std::size_t> last;
    for (std::size_t i = holding + 1; i < old_blocks.size() && !last; ++i) {
        if (line_start(base.text, old_blocks[i].start) > old_change_end)
            last = i;
    }
    const auto shift = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(base.text.size());
    const auto moved = [shift](std::uint64_t at) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + shift);
    };
    const std::uint64_t start = line_start(base.text, old_blocks[first].start);
    const bool followed = last && *last + 1 < old_blocks.size();
    const std::uint64_t old_stop = followed ? old_blocks[*last + 1].start : base.text.size();
    const std::uint64_t stop = followed ? moved(old_stop) : text.size();
    // A change over megabytes is read as a new text is, a part at a time.
    if (stop < start || stop > text.size() || stop - start > outline_part_bytes)
        return index_outline(text);
    // Front matter is found only in the whole text.
    const std::string part = text.substr(start, stop - start);
    const bool may_open_front_matter =
        start == 0 && part.substr(std::min(part.size(), part.find_first_not_of(" \t"))).starts_with("---");
    if (may_open_front_matter)
        return index_outline(text);
    Reading reading = read_outline(part, start);
    std::vector<markdown::DefinedLabel> definitions = markdown::defined_link_labels(part, start);
    if (!reads_as_in_whole(base, reading, definitions, start, old_stop))
        return index_outline(text);
    if (last) {
        // Once a block starts on an unchanged line as before, with the same
        // bytes, the rest of the text reads as before.
        const OutlineIndex::Block& old_last = old_blocks[*last];
        const auto found = std::find_if(reading.blocks.begin(), reading.blocks.end(),
            [&](const OutlineIndex::Block& block) { return block.start == moved(old_last.start); });
        if (found == reading.blocks.end() || found->end != moved(old_last.end) || found->type != old_last.type)
            return index_outline(text);
    }
    OutlineIndex index{text, {}, {}, {}, {}};
    const auto before = [start](const auto& item) { return item.start < start; };
    std::copy_if(base.bracketed.begin(), base.bracketed.end(), std::back_inserter(index.bracketed), before);
    std::copy_if(old_blocks.begin(), old_blocks.end(), std::back_inserter(index.blocks), before);
    std::copy_if(base.headings.begin(), base.headings.end(), std::back_inserter(index.headings), before);
    for (const OutlineIndex::Block& block : reading.blocks) {
        if (!last || block.start <= moved(old_blocks[*last].start))
            index.blocks.push_back(block);
    }
    for (OutlineHeading& heading : reading.headings) {
        if (!last || heading.start <= moved(old_blocks[*last].end))
            index.headings.push_back(std::move(heading));
    }
    for (OutlineIndex::Bracketed& heading : reading.bracketed) {
        if (!last || heading.start <= moved(old_blocks[*last].end))
            index.bracketed.push_back(std::move(heading));
    }
    const std::uint64_t kept_from = last ? old_blocks[*last].end : base.text.size();
    if (last) {
        for (std::size_t i = *last + 1; i < old_blocks.size(); ++i)
            index.blocks.push_back({moved(old_blocks[i].start), moved(old_blocks[i].end), old_blocks[i].type});
    }
    for (const OutlineHeading& heading : base.headings) {
        if (heading.start >= kept_from)
            index.headings.push_back({heading.text, moved(heading.start), moved(heading.end), heading.level});
    }
    for (const OutlineIndex::Bracketed& heading : base.bracketed) {
        if (heading.start >= kept_from)
            index.bracketed.push_back({moved(heading.start), heading.labels});
    }
    const auto before_part = [start](const markdown::DefinedLabel& label) { return label.at < start; };
    std::copy_if(base.definitions.begin(), base.definitions.end(), std::back_inserter(index.definitions), before_part);
    std::move(definitions.begin(), definitions.end(), std::back_inserter(index.definitions));
    for (const markdown::DefinedLabel& label : base.definitions) {
        if (label.at >= old_stop)
            index.definitions.push_back({moved(label.at), label.label, moved(label.open)});
    }
    return index;
}

} // namespace scrivlet
