#include "src/markup/markdown/markdown_parser.h"

#include "src/markup/markdown/math_syntax.h"
#include "src/markup/markdown/parse_arena.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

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

} // namespace scrivlet::markdown
