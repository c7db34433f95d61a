/*
 * Turns a replacement string into a list of literal and group parts in one pass from left to
 * right. The scan jumps from one "$" to the next, hands the text in between to add_literal, and
 * passes each name it cuts out through reference to the caller's resolver.
 */
#include "src/util/replacement_template.h"

#include <charconv>

namespace scrivlet {
namespace {

bool is_name_char(char c)
{
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

GroupReference reference(std::string_view name, ReplacementSyntax syntax)
{
    std::string_view digits = name;
    if (syntax.plus_sign_in_numbers && digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return {name, std::nullopt};
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must span the whole name: "1a" stops at "a" and a value over 64 bits gives an
    // error, so both stay plain names.
    if (error != std::errc() || end != digits.data() + digits.size())
        return {name, std::nullopt};
    return {name, value};
}

void add_literal(ReplacementTemplate& parts, std::string_view text)
{
    if (text.empty())
        return;
    // "a$$b" arrives here as "a", "$" and "b" and leaves one part, "a$b".
    if (!parts.empty() && !parts.back().group)
        parts.back().literal.append(text);
    else
        parts.push_back({std::string(text), std::nullopt});
}

} // namespace

ReplacementTemplate parse_replacement(std::string_view text, const GroupResolver& resolve, ReplacementSyntax syntax)
{
    ReplacementTemplate parts;
    std::size_t i = 0;
    for (;;) {
        const std::size_t dollar = text.find('$', i);
        if (dollar == std::string_view::npos) {
            add_literal(parts, text.substr(i));
            return parts;
        }
        add_literal(parts, text.substr(i, dollar - i));
        const std::size_t after = dollar + 1;
        if (after < text.size() && text[after] == '$') {
            add_literal(parts, "$");
            i = after + 1;
            continue;
        }
        std::string_view name;
        // An unclosed "${" leaves this at npos. The name scan below then stops at once on "{", so
        // the "$" becomes literal and reading resumes at the "{".
        const std::size_t close =
            after < text.size() && text[after] == '{' ? text.find('}', after + 1) : std::string_view::npos;
        if (close != std::string_view::npos) {
            name = text.substr(after + 1, close - after - 1);
            i = close + 1;
        } else {
            std::size_t end = after;
            while (end < text.size() && is_name_char(text[end]))
                ++end;
            if (end == after) {
                add_literal(parts, "$");
                i = after;
                continue;
            }
            name = text.substr(after, end - after);
            i = end;
        }
        // An unresolved group adds no part, so with no group "x" the text "a${x}b" becomes the
        // single literal "ab".
        if (auto group = resolve(reference(name, syntax)))
            parts.push_back({std::string(), group});
    }
}

} // namespace scrivlet
