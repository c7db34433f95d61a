#include "src/markup/markdown/markdown_blocks.h"

#include "src/markup/markdown/link_labels.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/util/hash_mix.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace scrivlet::markdown {
namespace {

std::uint64_t hash_bytes(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view bytes_of(std::string_view text, const MarkdownBlock& block)
{
    return text.substr(block.start, block.end - block.start);
}

// The label of a footnote definition from its first line: "[^label]:".
std::string footnote_label(std::string_view source)
{
    const std::size_t open = source.find("[^");
    const std::size_t close = source.find(']', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos
        || source.substr(0, open).find('\n') != std::string_view::npos)
        return {};
    return std::string(source.substr(open + 2, close - open - 2));
}

// A footnote definition's node starts at its content; its block starts at
// the line of its "[^label]:", which belongs to it.
std::uint64_t footnote_start(std::string_view text, std::uint64_t content)
{
    const std::size_t open = text.rfind("[^", content);
    if (open == std::string_view::npos || text.substr(open, content - open).find("]:") == std::string_view::npos)
        return content;
    std::uint64_t start = open;
    while (start > 0 && text[start - 1] != '\n')
        --start;
    return start;
}

// The text between the blocks: the parser drops link reference definitions
// from the tree, so whatever is not blank there defines links for every
// block. Each stretch is kept as one piece of the loans' definitions. Also
// sets each block's `next_start`.
void take_definitions(std::string_view text, std::vector<MarkdownBlock>& blocks, MarkdownLoans& loans)
{
    std::vector<std::uint64_t> starts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const MarkdownBlock& block : blocks) {
        starts.push_back(block.start);
        ranges.emplace_back(block.start, block.end);
    }
    std::sort(starts.begin(), starts.end());
    for (MarkdownBlock& block : blocks) {
        const auto next = block.end > block.start ? std::lower_bound(starts.begin(), starts.end(), block.end)
                                                  : std::upper_bound(starts.begin(), starts.end(), block.start);
        block.next_start = next == starts.end() ? text.size() : *next;
    }
    std::sort(ranges.begin(), ranges.end());
    std::string& between = loans.definitions;
    std::uint64_t at = 0;
    auto take_gap = [&](std::uint64_t until) {
        if (until <= at)
            return;
        const std::string_view gap = text.substr(at, until - at);
        if (std::any_of(gap.begin(), gap.end(), [](char c) { return !blank(c); })) {
            const std::size_t piece_start = between.size();
            between.append(gap);
            between.append("\n\n");
            loans.definition_pieces.emplace_back(piece_start, between.size());
        }
        at = until;
    };
    for (const auto& [start, end] : ranges) {
        take_gap(std::min<std::uint64_t>(start, text.size()));
        at = std::max(at, std::min<std::uint64_t>(end, text.size()));
    }
    take_gap(text.size());
}

// Which pieces of the definitions each label may be defined in.
void index_definition_pieces(MarkdownLoans& loans, const std::vector<markdown::DefinedLabel>& labels)
{
    for (const markdown::DefinedLabel& label : labels) {
        const auto after = std::upper_bound(loans.definition_pieces.begin(), loans.definition_pieces.end(), label.open,
            [](std::uint64_t at, const std::pair<std::size_t, std::size_t>& piece) { return at < piece.first; });
        if (after == loans.definition_pieces.begin())
            continue;
        const auto piece = static_cast<std::size_t>(after - loans.definition_pieces.begin()) - 1;
        std::vector<std::size_t>& pieces = loans.pieces_by_label[label.label];
        if (pieces.empty() || pieces.back() != piece)
            pieces.push_back(piece);
    }
}

// The pieces of the definitions that the references in `sources` may look
// up, in text order, so that the first definition of a label still wins.
void append_used_definitions(
    std::string& prefix, const MarkdownLoans& loans, std::initializer_list<std::string_view> sources)
{
    std::vector<std::size_t> used;
    for (const std::string_view source : sources) {
        for (const std::string& label : markdown::used_link_labels(source)) {
            if (const auto found = loans.pieces_by_label.find(label); found != loans.pieces_by_label.end())
                used.insert(used.end(), found->second.begin(), found->second.end());
        }
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (const std::size_t piece : used) {
        const auto [start, end] = loans.definition_pieces[piece];
        prefix.append(loans.definitions, start, end - start);
    }
}

std::uint64_t hash_unblank(std::string_view bytes)
{
    std::string kept;
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(kept), [](char c) { return !blank(c); });
    return hash_bytes(kept);
}

// Equal for two texts whose blocks borrow footnotes alike.
std::uint64_t footnotes_hash(
    std::string_view text, const std::vector<MarkdownBlock>& blocks, const MarkdownLoans& loans)
{
    std::uint64_t context = 0;
    for (const std::size_t note : loans.footnotes)
        context = hash_mix(context, hash_bytes(bytes_of(text, blocks[note])));
    return context;
}

// The link definitions hashed by label, so that a block's hash follows only
// those it may use: an edit of one definition lays out again only the
// blocks that may show it.
struct DefinitionHashes {
    std::unordered_map<std::string, std::uint64_t> by_label;
    std::uint64_t all = 0;

    // Equal for two blocks with the same bytes that borrow alike.
    std::uint64_t of(std::string_view bytes) const
    {
        // The view parses no more of a larger block than this.
        if (bytes.size() > max_parsed_block_bytes)
            return all;
        std::uint64_t hash = 0;
        for (const std::string& label : markdown::used_link_labels(bytes)) {
            if (const auto found = by_label.find(label); found != by_label.end())
                hash = hash_mix(hash, found->second);
        }
        return hash;
    }
};

DefinitionHashes hash_definitions(std::string_view definitions, const std::vector<markdown::DefinedLabel>& labels)
{
    DefinitionHashes hashes;
    hashes.all = hash_unblank(definitions);
    // Each definition's destination and title run up to the next label.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::uint64_t end =
            i + 1 < labels.size() ? std::max(labels[i + 1].open, labels[i].at) : definitions.size();
        const std::uint64_t hash = hash_unblank(definitions.substr(labels[i].at, end - labels[i].at));
        hashes.by_label[labels[i].label] = hash_mix(hashes.by_label[labels[i].label], hash);
    }
    return hashes;
}

// A table's lines that the view may show: its header, its delimiter row
// and its rows, with one more row that tells it to say the rest is left out.
constexpr std::uint32_t table_lines_parsed = 2 + max_table_rows;

// Whether a block is parsed on its own, and only from its start.
bool parsed_in_part(const MarkdownBlock& block)
{
    return block.next_start - block.start > max_parsed_block_bytes || (block.table && block.lines > table_lines_parsed);
}

// Just past the `lines`-th line break from `start`, or `limit` if that
// comes first. Costs the bytes up to there.
std::uint64_t after_lines(std::string_view text, std::uint64_t start, std::uint32_t lines, std::uint64_t limit)
{
    std::uint64_t at = start;
    for (std::uint32_t line = 0; line < lines && at < limit; ++line) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos || end >= limit)
            return limit;
        at = end + 1;
    }
    return std::min(at, limit);
}

// Where a block parsed only so far ends: after the last line that fits, or
// at a character boundary when the first line alone is too long.
std::uint64_t cut_point(std::string_view text, std::uint64_t start, std::uint64_t limit)
{
    const std::size_t line_end = text.rfind('\n', limit - 1);
    if (line_end != std::string_view::npos && line_end >= start + (limit - start) / 2)
        return line_end + 1;
    std::uint64_t at = limit;
    while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The loans, footnote numbers and hashes of blocks whose ranges and types
// are set.
void finish_model(MarkdownModel& model, std::string_view source)
{
    auto loans = std::make_shared<MarkdownLoans>();
    take_definitions(source, model.blocks, *loans);
    const std::vector<markdown::DefinedLabel> labels = markdown::defined_link_labels(loans->definitions);
    index_definition_pieces(*loans, labels);
    int footnotes = 0;
    for (std::size_t i = 0; i < model.blocks.size(); ++i) {
        MarkdownBlock& block = model.blocks[i];
        block.footnotes_before = footnotes;
        if (block.type == CMARK_NODE_FOOTNOTE_DEFINITION) {
            ++footnotes;
            loans->footnotes.push_back(i);
            loans->footnote_labels.push_back(footnote_label(bytes_of(source, block)));
        }
    }
    const std::uint64_t context = footnotes_hash(source, model.blocks, *loans);
    const DefinitionHashes definitions = hash_definitions(loans->definitions, labels);
    for (MarkdownBlock& block : model.blocks) {
        const std::string_view bytes = bytes_of(source, block);
        std::uint64_t hash = hash_mix(context, hash_bytes(bytes));
        hash = hash_mix(hash, definitions.of(bytes));
        hash = hash_mix(hash, static_cast<std::uint64_t>(block.footnotes_before));
        block.hash = hash_mix(hash, block.type == 0 ? 0xF0 : static_cast<std::uint64_t>(block.type));
    }
    model.loans = std::move(loans);
}

MarkdownBlock block_of(std::string_view source, std::uint64_t start, std::uint64_t end, int type)
{
    start = std::min<std::uint64_t>(start, source.size());
    end = std::clamp<std::uint64_t>(end, start, source.size());
    MarkdownBlock block{start, end, 0, 0, 0, 1, type, false};
    block.lines = 1
        + static_cast<std::uint32_t>(std::count(source.begin() + static_cast<std::ptrdiff_t>(start),
            source.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    return block;
}

// Where two texts differ: the bytes before `from` are equal, and so are
// the last `equal_tail` bytes of each.
struct Difference {
    std::uint64_t from = 0;
    std::uint64_t equal_tail = 0;
};

Difference difference(std::string_view old_text, std::string_view new_text)
{
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    const std::size_t from = static_cast<std::size_t>(
        std::mismatch(old_text.begin(), old_text.begin() + static_cast<std::ptrdiff_t>(shorter), new_text.begin()).first
        - old_text.begin());
    std::size_t tail = 0;
    while (tail < shorter - from && old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail])
        ++tail;
    return {from, tail};
}

std::uint64_t line_start(std::string_view text, std::uint64_t at)
{
    while (at > 0 && text[at - 1] != '\n')
        --at;
    return at;
}

// The blocks of `text` from the old model's: those in text order from
// `first` up to `last` (whose line lies after the change) parsed again, the
// others moved by `shift` where they lie after it; none when the parse does
// not end on `last` as the old one did.
std::optional<std::vector<MarkdownBlock>> splice_blocks(const MarkdownBase& base, std::string_view text,
    std::size_t in_order, std::size_t first, std::optional<std::size_t> last, std::int64_t shift)
{
    const std::string_view old_text = *base.text;
    const std::vector<MarkdownBlock>& old_blocks = *base.blocks;
    const auto moved = [shift](std::uint64_t at) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + shift);
    };
    // From the start of the first block's line, so that its indent counts.
    const std::uint64_t start = line_start(old_text, old_blocks[first].start);
    const std::uint64_t old_stop = last ? old_blocks[*last].next_start : old_text.size();
    const std::uint64_t stop = last ? moved(old_stop) : text.size();
    // A change over megabytes is parsed as a new text is, a part at a time.
    if (stop < start || stop > text.size() || stop - start > parsed_part_bytes)
        return std::nullopt;
    // Footnotes are numbered, and laid out, across the whole text.
    const std::string_view part = text.substr(start, stop - start);
    if (part.find("[^") != std::string_view::npos
        || old_text.substr(start, old_stop - start).find("[^") != std::string_view::npos)
        return std::nullopt;
    const std::string plain = markdown::without_inlines_past(part, max_parsed_block_bytes);
    const MarkdownTree tree = MarkdownTree::parse_part({}, plain.empty() ? part : std::string_view(plain), start);
    if (!find_mermaid_sources(tree).empty())
        return std::nullopt;
    const auto from = [&](std::size_t i) { return old_blocks.begin() + static_cast<std::ptrdiff_t>(i); };
    std::vector<MarkdownBlock> blocks(from(0), from(first));
    for (cmark_node* child = cmark_node_first_child(tree.root()); child; child = cmark_node_next(child)) {
        const auto range = tree.range_of(child);
        if (!range)
            return std::nullopt;
        blocks.push_back(block_of(text, range->first, range->second, cmark_node_get_type(child)));
        blocks.back().table = extension_node(child) == ExtensionNode::Table;
    }
    const auto move_block = [&](MarkdownBlock block) {
        if (block.start >= old_stop) {
            block.start = moved(block.start);
            block.end = moved(block.end);
        }
        blocks.push_back(block);
    };
    if (last) {
        // Once a block starts on an unchanged line as before, with the same
        // bytes, the rest of the text parses as before.
        const MarkdownBlock& old_last = old_blocks[*last];
        if (blocks.size() <= first || blocks.back().start != moved(old_last.start)
            || blocks.back().end != moved(old_last.end) || blocks.back().type != old_last.type)
            return std::nullopt;
        std::for_each(from(*last + 1), from(in_order), move_block);
    }
    // The footnote definitions, after every other block.
    std::for_each(from(in_order), old_blocks.end(), move_block);
    return blocks;
}

} // namespace

MarkdownModel update_markdown_model(const MarkdownBase& base, std::shared_ptr<const std::string> text)
{
    // Diagrams are collected from the whole text.
    if (!base.text || !base.blocks || base.blocks->size() < 2 || base.has_mermaid)
        return build_markdown_model(text);
    const std::vector<MarkdownBlock>& old_blocks = *base.blocks;
    // The blocks in text order come first, the footnote definitions last.
    const auto is_footnote = [](const MarkdownBlock& block) { return block.type == CMARK_NODE_FOOTNOTE_DEFINITION; };
    const auto footnotes = std::find_if(old_blocks.begin(), old_blocks.end(), is_footnote);
    const auto by_start = [](const MarkdownBlock& a, const MarkdownBlock& b) { return a.start < b.start; };
    if (!std::all_of(footnotes, old_blocks.end(), is_footnote)
        || !std::is_sorted(old_blocks.begin(), footnotes, by_start))
        return build_markdown_model(text);
    const auto in_order = static_cast<std::size_t>(footnotes - old_blocks.begin());

    const std::string_view source = *text;
    const std::string_view old_text = *base.text;
    const Difference change = difference(old_text, source);
    const std::uint64_t old_change_end = old_text.size() - change.equal_tail;
    // The block before the one holding the change's start: its line starts
    // a block whichever way the change reads. Never the front matter.
    const std::size_t lowest = old_blocks.front().type == 0 ? 1 : 0;
    if (lowest == 0 && markdown::find_front_matter(source))
        return build_markdown_model(text);
    std::size_t holding = lowest;
    while (holding + 1 < in_order && old_blocks[holding + 1].start <= change.from)
        ++holding;
    if (holding >= in_order || old_blocks[holding].start > change.from)
        return build_markdown_model(text);
    const std::size_t first = holding > lowest ? holding - 1 : holding;
    // The first block whose whole line lies after the change, if any.
    std::optional<std::size_t> last;
    for (std::size_t i = holding + 1; i < in_order && !last; ++i) {
        if (line_start(old_text, old_blocks[i].start) > old_change_end)
            last = i;
    }
    const std::int64_t shift = static_cast<std::int64_t>(source.size()) - static_cast<std::int64_t>(old_text.size());
    auto blocks = splice_blocks(base, source, in_order, first, last, shift);
    if (!blocks)
        return build_markdown_model(text);
    MarkdownModel model;
    model.text = std::move(text);
    model.blocks = std::move(*blocks);
    finish_model(model, source);
    return model;
}

namespace {

// The top-level blocks and diagrams of `parsed` (the source, or a text of
// the same lines with inlines left out) added to the model.
void add_blocks(MarkdownModel& model, std::string_view source, const MarkdownTree& tree)
{
    auto add = [&](std::uint64_t start, std::uint64_t end, int type, bool table = false) {
        model.blocks.push_back(block_of(source, start, end, type));
        model.blocks.back().table = table;
    };
    if (const auto& front = tree.front_matter())
        add(0, front->end, 0);
    for (cmark_node* child = cmark_node_first_child(tree.root()); child; child = cmark_node_next(child)) {
        // A block without a position takes an empty range; its hash still
        // follows its neighbours through the loans.
        auto range = tree.range_of(child).value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
        const int type = cmark_node_get_type(child);
        if (type == CMARK_NODE_FOOTNOTE_DEFINITION)
            range.first = footnote_start(source, range.first);
        add(range.first, range.second, type, extension_node(child) == ExtensionNode::Table);
    }
    std::vector<std::string> diagrams = find_mermaid_sources(tree);
    std::move(diagrams.begin(), diagrams.end(), std::back_inserter(model.mermaid_sources));
}

// The blocks of `parsed` read part by part, each tree dropped before the
// next is made.
class BlocksInParts final : public PartReader {
public:
    BlocksInParts(MarkdownModel& model, std::string_view source, std::string_view parsed)
        : model_(model),
          source_(source),
          parsed_(parsed)
    {
    }

    Mark mark() const override { return {model_.blocks.size(), model_.mermaid_sources.size(), 0}; }
    void back_to(const Mark& mark) override
    {
        model_.blocks.resize(mark[0]);
        model_.mermaid_sources.resize(mark[1]);
    }
    PartEdges read(std::size_t start, std::size_t end, const std::optional<JoinEdge>& after) override
    {
        // A table open at a joining cut goes on as rows under a head of one
        // column: its columns count for nothing in where it ends.
        const bool carries_table = after && after->rows;
        const std::string_view part = parsed_.substr(start, end - start);
        const MarkdownTree tree = start == 0 ? MarkdownTree::parse(part)
                                             : MarkdownTree::parse_part(carries_table ? "a|\n-|\n" : "", part, start);
        first_of_part_ = model_.blocks.size();
        add_blocks(model_, source_, tree);
        if (carries_table)
            place_carried_table(tree);
        return part_edges(tree.root());
    }
    bool join_last_part(std::size_t at) override
    {
        return join_at_cut(
            model_.blocks, first_of_part_, parsed_, at, [&](MarkdownBlock& before, const MarkdownBlock& after) {
                before = block_of(source_, before.start, after.end, before.type);
            });
    }

private:
    // The table that went on from the head put before the part starts
    // where the part does.
    void place_carried_table(const MarkdownTree& tree)
    {
        cmark_node* table = cmark_node_first_child(tree.root());
        const auto range = table ? tree.range_in_part(table) : std::nullopt;
        if (!range || first_of_part_ >= model_.blocks.size())
            return;
        MarkdownBlock& block = model_.blocks[first_of_part_];
        block = block_of(source_, range->first, range->second, block.type);
        block.table = true;
    }

    MarkdownModel& model_;
    std::string_view source_;
    std::string_view parsed_;
    std::size_t first_of_part_ = 0;
};

} // namespace

MarkdownModel build_markdown_model(const std::shared_ptr<const std::string>& text)
{
    MarkdownModel model;
    model.text = text;
    const std::string_view source = *text;
    // Past the part of a long line the view ever parses again, inlines
    // would only cost time.
    const std::string plain = markdown::without_inlines_past(source, max_parsed_block_bytes);
    const std::string_view parsed = plain.empty() ? source : std::string_view(plain);
    // A long text is parsed in parts: the tree of a text of short blocks
    // takes some forty times the text's bytes.
    const std::vector<markdown::PartCut> cuts = markdown::part_starts(parsed, parsed_part_bytes);
    BlocksInParts reader(model, source, parsed);
    if (cuts.empty() || !read_in_parts(parsed.size(), parsed_part_bytes, cuts, reader)) {
        model.blocks.clear();
        model.mermaid_sources.clear();
        // The tree lives in an arena and goes here, on the pool, whole.
        add_blocks(model, source, MarkdownTree::parse(parsed, std::make_shared<markdown::ParseArena>()));
    }
    finish_model(model, source);
    return model;
}

std::pair<std::size_t, std::size_t> markdown_run_around(
    const std::vector<MarkdownBlock>& blocks, std::size_t block, std::uint64_t bytes)
{
    auto size = [&](std::size_t i) { return blocks[i].next_start - blocks[i].start; };
    auto alone = [&](std::size_t i) {
        return blocks[i].type == 0 || blocks[i].type == CMARK_NODE_FOOTNOTE_DEFINITION || parsed_in_part(blocks[i]);
    };
    if (alone(block))
        return {block, block + 1};
    std::size_t first = block;
    std::size_t end = block + 1;
    std::uint64_t after = size(block);
    while (end < blocks.size() && after < bytes && !alone(end) && blocks[end - 1].next_start == blocks[end].start)
        after += size(end++);
    std::uint64_t before = 0;
    while (first > 0 && before < bytes / 4 && !alone(first - 1) && blocks[first - 1].next_start == blocks[first].start)
        before += size(--first);
    return {first, end};
}

MarkdownRun parse_markdown_run(const std::string& text, const std::vector<MarkdownBlock>& blocks,
    const MarkdownLoans& loans, std::size_t first, std::size_t end)
{
    // From the start of the first block's line, so that its indent counts.
    std::uint64_t start = std::min<std::uint64_t>(blocks[first].start, text.size());
    while (start > 0 && text[start - 1] != '\n')
        --start;
    std::uint64_t stop = std::clamp<std::uint64_t>(blocks[end - 1].next_start, start, text.size());
    const bool cut = end == first + 1 && parsed_in_part(blocks[first]);
    if (cut) {
        std::uint64_t limit = std::min<std::uint64_t>(stop, start + max_parsed_block_bytes);
        // Rows past those shown would only cost parse and layout time.
        if (blocks[first].table)
            limit = after_lines(text, start, table_lines_parsed, limit);
        stop = cut_point(text, start, limit);
    }
    const std::string_view part = std::string_view(text).substr(start, stop - start);

    std::string notes;
    if (!loans.footnotes.empty() && part.find("[^") != std::string_view::npos) {
        // References in the order of the numbers, before anything else, so
        // that each footnote keeps its number.
        for (const std::string& label : loans.footnote_labels) {
            if (!label.empty())
                notes += "[^" + label + "] ";
        }
        notes += "\n\n";
        for (const std::size_t note : loans.footnotes) {
            if (note >= first && note < end)
                continue;
            notes.append(text, blocks[note].start, blocks[note].end - blocks[note].start);
            notes += "\n\n";
        }
    }
    // A long text's definitions (a reference list under each of its pages)
    // would make every block parsed again cost as much as all of them.
    std::string prefix = notes;
    append_used_definitions(prefix, loans, {notes, part});

    MarkdownRun run;
    run.first = first;
    run.end = end;
    run.cut = cut;
    run.tree = std::make_unique<MarkdownTree>(MarkdownTree::parse_part(prefix, part, start));
    run.nodes.assign(end - first, nullptr);
    for (cmark_node* child = cmark_node_first_child(run.tree->root()); child; child = cmark_node_next(child)) {
        const auto range = run.tree->range_of(child);
        if (!range)
            continue;
        // The run's blocks are in text order; a node belongs to the last one
        // starting at or before it, when it starts inside that one.
        const auto begin = blocks.begin() + static_cast<std::ptrdiff_t>(first);
        auto found = std::upper_bound(begin, blocks.begin() + static_cast<std::ptrdiff_t>(end), range->first,
            [](std::uint64_t at, const MarkdownBlock& block) { return at < block.start; });
        if (found == begin)
            continue;
        --found;
        const bool inside = range->first == found->start || range->first < found->end;
        if (!inside || found->type != cmark_node_get_type(child))
            continue;
        cmark_node*& node = run.nodes[static_cast<std::size_t>(found - begin)];
        if (!node)
            node = child;
    }
    return run;
}

} // namespace scrivlet::markdown
