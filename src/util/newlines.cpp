/*
 * Counts the line endings of a text, decides from the counts whether CRLF prevails, and turns
 * every ending into LF. Normalizing loses the original endings, so the decision has to be taken on
 * the text before it.
 */
#include "src/util/newlines.h"

#include <algorithm>
#include <cstring>

namespace scrivlet {

LineEndingCounts count_line_endings(std::string_view text)
{
    const auto all_lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::size_t crlf = 0;
    const char* const end = text.data() + text.size();
    const char* cr = text.empty() ? nullptr : static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
    while (cr) {
        const char* next = cr + 1;
        if (next < end && *next == '\n')
            ++crlf;
        // The search resumes right after this CR, so in CR CR LF the second one still finds its
        // pair.
        cr = next < end ? static_cast<const char*>(std::memchr(next, '\r', end - next)) : nullptr;
    }
    return {crlf, all_lf - crlf};
}

bool uses_crlf(std::string_view text)
{
    // Most texts hold no carriage return: no line needs counting.
    if (text.find('\r') == std::string_view::npos)
        return false;
    const LineEndingCounts counts = count_line_endings(text);
    return counts.crlf > 0 && counts.crlf >= counts.lone_lf;
}

std::string normalize_newlines(std::string text)
{
    const auto first_cr = text.find('\r');
    if (first_cr == std::string::npos)
        return text;
    // Compacts in place: the write position never passes the read position, because each step
    // writes one byte and reads one or two.
    std::size_t out = first_cr;
    for (std::size_t in = first_cr; in < text.size(); ++in) {
        const char c = text[in];
        if (c != '\r') {
            text[out++] = c;
            continue;
        }
        text[out++] = '\n';
        if (in + 1 < text.size() && text[in + 1] == '\n')
            ++in;
    }
    text.resize(out);
    return text;
}

} // namespace scrivlet
