/*
 * Turns a replacement text into an alternating list of literal runs and group references. The scan
 * jumps from one dollar sign to the next, passes the text in between to add_literal, and lets
 * resolve_group check each name against the automaton. The parts therefore hold only group indexes
 * the automaton accepted, and no name has to be looked up again later.
 */
#include "engine/bulk_search/replacement_template.h"

#include <charconv>

namespace scrivlet::engine {

namespace {

bool is_name_char(char c)
{
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name of decimal digits, optionally after one "+", that fits in 64 bits.
std::optional<std::uint64_t> group_number(std::string_view name)
{
    if (name.starts_with('+'))
        name.remove_prefix(1);
    if (name.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    // Overflow sets the error, while trailing characters leave end short, so "1a" is no number.
    // Both then go on to the lookup by name.
    if (error != std::errc() || end != name.data() + name.size())
        return std::nullopt;
    return value;
}

std::optional<std::size_t> resolve_group(std::string_view name, const regex::Automaton& automaton)
{
    std::optional<std::uint64_t> number = group_number(name);
    if (!number) {
        auto index = automaton.group_index(name);
        if (!index)
            return std::nullopt;
        number = *index;
    }
    // The bound is inclusive: with a group_count of 2, the numbers 0, 1 and 2 pass and 3 is
    // dropped.
    if (*number > automaton.group_count())
        return std::nullopt;
    return std::size_t(*number);
}

void add_literal(ReplacementTemplate& parts, std::string_view text)
{
    if (text.empty())
        return;
    // Neighbouring literals are merged, so "a$$b" arrives as "a", "$" and "b" but makes the single
    // part "a$b".
    if (!parts.empty() && !parts.back().group)
        parts.back().literal.append(text);
    else
        parts.push_back({std::string(text), std::nullopt});
}

} // namespace

ReplacementTemplate parse_replacement(std::string_view text, const regex::Automaton& automaton)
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
        // An unclosed brace leaves close at npos. The branch below then finds no name character at
        // "{", keeps the "$" as text and resumes at the brace.
        const std::size_t close = after < text.size() && text[after] == '{' ? text.find('}', after + 1)
                                                                             : std::string_view::npos;
        if (close != std::string_view::npos) {
            name = text.substr(after + 1, close - after - 1);
            i = close + 1;
        } else {
            std::size_t end = after;
            // The longest run is taken, so "$1a" asks for a group named "1a"; "${1}a" gives group
            // 1 followed by "a".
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
        if (auto group = resolve_group(name, automaton))
            parts.push_back({std::string(), group});
    }
}

} // namespace scrivlet::engine
