// HTML character references, decoded as the WHATWG parsing algorithm does
// (named and numeric character reference states). The tables come from
// scripts/generate-html-entities.py. Cost: a binary search per candidate
// name length, a handful per ampersand. Tests:
// tests/preview_html/html_parser_test.cpp.
#include "src/markup/html/character_references.h"

#include "src/util/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace scrivlet::html {
namespace {

// One row of the named table, its name stored without "&" and ";" because find_named looks it up
// that way. The rows must be in ascending byte order of the name, since the lookup is a binary
// search.
struct NamedReference {
    std::string_view name;
    std::string_view text;
    bool legacy; // also recognised without the ";"
};

// A numeric code that stands for a character other than its own number; numeric_character asks
// these rows before it checks the range.
struct RemappedReference {
    std::uint32_t code;
    char32_t character;
};

#include "src/markup/html/named_references.inc"

// Bounds the scan in named_reference, so a long run of letters after an ampersand costs no more
// than the longest name.
constexpr std::size_t longest_name = std::max_element(named_references.begin(), named_references.end(),
    [](const auto& a, const auto& b) { return a.name.size() < b.name.size(); }) -> name.size();
// Caps the lookups made without ";": no longer prefix can be a legacy name.
constexpr std::size_t longest_legacy_name = [] {
    std::size_t longest = 0;
    for (const NamedReference& entry : named_references)
        longest = entry.legacy ? std::max(longest, entry.name.size()) : longest;
    return longest;
}();

bool is_ascii_alphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

const NamedReference* find_named(std::string_view name)
{
    const auto found = std::lower_bound(named_references.begin(), named_references.end(), name,
        [](const NamedReference& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != named_references.end() && found->name == name ? &*found : nullptr;
}

// Tries the whole name when a ";" closes it, then ever shorter legacy prefixes. "&notit;" has no
// entry for "notit", so "not" is taken with length 4 and "it;" stays in the text; in an attribute
// the "i" that follows leaves all of it as text.
std::optional<CharacterReference> named_reference(std::string_view text, bool in_attribute)
{
    std::size_t run = 1;
    while (run < text.size() && run <= longest_name && is_ascii_alphanumeric(text[run]))
        ++run;
    const std::string_view name = text.substr(1, run - 1);
    if (name.empty())
        return std::nullopt;
    const bool closed = run < text.size() && text[run] == ';';
    if (closed) {
        if (const NamedReference* entry = find_named(name))
            return CharacterReference{run + 1, std::string(entry->text)};
    }
    // Without its ";", only a legacy name counts, and the longest one wins.
    for (std::size_t length = std::min(name.size(), longest_legacy_name); length > 0; --length) {
        const NamedReference* entry = find_named(name.substr(0, length));
        if (!entry || !entry->legacy)
            continue;
        const std::size_t end = 1 + length;
        // An attribute such as "?a=1&copy=2" keeps its ampersand because "=" follows the name. Any
        // shorter prefix would be followed by a letter or digit, so the search can stop here.
        const bool followed = end < text.size() && (text[end] == '=' || is_ascii_alphanumeric(text[end]));
        if (in_attribute && followed)
            return std::nullopt;
        return CharacterReference{end, std::string(entry->text)};
    }
    return std::nullopt;
}

// The remapped codes come first because some of them, such as the C1 controls, would pass the
// range check and be returned unchanged.
char32_t numeric_character(std::uint32_t code)
{
    const auto remapped = std::find_if(remapped_references.begin(), remapped_references.end(),
        [code](const RemappedReference& entry) { return entry.code == code; });
    if (remapped != remapped_references.end())
        return remapped->character;
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return utf8::replacement_character;
    return static_cast<char32_t>(code);
}

// Expects "&#" at the start, which match_character_reference has checked. "&#x41;" switches to
// base 16 at the "x", reads 4 and 1 as 65, takes the ";" and gives "A" with length 6.
std::optional<CharacterReference> numeric_reference(std::string_view text)
{
    std::size_t at = 2;
    int base = 10;
    if (at < text.size() && (text[at] == 'x' || text[at] == 'X')) {
        base = 16;
        ++at;
    }
    const std::size_t digits_start = at;
    // Held to at most 0x110000, so the next step reaches no more than 0x110000 * 16 + 15, well
    // inside 32 bits.
    std::uint32_t code = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            break;
        // Past Unicode the value no longer matters, only that it stays past.
        code = std::min<std::uint32_t>(
            code * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    // "&#" or "&#x" without a digit is plain text.
    if (at == digits_start)
        return std::nullopt;
    if (at < text.size() && text[at] == ';')
        ++at;
    CharacterReference reference{at, {}};
    utf8::append(reference.text, numeric_character(code));
    return reference;
}

} // namespace

std::optional<CharacterReference> match_character_reference(std::string_view text, bool in_attribute)
{
    if (text.size() < 2 || text[0] != '&')
        return std::nullopt;
    return text[1] == '#' ? numeric_reference(text) : named_reference(text, in_attribute);
}

// Replaced text is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_character_references(std::string_view text, bool in_attribute)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        const std::size_t amp = text.find('&', at);
        out.append(text.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at));
        if (amp == std::string_view::npos)
            return out;
        if (auto reference = match_character_reference(text.substr(amp), in_attribute)) {
            out += reference->text;
            at = amp + reference->length;
        } else {
            out += '&';
            // Stepping over the lone ampersand keeps the next search from finding it again.
            at = amp + 1;
        }
    }
}

} // namespace scrivlet::html
