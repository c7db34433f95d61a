/*
 * Expands a replacement template in one pass from left to right, appending to `out`. Literal
 * stretches are copied as they are, while each group reference goes through make_ref to the
 * caller's callback, which supplies the text. Expanded text is not scanned again, so a `$` inside
 * a group's text stays as it is.
 */
#include "src/text/find/replace_template.h"

#include <charconv>

namespace scrivlet::find {
namespace {

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Gives a number only if the parse uses up the whole name without overflow: "12" becomes 12, while
// "1a" stays a name.
GroupRef make_ref(std::string_view name)
{
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (!name.empty() && error == std::errc() && end == name.data() + name.size())
        return {name, number};
    return {name, std::nullopt};
}

} // namespace

void expand_replacement(std::string_view replacement,
                        const std::function<std::optional<std::string_view>(const GroupRef&)>& group,
                        std::string& out)
{
    std::size_t i = 0;
    while (i < replacement.size()) {
        const std::size_t dollar = replacement.find('$', i);
        if (dollar == std::string_view::npos) {
            out.append(replacement.substr(i));
            return;
        }
        out.append(replacement.substr(i, dollar - i));
        i = dollar + 1;
        if (i < replacement.size() && replacement[i] == '$') {
            out.push_back('$');
            ++i;
            continue;
        }
        std::string_view name;
        if (i < replacement.size() && replacement[i] == '{') {
            const std::size_t close = replacement.find('}', i + 1);
            // Without a closing brace only the `$` is written; `i` still points at the brace, so
            // the rest is copied as ordinary text.
            if (close == std::string_view::npos) {
                out.push_back('$');
                continue;
            }
            name = replacement.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // The longest run of name characters is taken, so `$1a` asks for "1a" and `${1}a` is
            // needed for group 1 followed by "a".
            std::size_t end = i;
            while (end < replacement.size() && is_name_char(replacement[end]))
                ++end;
            if (end == i) {
                out.push_back('$');
                continue;
            }
            name = replacement.substr(i, end - i);
            i = end;
        }
        if (const auto text = group(make_ref(name)))
            out.append(*text);
    }
}

} // namespace scrivlet::find
