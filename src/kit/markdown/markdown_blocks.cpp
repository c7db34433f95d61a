/*
 * Splits a Markdown text into its top-level blocks and gives each a hash by which two models can
 * be compared. The parse comes first, then the list of block ranges, then the hashes in a second
 * pass, because context_hash needs every range before it can tell what lies between the blocks.
 * The node pointers in the blocks point into the tree, so they hold only while the model's tree
 * lives. The hashes build on std::hash and mean nothing outside the running process.
 */
#include "src/kit/markdown/markdown_blocks.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace scrivlet::kit {
namespace {

std::uint64_t combine(std::uint64_t seed, std::uint64_t value)
{
    return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

std::uint64_t hash_bytes(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

// What every block may borrow from the rest of the text: link reference
// definitions (the non-blank text between blocks, since the parser drops
// definition paragraphs) and footnote definitions.
std::uint64_t context_hash(std::string_view text, const std::vector<MarkdownBlock>& blocks)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t context = 0;
    for (const MarkdownBlock& block : blocks) {
        ranges.emplace_back(block.start, block.end);
        if (block.node && cmark_node_get_type(block.node) == CMARK_NODE_FOOTNOTE_DEFINITION)
            context = combine(context, hash_bytes(text.substr(block.start, block.end - block.start)));
    }
    // Blocks need not come in source order: cmark moves footnote definitions to the end of the
    // tree. Sorting by start lets one forward sweep find the gaps.
    std::sort(ranges.begin(), ranges.end());
    std::string between;
    std::uint64_t at = 0;
    auto take_gap = [&](std::uint64_t until) {
        for (; at < until && at < text.size(); ++at) {
            const char c = text[at];
            // Blanks are left out, so one more empty line between two paragraphs changes no hash.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                between += c;
        }
    };
    for (const auto& [start, end] : ranges) {
        take_gap(std::min<std::uint64_t>(start, text.size()));
        // The position does not move back, so an empty range, or one that lies inside another,
        // adds nothing twice.
        at = std::max(at, std::min<std::uint64_t>(end, text.size()));
    }
    take_gap(text.size());
    return combine(context, hash_bytes(between));
}

} // namespace

MarkdownModel build_markdown_model(std::shared_ptr<const std::string> text)
{
    MarkdownModel model;
    model.text = text;
    auto tree = std::make_shared<MarkdownTree>(MarkdownTree::parse(*text));
    const std::string_view source = *text;
    auto add = [&](std::uint64_t start, std::uint64_t end, cmark_node* node) {
        // start is capped first because std::clamp needs a lower bound no greater than the upper
        // one.
        start = std::min<std::uint64_t>(start, source.size());
        end = std::clamp<std::uint64_t>(end, start, source.size());
        MarkdownBlock block{start, end, 0, 0, 1, node};
        block.lines = 1 + static_cast<std::uint32_t>(std::count(source.begin() + static_cast<std::ptrdiff_t>(start),
                                                                source.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        model.blocks.push_back(block);
    };
    if (const auto& front = tree->front_matter())
        add(0, front->end, nullptr);
    for (cmark_node* child = cmark_node_first_child(tree->root()); child; child = cmark_node_next(child)) {
        // A block without a position takes an empty range; its hash still
        // follows its neighbours through the context.
        const auto range = tree->range_of(child).value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
        add(range.first, range.second, child);
    }

    const std::uint64_t context = context_hash(source, model.blocks);
    int footnotes = 0;
    for (MarkdownBlock& block : model.blocks) {
        // Read before the increment, so a definition does not count itself: the first gets 0, the
        // second 1.
        block.footnotes_before = footnotes;
        if (block.node && cmark_node_get_type(block.node) == CMARK_NODE_FOOTNOTE_DEFINITION)
            ++footnotes;
        std::uint64_t hash = combine(context, hash_bytes(source.substr(block.start, block.end - block.start)));
        hash = combine(hash, static_cast<std::uint64_t>(block.footnotes_before));
        block.hash = combine(hash, block.node ? static_cast<std::uint64_t>(cmark_node_get_type(block.node)) : 0xF0);
    }
    model.tree = std::move(tree);
    return model;
}

} // namespace scrivlet::kit
