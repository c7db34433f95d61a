/*
 * Makes heading anchors and decodes link targets. Both work from text made valid UTF-8, but at
 * opposite ends: the slug repairs its input before reading characters, while the link path is
 * repaired only after its escapes have become bytes.
 */
#include "src/util/markdown.h"

#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <memory>
#include <optional>
#include <unicode/ucasemap.h>

namespace scrivlet {
namespace {

std::string to_lower(std::string_view text)
{
    // The ICU calls do nothing once the status holds a failure, which is why it is reset between
    // the two passes.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status))
        return std::string(text);
    // Full lower-casing can grow a character, so size the result first.
    const auto length = static_cast<int32_t>(text.size());
    const int32_t needed = ucasemap_utf8ToLower(map.get(), nullptr, 0, text.data(), length, &status);
    // The sizing pass has no buffer, so an overflow is its expected answer and not a failure.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(text);
    std::string lowered(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    ucasemap_utf8ToLower(map.get(), lowered.data(), needed, text.data(), length, &status);
    return U_SUCCESS(status) ? lowered : std::string(text);
}

std::optional<unsigned> hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

} // namespace

std::string heading_slug(std::string_view text)
{
    const std::string lowered = to_lower(utf8::to_valid(text));
    std::string slug;
    bool last_is_hyphen = false;
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        const char32_t c = utf8::decode_next(lowered, pos);
        if (is_white_space(c)) {
            // Only hyphens made from white space are held back; typed ones are all kept. "A - b"
            // gives "a--b", while "A , b" gives "a-b", since a dropped character leaves the flag
            // as it was.
            if (!slug.empty() && !last_is_hyphen) {
                slug.push_back('-');
                last_is_hyphen = true;
            }
        } else if (c == '-' || c == '_' || is_alphanumeric(c)) {
            utf8::append(slug, c);
            last_is_hyphen = c == '-';
        }
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos)
        return {};
    const auto last = slug.find_last_not_of('-');
    return slug.substr(first, last - first + 1);
}

std::string decode_link_path(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more bytes, so "%4" at the end stays as written. Decoded bytes are
        // not read again: "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hex_value(text[i + 1]);
            const auto low = hex_value(text[i + 2]);
            if (high && low) {
                bytes.push_back(static_cast<char>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Checked as a whole, because one character may span several escapes, as in "%C3%A9".
    return utf8::to_valid(bytes);
}

} // namespace scrivlet
