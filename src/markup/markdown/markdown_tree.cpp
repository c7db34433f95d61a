/*
 * Parses Markdown into a cmark tree kept beside its source, and turns cmark's line and column
 * positions back into byte ranges. Each static parse function first constructs the tree from the
 * source, which indexes the line starts, and then attaches the nodes. Range queries read that
 * index, the prefix length and the base set at parse time. The free functions classify math and
 * code nodes, and the Mermaid search combines the fence checks in one walk over the tree.
 */
#include "src/markup/markdown/markdown_tree.h"

#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/math_syntax.h"

namespace scrivlet::markdown {
namespace {

struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

} // namespace

MathKind math_kind(cmark_node* node)
{
    if (!markdown::is_math(node))
        return MathKind::None;
    return markdown::is_display_math(node) ? MathKind::Display : MathKind::Inline;
}

// cmark reports the fence's length, offset and character through pointers, so the locals must
// exist although just the return value matters here.
bool is_fenced(cmark_node* code_block)
{
    int length = 0;
    int offset = 0;
    char fence = 0;
    return cmark_node_get_fenced(code_block, &length, &offset, &fence) != 0;
}

// The result is a view into `info`, valid as long as its bytes are. For "  mermaid dark", `begin`
// is 2 and `end` is 9, which gives "mermaid"; blank input gives an empty view.
std::string_view fence_language(std::string_view info)
{
    const std::size_t begin = info.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = info.find_first_of(" \t\r\n\f\v", begin);
    return info.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

// Folds ASCII letters by hand, so the locale has no say. The size check comes first because the
// loop indexes `language` by the length of `word`.
bool is_mermaid_language(std::string_view language)
{
    constexpr std::string_view word = "mermaid";
    if (language.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = language[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i])
            return false;
    }
    return true;
}

MarkdownTree::MarkdownTree(std::string source, std::optional<FrontMatter> front_matter)
    : source_(std::move(source)),
      front_matter_(std::move(front_matter))
{
    // Entry i holds where line i + 1 starts: "ab\ncd" gives 0 and 3. A final newline adds an entry
    // equal to the source's size.
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < source_.size(); ++i) {
        if (source_[i] == '\n')
            line_starts_.push_back(i + 1);
    }
}

MarkdownTree MarkdownTree::parse(std::string_view text, std::shared_ptr<markdown::ParseArena> arena)
{
    MarkdownTree tree(std::string(text), find_front_matter(text));
    // The tree takes its share of the arena before any node is made in it. The root is released
    // and reset because the two owning pointers have different deleter types.
    tree.arena_ = std::move(arena);
    // Every offset of the tree stays an offset of the source.
    tree.root_.reset(markdown::parse_markdown(markdown::blank_front_matter(text), tree.arena_.get()).release());
    return tree;
}

MarkdownTree MarkdownTree::parse_plain(std::string_view text, std::shared_ptr<markdown::ParseArena> arena)
{
    MarkdownTree tree(std::string(text), std::nullopt);
    tree.arena_ = std::move(arena);
    tree.root_.reset(markdown::parse_plain_markdown(text, tree.arena_.get()).release());
    return tree;
}

MarkdownTree MarkdownTree::parse_part(std::string_view prefix, std::string_view part, std::uint64_t base)
{
    std::string input;
    input.reserve(prefix.size() + part.size());
    input.append(prefix).append(part);
    MarkdownTree tree(std::move(input), std::nullopt);
    tree.skipped_ = prefix.size();
    tree.base_ = base;
    // `input` has been moved from by now, so the parse reads the tree's own copy.
    tree.root_.reset(markdown::parse_markdown(tree.source_).release());
    return tree;
}

std::optional<std::uint64_t> MarkdownTree::offset(int line, int column) const
{
    if (line < 1 || column < 1 || static_cast<std::size_t>(line) > line_starts_.size())
        return std::nullopt;
    const std::uint64_t at = line_starts_[static_cast<std::size_t>(line) - 1] + static_cast<std::uint64_t>(column) - 1;
    if (at > source_.size())
        return std::nullopt;
    return at;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> MarkdownTree::range_of(cmark_node* node) const
{
    return range(node, false);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> MarkdownTree::range_in_part(cmark_node* node) const
{
    return range(node, true);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> MarkdownTree::range(cmark_node* node, bool in_prefix) const
{
    const auto start = offset(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
    // An end column of 0, as for a block ending in a blank line, counts as 1; otherwise `offset`
    // would refuse it and the block would have no range.
    const auto last = offset(cmark_node_get_end_line(node), std::max(cmark_node_get_end_column(node), 1));
    if (!start || !last || (*start < skipped_ && !in_prefix))
        return std::nullopt;
    // With a prefix of 10 bytes and base 1000, a block from 4 whose last byte is 24 is clamped to
    // 10 up to 25, and so becomes 1000 to 1015. The end never falls before the start or past the
    // source.
    const std::uint64_t first = std::max(*start, skipped_);
    const std::uint64_t end = std::min<std::uint64_t>(std::max(*last + 1, first), source_.size());
    return std::pair{first - skipped_ + base_, end - skipped_ + base_};
}

std::vector<std::string> find_mermaid_sources(std::string_view text)
{
    // The temporary tree lives until the call returns, which is enough because the results are
    // copied strings.
    return find_mermaid_sources(MarkdownTree::parse_plain(text, std::make_shared<markdown::ParseArena>()));
}

std::vector<std::string> find_mermaid_sources(const MarkdownTree& tree)
{
    std::vector<std::string> sources;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(tree.root()));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK)
            continue;
        if (!is_fenced(node))
            continue;
        const char* info = cmark_node_get_fence_info(node);
        if (!is_mermaid_language(fence_language(info ? info : "")))
            continue;
        const char* literal = cmark_node_get_literal(node);
        sources.emplace_back(literal ? literal : "");
    }
    return sources;
}

} // namespace scrivlet::markdown
