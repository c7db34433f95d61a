/*
 * Parses Markdown with cmark-gfm and maps the resulting nodes back to byte offsets of the source.
 * MarkdownTree::parse blanks out the front matter, feeds the text to a parser that carries the GFM
 * extensions and a math extension, and keeps the tree; range_of then turns a node's lines and
 * columns into offsets through line_starts_. Formulas are stored as code nodes marked by a tag,
 * which math_kind reads back. find_mermaid_sources takes a simpler way: a plain parse without
 * extensions, walked for fenced code blocks.
 */
#include "src/kit/markdown/markdown_tree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

#include <mutex>

namespace scrivlet::kit {
namespace {

// Math nodes are code nodes whose user data points at one of these tags.
const char inline_math_tag = 'i';
// math_kind compares the address of a tag, not its character, so each kind needs an object of its
// own that outlives the trees.
const char display_math_tag = 'd';

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trim_ascii(std::string text)
{
    std::size_t begin = 0;
    while (begin < text.size() && is_space(static_cast<unsigned char>(text[begin])))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && is_space(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

cmark_node* math_node(const std::string& tex, const char* tag)
{
    cmark_node* node = cmark_node_new(CMARK_NODE_CODE);
    // cmark copies the literal, so tex may go away afterwards; the user data stays a bare pointer
    // to a static tag and needs no freeing.
    cmark_node_set_literal(node, tex.c_str());
    cmark_node_set_user_data(node, const_cast<char*>(tag));
    return node;
}

// "$$…$$": everything up to the next "$$", trimmed, never empty.
cmark_node* match_display_math(cmark_inline_parser* inline_parser, int start)
{
    std::string tex;
    for (int pos = start + 2;; ++pos) {
        const unsigned char c = cmark_inline_parser_peek_at(inline_parser, pos);
        // The end of the inline text reads as 0. Returning null before the offset is set leaves
        // the parser where it was, and the "$" stays text.
        if (c == 0)
            return nullptr;
        // A backslash and the byte after it are taken as a pair, so an escaped "$" cannot close
        // the formula: "$$a\$$$" gives "a\$". Both bytes are kept for TeX to read.
        if (c == '\\' && cmark_inline_parser_peek_at(inline_parser, pos + 1) != 0) {
            tex += static_cast<char>(c);
            tex += static_cast<char>(cmark_inline_parser_peek_at(inline_parser, ++pos));
            continue;
        }
        if (c == '$' && cmark_inline_parser_peek_at(inline_parser, pos + 1) == '$') {
            tex = trim_ascii(std::move(tex));
            if (tex.empty())
                return nullptr;
            cmark_inline_parser_set_offset(inline_parser, pos + 2);
            return math_node(tex, &display_math_tag);
        }
        tex += static_cast<char>(c);
    }
}

// "$…$": the opening "$" is followed and the closing one preceded by a
// non-blank, and no digit follows the closing one, so prices stay text.
cmark_node* match_inline_math(cmark_inline_parser* inline_parser, int start)
{
    const unsigned char first = cmark_inline_parser_peek_at(inline_parser, start + 1);
    if (first == 0 || is_space(first))
        return nullptr;
    std::string tex;
    for (int pos = start + 1;; ++pos) {
        const unsigned char c = cmark_inline_parser_peek_at(inline_parser, pos);
        if (c == 0)
            return nullptr;
        if (c == '\\' && cmark_inline_parser_peek_at(inline_parser, pos + 1) != 0) {
            tex += static_cast<char>(c);
            tex += static_cast<char>(cmark_inline_parser_peek_at(inline_parser, ++pos));
            continue;
        }
        if (c != '$') {
            tex += static_cast<char>(c);
            continue;
        }
        const unsigned char after = cmark_inline_parser_peek_at(inline_parser, pos + 1);
        // tex holds at least one byte here, since match_math sends a second "$" to the display
        // matcher. In "$5-$6" the digit after the closing "$" makes it text; no later "$" is tried
        // for this start.
        if (is_space(static_cast<unsigned char>(tex.back())) || (after >= '0' && after <= '9'))
            return nullptr;
        cmark_inline_parser_set_offset(inline_parser, pos + 1);
        return math_node(tex, &inline_math_tag);
    }
}

cmark_node* match_math(cmark_syntax_extension*, cmark_parser*, cmark_node*, unsigned char character,
                       cmark_inline_parser* inline_parser)
{
    if (character != '$')
        return nullptr;
    const int start = cmark_inline_parser_get_offset(inline_parser);
    if (cmark_inline_parser_peek_at(inline_parser, start + 1) == '$')
        return match_display_math(inline_parser, start);
    return match_inline_math(inline_parser, start);
}

cmark_syntax_extension* math_extension()
{
    // Made once and shared by the parsers from then on; C++ runs the initialiser of a local static
    // once even when threads race for it.
    static cmark_syntax_extension* extension = [] {
        cmark_syntax_extension* ext = cmark_syntax_extension_new("scrivlet_math");
        cmark_mem* mem = cmark_get_default_mem_allocator();
        // The list carries the character itself in place of a pointer.
        cmark_llist* chars = cmark_llist_append(mem, nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
        cmark_syntax_extension_set_special_inline_chars(ext, chars);
        cmark_syntax_extension_set_match_inline_func(ext, match_math);
        return ext;
    }();
    return extension;
}

std::unique_ptr<cmark_parser, ParserDeleter> gfm_parser()
{
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        // An extension that is not found is left out, and the parse goes on without it.
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
    }
    cmark_parser_attach_syntax_extension(parser.get(), math_extension());
    return parser;
}

// A fence line: the marker, then nothing but blanks.
bool is_fence_line(std::string_view line, std::string_view marker)
{
    if (!line.starts_with(marker))
        return false;
    // Lines are cut at "\n", so a CRLF text leaves a "\r" that has to count as blank. "----"
    // fails, as its fourth dash is left over.
    return line.substr(marker.size()).find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

std::optional<FrontMatter> find_front_matter(std::string_view text)
{
    std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos || !is_fence_line(text.substr(0, line_end), "---"))
        return std::nullopt;
    FrontMatter front;
    std::size_t pos = line_end + 1;
    while (pos < text.size()) {
        line_end = text.find('\n', pos);
        // The end lies past the closing line and its newline, if it has one: "---\na: 1\n---\nx"
        // gives end 13 and the text "a: 1\n".
        const std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
        const std::string_view line = text.substr(pos, next - pos);
        const std::string_view bare = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
        if (is_fence_line(bare, "---") || is_fence_line(bare, "...")) {
            front.end = next;
            return front;
        }
        front.text += bare;
        front.text += '\n';
        pos = next;
    }
    // Without a closing line there is no front matter, and the opening "---" is parsed as
    // Markdown.
    return std::nullopt;
}

MathKind math_kind(cmark_node* node)
{
    if (cmark_node_get_type(node) != CMARK_NODE_CODE)
        return MathKind::None;
    const void* tag = cmark_node_get_user_data(node);
    if (tag == &inline_math_tag)
        return MathKind::Inline;
    if (tag == &display_math_tag)
        return MathKind::Display;
    return MathKind::None;
}

bool is_fenced(cmark_node* code_block)
{
    int length = 0;
    int offset = 0;
    char fence = 0;
    return cmark_node_get_fenced(code_block, &length, &offset, &fence) != 0;
}

std::string_view fence_language(std::string_view info)
{
    const std::size_t begin = info.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos)
        return {};
    // Only the first word counts: "python title=x" gives "python". The result is a view into info
    // and lives no longer than it.
    const std::size_t end = info.find_first_of(" \t\r\n\f\v", begin);
    return info.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
}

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
    : source_(std::move(source)), front_matter_(std::move(front_matter))
{
    // Holds the offset at which each line begins: 0 and 3 for "ab\ncd".
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < source_.size(); ++i) {
        if (source_[i] == '\n')
            line_starts_.push_back(i + 1);
    }
}

MarkdownTree MarkdownTree::parse(std::string_view text)
{
    MarkdownTree tree(std::string(text), find_front_matter(text));
    // The parser sees the front matter as blank lines, so that every offset
    // of the tree stays an offset of the source.
    std::string input(text);
    if (tree.front_matter_) {
        for (std::size_t i = 0; i < tree.front_matter_->end; ++i) {
            // Newlines stay so that line numbers hold, and one space for each byte keeps the
            // length and the columns.
            if (input[i] != '\n')
                input[i] = ' ';
        }
    }
    auto parser = gfm_parser();
    cmark_parser_feed(parser.get(), input.data(), input.size());
    tree.root_.reset(cmark_parser_finish(parser.get()));
    return tree;
}

MarkdownTree MarkdownTree::parse_plain(std::string_view text)
{
    MarkdownTree tree(std::string(text), std::nullopt);
    tree.root_.reset(cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT));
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
    const auto start = offset(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
    // cmark can give end column 0 to a block that ends on an empty line; offset would reject that,
    // so it is raised to 1.
    const auto last = offset(cmark_node_get_end_line(node), std::max(cmark_node_get_end_column(node), 1));
    if (!start || !last)
        return std::nullopt;
    // cmark's end column is that of the last byte, so one is added for an exclusive end: "# Hi"
    // ends at column 4, offset 3, and its range is 0 to 4. The bounds keep the end from lying
    // before the start or past the text.
    const std::uint64_t end = std::min<std::uint64_t>(std::max(*last + 1, *start), source_.size());
    return std::pair{*start, end};
}

std::vector<std::string> find_mermaid_sources(std::string_view text)
{
    const MarkdownTree tree = MarkdownTree::parse_plain(text);
    std::vector<std::string> sources;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(tree.root()));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        // A code block is a leaf and yields an enter event only, so each one is met once.
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK)
            continue;
        if (!is_fenced(node))
            continue;
        const char* info = cmark_node_get_fence_info(node);
        if (!is_mermaid_language(fence_language(info ? info : "")))
            continue;
        const char* literal = cmark_node_get_literal(node);
        // Copied, because the literal belongs to the tree, which goes away on return.
        sources.emplace_back(literal ? literal : "");
    }
    return sources;
}

} // namespace scrivlet::kit
