/*
 * Turns a text into the line ranges that may fold. Each line is first reduced on its own to brace
 * counts, then a stack of opening lines pairs the counts up in line order; for markup languages a
 * scan of the tags supplies further ranges. Both sources list their ranges in the order they
 * close, and a last pass thins them to one per start line. That order matters, since the first
 * usable range seen for a start line wins.
 */
#include "src/text/highlight/fold_ranges.h"

#include "src/text/highlight/element_folds.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace scrivlet {
namespace {

constexpr std::array<std::string_view, 6> markup_languages{"html", "htm", "xml", "svg", "vue", "svelte"};

// Of the ranges that hide a line, in the order found, the first of each
// start line, sorted by start line; in time linear in the ranges and lines.
std::vector<FoldRange> first_per_start(std::initializer_list<const std::vector<FoldRange>*> found)
{
    std::uint32_t last = 0;
    for (const auto* ranges : found) {
        for (const FoldRange& range : *ranges)
            last = std::max(last, range.start_line);
    }
    // The end line kept for each start line; 0 for none, as no range ends
    // before line 2.
    std::vector<std::uint32_t> ends(std::size_t{last} + 1, 0);
    std::size_t kept = 0;
    for (const auto* ranges : found) {
        for (const FoldRange& range : *ranges) {
            // A range too short to hide a line leaves the slot open for a later one: of {3, 4} and
            // {3, 9}, the second is kept.
            if (range.end_line >= range.start_line + 2 && ends[range.start_line] == 0) {
                ends[range.start_line] = range.end_line;
                ++kept;
            }
        }
    }
    std::vector<FoldRange> out;
    out.reserve(kept);
    for (std::uint32_t line = 0; line <= last && out.size() < kept; ++line) {
        if (ends[line] != 0)
            out.push_back({line, ends[line]});
    }
    return out;
}

} // namespace

bool is_markup_language(std::string_view language)
{
    return std::find(markup_languages.begin(), markup_languages.end(), language) != markup_languages.end();
}

BraceSummary summarize_braces(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    BraceSummary summary;
    // Quote state begins anew with each call, so a quote left open hides braces up to the end of
    // its line and no further.
    char quote = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        switch (c) {
        case '"':
        case '\'':
        case '`': quote = c; break;
        case '#': return summary;
        case '/':
            if (i + 1 >= line.size() || line[i + 1] == '/')
                return summary;
            break;
        case '{': ++summary.opens; break;
        // A close cancels an open of this line before it counts against earlier lines: "} else {"
        // gives one close and one open, "{ } }" just one close.
        case '}':
            // A brace closed on its own line folds nothing.
            if (summary.opens > 0)
                --summary.opens;
            else
                ++summary.closes;
            break;
        default: break;
        }
    }
    return summary;
}

std::vector<FoldRange> brace_fold_ranges(const std::vector<BraceSummary>& lines)
{
    std::vector<FoldRange> found;
    std::vector<std::uint32_t> open;
    for (std::uint32_t line = 0; line < lines.size(); ++line) {
        const BraceSummary& summary = lines[line];
        // Closes go before this line's opens, so "} else {" ends one range and starts the next on
        // the same line. A close with nothing open is dropped.
        for (std::uint32_t i = 0; i < summary.closes && !open.empty(); ++i) {
            found.push_back({open.back(), line});
            open.pop_back();
        }
        open.insert(open.end(), summary.opens, line);
    }
    return first_per_start({&found});
}

std::vector<FoldRange> merge_fold_ranges(const std::vector<FoldRange>& braces, const std::vector<FoldRange>& closings)
{
    // Braces stand first in the list, which is what lets {2, 6} win over an element's {2, 9}.
    // Without elements nothing is left to do, as brace_fold_ranges has already thinned and sorted
    // its result.
    return closings.empty() ? braces : first_per_start({&braces, &closings});
}

std::vector<FoldRange> compute_fold_ranges(std::string_view language, std::string_view text)
{
    std::vector<std::string_view> lines;
    // What follows the last '\n' is added even when empty, so "a\n" makes two lines and an empty
    // text one.
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    std::vector<BraceSummary> braces;
    braces.reserve(lines.size());
    for (const std::string_view line : lines)
        braces.push_back(summarize_braces(line));
    if (!is_markup_language(language))
        return brace_fold_ranges(braces);
    ElementFolds elements;
    elements.reset(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        elements.scan_line(i, lines[i]);
    return merge_fold_ranges(brace_fold_ranges(braces), elements.closings());
}

} // namespace scrivlet
