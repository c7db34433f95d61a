#include "src/markup/markdown/math_syntax.h"

#include "src/markup/markdown/parse_arena.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdint>
#include <string>

namespace scrivlet::markdown {
namespace {

// Math nodes are inline code nodes that carry this extension: a consumer that
// knows nothing of math still shows the source as code, and every container
// that may hold code (table cells included) may hold math.
char display_tag;

bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner {
public:
    explicit Scanner(cmark_inline_parser* parser) : parser_(parser) {}

    // 0 past the end of the paragraph; the parser has replaced NUL bytes.
    unsigned char at(int pos) const { return cmark_inline_parser_peek_at(parser_, pos); }

    // The position of the closing delimiter of `width` dollar signs, starting
    // the search at `from`; a backslash keeps the next character (so "\$"
    // stays inside the formula). -1 when the paragraph ends first.
    int find_close(int from, int width) const
    {
        for (int pos = from; at(pos) != 0; ++pos) {
            if (at(pos) == '\\' && at(pos + 1) != 0) {
                ++pos;
                continue;
            }
            if (at(pos) != '$')
                continue;
            if (width == 2 && at(pos + 1) == '$')
                return pos;
            if (width == 1 && !is_space(at(pos - 1)))
                return pos;
        }
        return -1;
    }

    std::string text(int from, int to) const
    {
        std::string out;
        out.reserve(static_cast<std::size_t>(to - from));
        for (int pos = from; pos < to; ++pos)
            out.push_back(static_cast<char>(at(pos)));
        return out;
    }

private:
    cmark_inline_parser* parser_;
};

cmark_node* match_math(cmark_syntax_extension* extension, cmark_parser* /*parser*/, cmark_node* /*parent*/,
                       unsigned char character, cmark_inline_parser* inline_parser)
{
    if (character != '$')
        return nullptr;
    const Scanner scanner(inline_parser);
    const int start = cmark_inline_parser_get_offset(inline_parser);
    const bool display = scanner.at(start + 1) == '$';
    const int width = display ? 2 : 1;
    const int content = start + width;
    if (scanner.at(content) == 0 || (!display && is_space(scanner.at(content))))
        return nullptr;
    const int close = scanner.find_close(display ? content : content + 1, width);
    if (close < 0 || close == content)
        return nullptr;

    cmark_node* node = cmark_node_new_with_mem_and_ext(CMARK_NODE_CODE, ParseArena::parsing_mem(), extension);
    cmark_node_set_literal(node, scanner.text(content, close).c_str());
    if (display)
        cmark_node_set_user_data(node, &display_tag);
    cmark_inline_parser_set_offset(inline_parser, close + width);
    return node;
}

} // namespace

cmark_syntax_extension* math_syntax_extension()
{
    static cmark_syntax_extension* const extension = [] {
        cmark_syntax_extension* made = cmark_syntax_extension_new("scrivlet-math");
        cmark_llist* special = cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                                  reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
        cmark_syntax_extension_set_special_inline_chars(made, special);
        cmark_syntax_extension_set_match_inline_func(made, match_math);
        return made;
    }();
    return extension;
}

bool is_math(cmark_node* node)
{
    return cmark_node_get_type(node) == CMARK_NODE_CODE && cmark_node_get_syntax_extension(node) == math_syntax_extension();
}

bool is_display_math(cmark_node* node)
{
    return is_math(node) && cmark_node_get_user_data(node) == &display_tag;
}

std::string_view math_source(cmark_node* node)
{
    if (!is_math(node))
        return {};
    const char* literal = cmark_node_get_literal(node);
    return literal ? std::string_view(literal) : std::string_view();
}

} // namespace scrivlet::markdown
