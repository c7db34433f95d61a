/*
 * Compiles the pattern once with Oniguruma and searches each text from each start, one row of
 * results per text. The compiled regex belongs to this function and is freed before it returns.
 */
#include "tests/libs/textmate/onig_oracle.h"

#include <oniguruma.h>

#include <algorithm>
#include <string>

namespace scrivlet::textmate::testing {

std::vector<std::vector<bool>> oniguruma_finds(
    std::string_view pattern, const std::vector<std::string>& texts, const std::vector<std::size_t>& starts)
{
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    OnigRegex regex = nullptr;
    OnigErrorInfo error;
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
    // ONIG_OPTION_CAPTURE_GROUP keeps plain groups capturing in a pattern that also has named
    // ones.
    if (onig_new(
            &regex, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &error)
        != ONIG_NORMAL)
        return {};
    std::vector<std::vector<bool>> found;
    for (const auto& text : texts) {
        const auto* s = reinterpret_cast<const OnigUChar*>(text.data());
        const auto* end = s + text.size();
        auto& row = found.emplace_back();
        for (const std::size_t start : starts) {
            const auto* from = s + std::min(start, text.size());
            // The search gets the whole text and a separate start, so a lookbehind can see what
            // lies before the start. A match returns its position, zero or more, and a mismatch or
            // error is negative.
            row.push_back(onig_search(regex, s, end, from, end, nullptr, ONIG_OPTION_NONE) >= 0);
        }
    }
    onig_free(regex);
    return found;
}

} // namespace scrivlet::textmate::testing
