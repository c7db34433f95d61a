#include "src/text/highlight/fold_ranges.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace scrivlet {
namespace {

constexpr std::array<std::string_view, 6> markup_languages{"html", "htm", "xml", "svg", "vue", "svelte"};
constexpr std::array<std::string_view, 14> void_elements{
    "br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input", "param", "track", "source"};
constexpr std::array<std::string_view, 4> raw_text_elements{"pre", "style", "script", "textarea"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view name)
{
    return std::find(set.begin(), set.end(), name) != set.end();
}

void add_range(std::vector<FoldRange>& ranges, std::uint32_t start, std::uint32_t end)
{
    if (end >= start + 2)
        ranges.push_back({start, end});
}

void sort_ranges(std::vector<FoldRange>& ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const FoldRange& a, const FoldRange& b) { return a.start_line < b.start_line; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const FoldRange& a, const FoldRange& b) { return a.start_line == b.start_line; }),
                 ranges.end());
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

std::uint32_t count_line_breaks(std::string_view text)
{
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

struct OpenElement {
    std::string name;
    std::uint32_t line;
};

class TagScanner {
public:
    TagScanner(std::string_view text, std::vector<FoldRange>& ranges) : text_(text), ranges_(ranges) {}

    void run()
    {
        while (pos_ < text_.size()) {
            if (raw_text_) {
                scan_raw_text();
                continue;
            }
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c != '<') {
                ++pos_;
            } else if (starts_with("<!--")) {
                if (!skip_section(4, "-->"))
                    return;
            } else if (starts_with("<![CDATA[")) {
                if (!skip_section(9, "]]>"))
                    return;
            } else {
                scan_tag();
            }
        }
    }

private:
    bool starts_with(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }

    void scan_raw_text()
    {
        const char c = text_[pos_];
        if (c == '\n')
            ++line_;
        if (c == '<' && text_.substr(pos_ + 1).starts_with("/") &&
            text_.substr(pos_ + 2).starts_with(*raw_text_))
            raw_text_.reset();
        ++pos_;
    }

    // Skips a comment or character-data section; false when it never ends.
    bool skip_section(std::size_t opener_length, std::string_view closer)
    {
        const auto close = text_.find(closer, pos_ + opener_length);
        if (close == std::string_view::npos)
            return false;
        const auto end = close + closer.size();
        line_ += count_line_breaks(text_.substr(pos_, end - pos_));
        pos_ = end;
        return true;
    }

    void scan_tag()
    {
        std::size_t i = pos_ + 1;
        const bool end_tag = i < text_.size() && text_[i] == '/';
        if (end_tag)
            ++i;
        const auto name_start = i;
        while (i < text_.size() && is_name_char(text_[i]))
            ++i;
        if (i == name_start) {
            ++pos_;
            return;
        }
        std::string name(text_.substr(name_start, i - name_start));
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        bool self_closing = false;
        char quote = 0;
        for (; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '\n')
                ++line_;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '/' && i + 1 < text_.size() && text_[i + 1] == '>') {
                self_closing = true;
            } else if (c == '>') {
                break;
            }
        }
        pos_ = std::min(i + 1, text_.size());
        if (end_tag)
            close_element(name);
        else if (!self_closing && !contains(void_elements, name))
            open_element(std::move(name));
    }

    void open_element(std::string name)
    {
        if (contains(raw_text_elements, name))
            raw_text_ = name;
        open_.push_back({std::move(name), line_});
    }

    void close_element(const std::string& name)
    {
        const auto it = std::find_if(open_.rbegin(), open_.rend(),
                                     [&name](const OpenElement& element) { return element.name == name; });
        if (it == open_.rend())
            return;
        add_range(ranges_, it->line, line_);
        open_.erase(std::prev(it.base()), open_.end());
    }

    std::string_view text_;
    std::vector<FoldRange>& ranges_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 0;
    std::vector<OpenElement> open_;
    std::optional<std::string> raw_text_;
};

} // namespace

bool is_markup_language(std::string_view language)
{
    return contains(markup_languages, language);
}

BraceSummary summarize_braces(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    BraceSummary summary;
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
        case '`':
            quote = c;
            break;
        case '#':
            return summary;
        case '/':
            if (i + 1 >= line.size() || line[i + 1] == '/')
                return summary;
            break;
        case '{':
            ++summary.opens;
            break;
        case '}':
            // A brace closed on its own line folds nothing.
            if (summary.opens > 0)
                --summary.opens;
            else
                ++summary.closes;
            break;
        default:
            break;
        }
    }
    return summary;
}

std::vector<FoldRange> brace_fold_ranges(const std::vector<BraceSummary>& lines)
{
    std::vector<FoldRange> ranges;
    std::vector<std::uint32_t> open;
    for (std::uint32_t line = 0; line < lines.size(); ++line) {
        const BraceSummary& summary = lines[line];
        for (std::uint32_t i = 0; i < summary.closes && !open.empty(); ++i) {
            add_range(ranges, open.back(), line);
            open.pop_back();
        }
        open.insert(open.end(), summary.opens, line);
    }
    sort_ranges(ranges);
    return ranges;
}

std::vector<FoldRange> compute_fold_ranges(std::string_view language, std::string_view text)
{
    if (text.empty())
        return {};
    std::vector<BraceSummary> lines;
    std::size_t line_start = 0;
    for (;;) {
        const auto line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) {
            lines.push_back(summarize_braces(text.substr(line_start)));
            break;
        }
        lines.push_back(summarize_braces(text.substr(line_start, line_end - line_start)));
        line_start = line_end + 1;
    }
    std::vector<FoldRange> ranges = brace_fold_ranges(lines);
    if (is_markup_language(language)) {
        TagScanner(text, ranges).run();
        sort_ranges(ranges);
    }
    return ranges;
}

} // namespace scrivlet
