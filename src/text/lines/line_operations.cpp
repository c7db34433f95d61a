/*
 * Sorts, deduplicates and replaces over a whole text held in memory. The line operations split the
 * input into views, reorder or filter those views, and copy the bytes once when joining, so the
 * input must stay alive and unmoved until then. Their output uses bare line feeds whatever the
 * input had, while replacing works on raw bytes and leaves line breaks alone.
 */
#include "src/text/lines/line_operations.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace scrivlet {
namespace {

// The lines of an LF text: a final LF starts no further line and a CR right
// before an LF belongs to the line break.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    lines.reserve(text.size() / 72 + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(start, end - start);
        // "a\r\nb\r" gives "a" and "b\r": a CR with no LF after it is content and stays.
        if (feed != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (feed == std::string_view::npos)
            break;
        start = feed + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines, bool final_feed)
{
    // One byte per line for its feed and one spare, so the appends below need no reallocation.
    std::size_t size = lines.size() + 1;
    for (const auto line : lines)
        size += line.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out.push_back('\n');
        out.append(lines[i]);
    }
    if (final_feed)
        out.push_back('\n');
    return out;
}

} // namespace

LineOpResult sort_lines(std::string_view text)
{
    auto lines = split_lines(text);
    // string_view compares as unsigned bytes via char_traits<char>::compare.
    std::sort(lines.begin(), lines.end());
    return {join_lines(lines, text.ends_with('\n')), std::nullopt};
}

LineOpResult dedup_lines(std::string_view text)
{
    const auto lines = split_lines(text);
    std::unordered_set<std::string_view> seen;
    seen.reserve(text.size() / 72 + 1);
    std::vector<std::string_view> kept;
    kept.reserve(text.size() / 72 + 1);
    for (const auto line : lines) {
        // The set compares the viewed bytes and not their addresses, and insert reports true only
        // for the first of equal lines. "a\r\nb\na\n" becomes "a\nb\n" with a count of 1.
        if (seen.insert(line).second)
            kept.push_back(line);
    }
    const std::uint64_t removed = lines.size() - kept.size();
    return {join_lines(kept, text.ends_with('\n')), removed};
}

LineOpResult replace_all(std::string_view find, std::string_view replacement, std::string_view text)
{
    // An empty pattern matches at every position without moving start, so the loop below would
    // never end.
    if (find.empty())
        return {std::string(text), 0};
    std::string out;
    out.reserve(text.size());
    std::uint64_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t hit = text.find(find, start);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(start, hit - start));
        out.append(replacement);
        // The search goes on behind the match in the original text: "aa" is found once in "aaa",
        // and inserted replacement text is not searched again.
        start = hit + find.size();
        ++count;
    }
    // After a match at the very end start equals text.size(), for which substr gives an empty
    // view.
    out.append(text.substr(start));
    return {std::move(out), count};
}

} // namespace scrivlet
