#include "src/markup/markdown/markdown_parser.h"

#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/math_syntax.h"
#include "src/markup/markdown/parse_arena.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace scrivlet::markdown {
namespace {

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};

// The registry of core extensions is filled once, before any lookup.
cmark_syntax_extension* core_extension(const char* name)
{
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
    return cmark_find_syntax_extension(name);
}

// A parser whose nodes come from the arena, when one is given.
struct Parser {
    Parser(int options, ParseArena* arena)
    {
        if (arena)
            use.emplace(*arena);
        parser.reset(arena ? cmark_parser_new_with_mem(options, ParseArena::mem()) : cmark_parser_new(options));
    }
    DocumentNode parse(std::string_view text)
    {
        cmark_parser_feed(parser.get(), text.data(), text.size());
        return DocumentNode(cmark_parser_finish(parser.get()));
    }

    std::optional<ParseArena::Use> use;
    std::unique_ptr<cmark_parser, ParserDeleter> parser;
};

bool has_type_name(cmark_node* node, const char* name)
{
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

// Whether a line holds one character other than white space, however
// often: a thematic break or a heading's underline, whatever its length.
bool one_character_line(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return true;
    const char blank_or_mark[] = {line[first], ' ', '\t', '\r'};
    return line.find_first_not_of(std::string_view(blank_or_mark, 4), first) == std::string_view::npos;
}

bool opens_inline(char c)
{
    return c == '*' || c == '_' || c == '[' || c == '`' || c == '~' || c == '$';
}

bool is_blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool space_or_end(std::string_view line, std::size_t at)
{
    return at == line.size() || line[at] == ' ' || line[at] == '\t';
}

// Where a line's own content starts: past its indent and the marks of the
// quotes and list items it stands in.
std::size_t content_start(std::string_view line)
{
    std::size_t at = 0;
    while (true) {
        at = std::min(line.find_first_not_of(" \t", at), line.size());
        if (at == line.size())
            return at;
        if (line[at] == '>') {
            ++at;
            continue;
        }
        if ((line[at] == '-' || line[at] == '+' || line[at] == '*') && space_or_end(line, at + 1)) {
            ++at;
            continue;
        }
        std::size_t digits = at;
        while (digits < line.size() && digits - at < 9 && line[digits] >= '0' && line[digits] <= '9')
            ++digits;
        if (digits > at && digits < line.size() && (line[digits] == '.' || line[digits] == ')')
            && space_or_end(line, digits + 1)) {
            at = digits + 1;
            continue;
        }
        return at;
    }
}

// Past the first word of a line's content, which may start a block: a
// fence, a heading's marks, a definition's label.
std::size_t block_start_end(std::string_view line)
{
    return std::min(line.find_first_of(" \t", content_start(line)), line.size());
}

// A fence's mark and length.
struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

std::optional<Fence> fence_at(std::string_view line)
{
    const std::size_t start = content_start(line);
    if (start == line.size() || (line[start] != '`' && line[start] != '~'))
        return std::nullopt;
    // Indented further, it is code or text, never a fence.
    std::size_t indent = 0;
    while (indent < start && (line[start - 1 - indent] == ' ' || line[start - 1 - indent] == '\t'))
        ++indent;
    if (indent > 3)
        return std::nullopt;
    const std::size_t length = std::min(line.find_first_not_of(line[start], start), line.size()) - start;
    if (length < 3)
        return std::nullopt;
    return Fence{line[start], length};
}

bool opens_fence(std::string_view line, std::optional<Fence>& open)
{
    const auto fence = fence_at(line);
    // A backtick fence's info string holds no backtick.
    if (!fence || (fence->mark == '`' && line.find('`', content_start(line) + fence->length) != std::string_view::npos))
        return false;
    open = fence;
    return true;
}

bool closes_fence(std::string_view line, const Fence& open)
{
    const auto fence = fence_at(line);
    return fence && fence->mark == open.mark && fence->length >= open.length
        && is_blank(line.substr(content_start(line) + fence->length));
}

bool is_ascii_punctuation(char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool parses_inlines_together(cmark_node* node)
{
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING
        || extension_node(node) == ExtensionNode::TableRow;
}

int quotes_around(cmark_node* node)
{
    int depth = 0;
    for (cmark_node* parent = cmark_node_parent(node); parent; parent = cmark_node_parent(parent))
        depth += cmark_node_get_type(parent) == CMARK_NODE_BLOCK_QUOTE ? 1 : 0;
    return depth;
}

bool is_atx_heading(std::string_view line)
{
    const std::size_t start = content_start(line);
    const std::size_t marks = std::min(line.find_first_not_of('#', start), line.size()) - start;
    return marks >= 1 && marks <= 6 && space_or_end(line, start + marks);
}

// A list item that opens a line and holds text: its bullet, or an ordered
// item's delimiter, and the spaces before it.
struct ItemMark {
    char mark = 0;
    std::size_t indent = 0;
    bool operator==(const ItemMark&) const = default;
};

std::optional<ItemMark> item_mark(std::string_view line)
{
    if (is_blank(line) || one_character_line(line))
        return std::nullopt;
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (indent > 3)
        return std::nullopt;
    std::size_t at = indent;
    while (at < line.size() && at - indent < 9 && line[at] >= '0' && line[at] <= '9')
        ++at;
    const bool ordered = at > indent && at < line.size() && (line[at] == '.' || line[at] == ')');
    const bool bullet = at == indent && (line[at] == '-' || line[at] == '+' || line[at] == '*');
    if (!ordered && !bullet)
        return std::nullopt;
    if (at + 1 >= line.size() || (line[at + 1] != ' ' && line[at + 1] != '\t') || is_blank(line.substr(at + 1)))
        return std::nullopt;
    return ItemMark{line[at], indent};
}

// A table's delimiter row, which makes the line before it a table's head.
bool is_delimiter_row(std::string_view line)
{
    return line.find('-') != std::string_view::npos && line.find_first_not_of("|:- \t\r") == std::string_view::npos;
}

// A line that goes on with a paragraph before it and starts none of its
// own: past an indent of three spaces at most, it starts with a letter, a
// digit but no ordered item's, a character past ASCII, or a table row's bar
// (a row that may head a table starts the part after it with that table,
// which joins nothing).
bool is_text_line(std::string_view line)
{
    if (is_delimiter_row(line) || item_mark(line))
        return false;
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (indent > 3 || indent == line.size())
        return false;
    const auto first = static_cast<unsigned char>(line[indent]);
    return first >= 0x80 || first == '|' || (first >= '0' && first <= '9') || (first >= 'a' && first <= 'z')
        || (first >= 'A' && first <= 'Z');
}

// A line's quote marks (each with the one space after it) and what follows
// them.
struct Quoted {
    int depth = 0;
    std::string_view text;
};

Quoted quoted(std::string_view line)
{
    Quoted quoted{0, line};
    while (!quoted.text.empty() && quoted.text.front() == '>') {
        ++quoted.depth;
        quoted.text.remove_prefix(1);
        if (!quoted.text.empty() && quoted.text.front() == ' ')
            quoted.text.remove_prefix(1);
    }
    return quoted;
}

// Whether `line` may go on with the block `previous` ends: in as many
// quotes (or none), an item after a line of a list (an item ends all that
// the one before held; whether it has the list's mark is for joins_across),
// or text after text.
bool joins_previous_line(std::string_view previous, std::string_view line)
{
    const Quoted quoted_line = quoted(line);
    const Quoted quoted_previous = quoted(previous);
    if (quoted_line.depth != quoted_previous.depth)
        return false;
    const std::string_view before = quoted_previous.text;
    if (item_mark(quoted_line.text)) {
        if (is_blank(before))
            return false;
        const bool in_list = item_mark(before) || before.front() == ' ' || before.front() == '\t';
        return in_list || is_text_line(before);
    }
    return is_text_line(before) && is_text_line(quoted_line.text);
}

} // namespace

void NodeDeleter::operator()(cmark_node* node) const
{
    cmark_node_free(node);
}

DocumentNode parse_markdown(std::string_view text, ParseArena* arena)
{
    Parser parser(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, arena);
    for (const char* name : std::array{"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension* extension = core_extension(name))
            cmark_parser_attach_syntax_extension(parser.parser.get(), extension);
    }
    cmark_parser_attach_syntax_extension(parser.parser.get(), math_syntax_extension());
    const MathParseScope math;
    return parser.parse(text);
}

DocumentNode parse_plain_markdown(std::string_view text, ParseArena* arena)
{
    return Parser(CMARK_OPT_DEFAULT, arena).parse(text);
}

ExtensionNode extension_node(cmark_node* node)
{
    if (cmark_node_get_syntax_extension(node) == nullptr)
        return ExtensionNode::None;
    if (has_type_name(node, "table"))
        return ExtensionNode::Table;
    if (has_type_name(node, "table_header") || has_type_name(node, "table_row"))
        return ExtensionNode::TableRow;
    if (has_type_name(node, "table_cell"))
        return ExtensionNode::TableCell;
    if (has_type_name(node, "strikethrough"))
        return ExtensionNode::Strikethrough;
    return ExtensionNode::None;
}

bool is_header_row(cmark_node* node)
{
    return has_type_name(node, "table_header");
}

bool is_task_item(cmark_node* node)
{
    return cmark_node_get_type(node) == CMARK_NODE_ITEM && has_type_name(node, "tasklist");
}

bool is_checked_task(cmark_node* node)
{
    return is_task_item(node) && cmark_gfm_extensions_get_tasklist_item_checked(node);
}

std::string without_inlines_past(std::string_view text, std::size_t kept)
{
    std::string plain;
    // Where the stretch of lines that the present line may share a paragraph
    // with starts: a paragraph never reaches past a blank line, a heading's
    // line or code.
    std::size_t stretch = 0;
    // Code is kept as it is: a diagram's source is read from this parse.
    std::optional<Fence> fence;
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t found = text.find('\n', line);
        const std::size_t end = found == std::string_view::npos ? text.size() : found;
        const std::string_view content = text.substr(line, end - line);
        const bool heading = !fence && is_atx_heading(content);
        if (heading)
            stretch = line;
        if (fence) {
            if (closes_fence(content, *fence))
                fence.reset();
            stretch = end + 1;
        } else if (opens_fence(content, fence) || is_blank(content)) {
            stretch = end + 1;
        } else if (end - stretch > kept && !one_character_line(content)) {
            const std::size_t from = std::max(stretch + kept, line == stretch ? line : line + block_start_end(content));
            if (plain.empty())
                plain.assign(text);
            if (from < end)
                std::replace_if(plain.begin() + static_cast<std::ptrdiff_t>(from),
                    plain.begin() + static_cast<std::ptrdiff_t>(end), opens_inline, ' ');
        }
        if (heading)
            stretch = end + 1;
        line = end + 1;
    }
    return plain;
}

std::vector<PartCut> part_starts(std::string_view text, std::size_t part_bytes)
{
    std::vector<PartCut> starts;
    if (text.size() <= part_bytes || text.find("[^") != std::string_view::npos)
        return starts;
    const auto front = find_front_matter(text);
    // Where the last part, and the last part after a cut apart, start: the
    // cuts apart fall where they would without the joining ones.
    std::size_t part = 0;
    std::size_t part_apart = 0;
    std::string_view previous;
    bool after_blank = false;
    // Code may hold lines that look like items or text.
    std::optional<Fence> fence;
    for (std::size_t line = front ? front->end : 0; line < text.size();) {
        const std::size_t found = text.find('\n', line);
        const std::size_t end = found == std::string_view::npos ? text.size() : found;
        const std::string_view content = text.substr(line, end - line);
        constexpr std::string_view continues = " \t\r-+*>0123456789";
        if (after_blank && line - part_apart >= part_bytes && !is_blank(content)
            && continues.find(content.front()) == std::string_view::npos) {
            starts.push_back({line, false});
            part = part_apart = line;
        } else if (!fence && line - part >= part_bytes && joins_previous_line(previous, content)) {
            starts.push_back({line, true});
            part = line;
        }
        if (!fence)
            opens_fence(content, fence);
        else if (closes_fence(content, *fence))
            fence.reset();
        after_blank = is_blank(content);
        previous = content;
        line = end + 1;
    }
    return starts;
}

namespace {

// Reads the stretch from `start` to `end` at the joining cuts `first` to
// `apart` (a cut apart, or the end); whether it ends in code, none when the
// parts either side of a cut read as one grow past `most_bytes`.
std::optional<bool> read_joined(const std::vector<PartCut>& cuts, std::size_t first, std::size_t apart,
    std::size_t start, std::size_t end, std::size_t most_bytes, PartReader& reader)
{
    struct Part {
        std::size_t start = 0;
        PartReader::Mark before;
        PartEdges edges;
    };
    // The parts read so far: the last one may be joined to the next.
    std::vector<Part> parts;
    for (std::size_t i = first;; ++i) {
        const std::size_t stop = i < apart ? cuts[i].at : end;
        const auto after = [&parts]() -> std::optional<JoinEdge> {
            return parts.empty() ? std::nullopt : parts.back().edges.end;
        };
        Part part{start, reader.mark(), reader.read(start, stop, after())};
        const auto joins = [&] {
            const PartEdges& before = parts.back().edges;
            return !before.ends_in_code && before.end && before.end == part.edges.start
                && reader.join_last_part(part.start);
        };
        while (!parts.empty() && !joins()) {
            const Part previous = parts.back();
            parts.pop_back();
            if (stop - previous.start > most_bytes)
                return std::nullopt;
            reader.back_to(previous.before);
            part = {previous.start, previous.before, reader.read(previous.start, stop, after())};
        }
        parts.push_back(part);
        if (i == apart)
            return part.edges.ends_in_code;
        start = stop;
    }
}

} // namespace

bool read_in_parts(std::size_t text_size, std::size_t part_bytes, const std::vector<PartCut>& cuts, PartReader& reader)
{
    std::size_t start = 0;
    for (std::size_t first = 0; first <= cuts.size();) {
        std::size_t apart = first;
        while (apart < cuts.size() && cuts[apart].joins)
            ++apart;
        const std::size_t end = apart < cuts.size() ? cuts[apart].at : text_size;
        const PartReader::Mark before = reader.mark();
        std::optional<bool> in_code = read_joined(cuts, first, apart, start, end, 4 * part_bytes, reader);
        if (!in_code) {
            reader.back_to(before);
            in_code = reader.read(start, end, std::nullopt).ends_in_code;
        }
        if (apart < cuts.size() && *in_code)
            return false;
        start = end;
        first = apart + 1;
    }
    return true;
}

bool joins_across(std::string_view text, int before, std::uint64_t before_start, int after, std::uint64_t after_start,
    std::uint64_t at)
{
    if (before != after || after_start < at || text.find('\n', at) < after_start)
        return false;
    if (before != CMARK_NODE_LIST)
        return true;
    // The whole line around a position: a list starts at its first item's
    // mark, past the spaces before it.
    const auto line_at = [text](std::uint64_t position) {
        const std::size_t at = std::min<std::uint64_t>(position, text.size());
        const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
        const std::string_view rest = text.substr(start);
        return rest.substr(0, rest.find('\n'));
    };
    // An item as far in as the first goes on with the list.
    const auto mark = item_mark(line_at(at));
    return mark && mark == item_mark(line_at(before_start));
}

PartEdges part_edges(cmark_node* document)
{
    PartEdges edges;
    for (cmark_node* node = cmark_node_last_child(document); node; node = cmark_node_last_child(node)) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_CODE_BLOCK || type == CMARK_NODE_HTML_BLOCK)
            edges.ends_in_code = true;
    }
    const auto joinable = [](cmark_node* block, cmark_node* (*inner)(cmark_node*)) -> std::optional<JoinEdge> {
        int quotes = 0;
        for (; block && cmark_node_get_type(block) == CMARK_NODE_BLOCK_QUOTE; block = inner(block))
            ++quotes;
        if (!block)
            return std::nullopt;
        const cmark_node_type type = cmark_node_get_type(block);
        if (type == CMARK_NODE_LIST)
            return JoinEdge{quotes, true};
        if (type == CMARK_NODE_PARAGRAPH)
            return JoinEdge{quotes, false};
        if (quotes == 0 && extension_node(block) == ExtensionNode::Table)
            return JoinEdge{0, false, true};
        return std::nullopt;
    };
    edges.end = joinable(cmark_node_last_child(document), cmark_node_last_child);
    edges.start = joinable(cmark_node_first_child(document), cmark_node_first_child);
    return edges;
}

std::vector<InlineBlock> long_inline_blocks(std::string_view text, std::size_t bytes)
{
    std::vector<InlineBlock> blocks;
    // No such block is longer than the stretch of lines it stands in.
    const std::string plain = without_inlines_past(text, bytes);
    if (plain.empty())
        return blocks;
    std::vector<std::size_t> line_starts{0};
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        line_starts.push_back(at + 1);
    const auto offset = [&](int line, int column) {
        const auto index = static_cast<std::size_t>(std::max(line, 1) - 1);
        if (index >= line_starts.size())
            return text.size();
        return std::min(line_starts[index] + static_cast<std::size_t>(std::max(column, 1) - 1), text.size());
    };
    const DocumentNode document = parse_markdown(plain);
    cmark_iter* iter = cmark_iter_new(document.get());
    for (auto event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || !parses_inlines_together(node))
            continue;
        const std::size_t start = offset(cmark_node_get_start_line(node), cmark_node_get_start_column(node));
        const std::size_t end =
            std::min(offset(cmark_node_get_end_line(node), cmark_node_get_end_column(node)) + 1, text.size());
        if (end > start && end - start > bytes)
            blocks.push_back({start, end, quotes_around(node)});
    }
    cmark_iter_free(iter);
    // Footnotes come last in the tree.
    std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return blocks;
}

std::string with_far_inlines_as_references(std::string_view text, std::size_t kept)
{
    const std::vector<InlineBlock> blocks = long_inline_blocks(text, kept);
    if (blocks.empty())
        return {};
    std::string written;
    written.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0;
    for (const InlineBlock& block : blocks) {
        std::size_t at = std::max(block.start + kept, copied);
        // From the start of a run of backslashes, so that escapes pair up.
        while (at > copied && text[at - 1] == '\\')
            --at;
        written.append(text.substr(copied, at - copied));
        for (; at < block.end; ++at) {
            const char c = text[at];
            if (c == '\\' && at + 1 < block.end && is_ascii_punctuation(text[at + 1])) {
                written += text.substr(at, 2);
                ++at;
            } else if (opens_inline(c)) {
                written += "&#" + std::to_string(static_cast<int>(c)) + ";";
            } else {
                written += c;
            }
        }
        copied = std::max(copied, block.end);
    }
    written.append(text.substr(copied));
    return written;
}

} // namespace scrivlet::markdown
