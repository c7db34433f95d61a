#include "src/markup/markdown/math_syntax.h"

#include "src/markup/markdown/parse_arena.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

} // namespace

// Where a formula may close in one paragraph, read in one pass: dollar signs
// not escaped (an odd run of backslashes before a sign keeps it in the
// formula), those not after white space for "$", those followed by a second
// sign for "$$".
struct MathParseScope::Closers {
    const void* subject = nullptr;
    const void* paragraph = nullptr;
    std::vector<int> single;
    std::vector<int> pair;

    void read(const Scanner& scanner)
    {
        single.clear();
        pair.clear();
        int backslashes = 0;
        for (int pos = 0; scanner.at(pos) != 0; ++pos) {
            const unsigned char c = scanner.at(pos);
            if (c == '$' && backslashes % 2 == 0) {
                if (pos > 0 && !is_space(scanner.at(pos - 1)))
                    single.push_back(pos);
                if (scanner.at(pos + 1) == '$')
                    pair.push_back(pos);
            }
            backslashes = c == '\\' ? backslashes + 1 : 0;
        }
    }

    // The first closing delimiter of `width` signs at or after `from`; -1
    // when the paragraph ends first.
    int find(int from, int width) const
    {
        const std::vector<int>& closers = width == 2 ? pair : single;
        const auto found = std::lower_bound(closers.begin(), closers.end(), from);
        return found == closers.end() ? -1 : *found;
    }
};

namespace {

thread_local MathParseScope::Closers* scope_closers = nullptr;

// The closers of the paragraph the parser reads: remembered by the scope of
// the parse, else read for this sign alone.
int find_close(cmark_inline_parser* parser, cmark_node* paragraph, const Scanner& scanner, int from, int width)
{
    MathParseScope::Closers* closers = scope_closers;
    MathParseScope::Closers alone;
    if (!closers)
        closers = &alone;
    if (closers == &alone || closers->subject != parser || closers->paragraph != paragraph) {
        closers->read(scanner);
        closers->subject = parser;
        closers->paragraph = paragraph;
    }
    return closers->find(from, width);
}

cmark_node* match_math(cmark_syntax_extension* extension, cmark_parser* /*parser*/, cmark_node* parent,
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
    const int close = find_close(inline_parser, parent, scanner, display ? content : content + 1, width);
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

MathParseScope::MathParseScope()
    : closers_(std::make_unique<Closers>()),
      previous_(std::exchange(scope_closers, closers_.get()))
{
}

MathParseScope::~MathParseScope()
{
    scope_closers = previous_;
}

cmark_syntax_extension* math_syntax_extension()
{
    static cmark_syntax_extension* const extension = [] {
        cmark_syntax_extension* made = cmark_syntax_extension_new("scrivlet-math");
        cmark_llist* special = cmark_llist_append(
            cmark_get_default_mem_allocator(), nullptr, reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
        cmark_syntax_extension_set_special_inline_chars(made, special);
        cmark_syntax_extension_set_match_inline_func(made, match_math);
        return made;
    }();
    return extension;
}

bool is_math(cmark_node* node)
{
    return cmark_node_get_type(node) == CMARK_NODE_CODE
        && cmark_node_get_syntax_extension(node) == math_syntax_extension();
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
