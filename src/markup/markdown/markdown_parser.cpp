#include "src/markup/markdown/markdown_parser.h"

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
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t found = text.find('\n', line);
        const std::size_t end = found == std::string_view::npos ? text.size() : found;
        if (end - line > kept && !one_character_line(text.substr(line, end - line))) {
            if (plain.empty())
                plain.assign(text);
            std::replace_if(plain.begin() + static_cast<std::ptrdiff_t>(line + kept),
                plain.begin() + static_cast<std::ptrdiff_t>(end), opens_inline, ' ');
        }
        line = end + 1;
    }
    return plain;
}

} // namespace scrivlet::markdown
