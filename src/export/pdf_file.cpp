/*
 * Parses a PDF held in memory just far enough to find objects by number, and rewrites some of them
 * by appending to the bytes. The constructor takes object offsets and the trailer from the table
 * that the last startxref names; the reading methods locate an object through those offsets and
 * cut values out with skip_value and dictionary_entry. The replace methods only queue new bodies,
 * so reads go on seeing the original objects. finish consumes the file and writes the queued
 * bodies after the old bytes, then a table and trailer that point back to the old table.
 */
#include "src/export/pdf_file.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace scrivlet::exporting {
namespace {

// A page tree deeper than this is not ours.
constexpr int max_page_tree_depth = 32;

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c)
{
    return is_space(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')';
}

std::size_t skip_space(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

// Moves `at` past the digits only on success. from_chars skips no leading blanks, so callers run
// skip_space first.
std::optional<long long> read_integer(std::string_view text, std::size_t& at)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

// Just past a literal string "(...)" that starts at `at`: nested brackets
// and escaped characters included.
std::size_t skip_literal_string(std::string_view text, std::size_t at)
{
    int depth = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // The character after a backslash is passed over unseen, so an escaped bracket does not
        // change the depth.
        if (c == '\\')
            ++at;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return at + 1;
    }
    return text.size();
}

// Just past the value that starts at `at`.
std::size_t skip_value(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return at;
    // Dictionaries and arrays share one depth count: in "<</Kids [3 0 R]>>" it runs 1, 2, 1, 0 and
    // the value ends at 0. Strings are stepped over whole, so brackets inside them do not count.
    if (text.compare(at, 2, "<<") == 0 || text[at] == '[') {
        int depth = 0;
        while (at < text.size()) {
            if (text.compare(at, 2, "<<") == 0 || text.compare(at, 2, ">>") == 0) {
                depth += text[at] == '<' ? 1 : -1;
                at += 2;
            } else if (text[at] == '[' || text[at] == ']') {
                depth += text[at] == '[' ? 1 : -1;
                ++at;
            } else if (text[at] == '(') {
                at = skip_literal_string(text, at);
                continue;
            } else if (text[at] == '<') {
                const std::size_t close = text.find('>', at);
                at = close == std::string_view::npos ? text.size() : close + 1;
            } else {
                ++at;
            }
            if (depth == 0)
                return at;
        }
        return at;
    }
    if (text[at] == '(')
        return skip_literal_string(text, at);
    if (text[at] == '<') {
        const std::size_t close = text.find('>', at);
        return close == std::string_view::npos ? text.size() : close + 1;
    }
    // A name, a number, or "N G R": a reference takes three words.
    std::size_t end = at + 1;
    while (end < text.size() && !is_delimiter(text[end]))
        ++end;
    if (text[at] == '/')
        return end;
    // "12 0 R" ends after the R, while in "[0 0 595 842]" the words after the first 0 are 0 and
    // 595, so only that 0 is taken.
    std::size_t look = skip_space(text, end);
    std::size_t generation_end = look;
    if (read_integer(text, generation_end)) {
        look = skip_space(text, generation_end);
        if (look < text.size() && text[look] == 'R' && (look + 1 == text.size() || is_delimiter(text[look + 1])))
            return look + 1;
    }
    return end;
}

// An entry is exactly 20 bytes, line end included, so the space before the newline is part of the
// format. The buffer holds even a 20-digit offset.
std::string object_line(std::size_t offset)
{
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    return line;
}

} // namespace

// Walks the top level only: a nested dictionary is passed over as one value, so its keys are not
// matched. The first match wins, and the walk ends at the first word that is not a name, such as
// ">>". The result points into the text of `dictionary` and lives no longer than it.
std::optional<std::string_view> dictionary_entry(std::string_view dictionary, std::string_view key)
{
    std::size_t at = skip_space(dictionary, 0);
    if (dictionary.starts_with("<<"))
        at = skip_space(dictionary, 2);
    while (at < dictionary.size() && dictionary[at] == '/') {
        std::size_t name_end = at + 1;
        while (name_end < dictionary.size() && !is_delimiter(dictionary[name_end]))
            ++name_end;
        const std::string_view name = dictionary.substr(at + 1, name_end - at - 1);
        const std::size_t value = skip_space(dictionary, name_end);
        const std::size_t value_end = skip_value(dictionary, value);
        if (name == key)
            return dictionary.substr(value, value_end - value);
        at = skip_space(dictionary, value_end);
    }
    return std::nullopt;
}

// Reads just the leading digits, so "12 0 R" gives 12; a plain "12" lacks the R and gives nothing.
std::optional<int> reference_target(std::string_view value)
{
    int object = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), object);
    if (error != std::errc() || !value.ends_with('R'))
        return std::nullopt;
    return object;
}

PdfFile::PdfFile(std::string bytes) : bytes_(std::move(bytes))
{
    read_cross_references();
}

void PdfFile::read_cross_references()
{
    const std::size_t startxref = bytes_.rfind("startxref");
    if (startxref == std::string::npos)
        return;
    std::size_t at = skip_space(bytes_, startxref + 9);
    const auto xref = read_integer(bytes_, at);
    // A cross-reference stream does not start with "xref", so such a file is left with no offsets
    // and an empty trailer.
    if (!xref || *xref < 0 || static_cast<std::size_t>(*xref) >= bytes_.size()
        || bytes_.compare(static_cast<std::size_t>(*xref), 4, "xref") != 0)
        return;
    previous_xref_ = static_cast<std::size_t>(*xref);
    at = skip_space(bytes_, previous_xref_ + 4);
    while (at < bytes_.size() && std::isdigit(static_cast<unsigned char>(bytes_[at]))) {
        // A subsection header: "0 12" is followed by 12 entries for the objects 0 to 11.
        const auto first = read_integer(bytes_, at);
        at = skip_space(bytes_, at);
        const auto count = read_integer(bytes_, at);
        if (!first || !count || *first < 0 || *count < 0)
            return;
        for (long long i = 0; i < *count; ++i) {
            at = skip_space(bytes_, at);
            const auto offset = read_integer(bytes_, at);
            at = skip_space(bytes_, at);
            read_integer(bytes_, at);
            at = skip_space(bytes_, at);
            if (!offset || at >= bytes_.size())
                return;
            if (bytes_[at] == 'n')
                offsets_[static_cast<int>(*first + i)] = static_cast<std::size_t>(*offset);
            ++at;
        }
        at = skip_space(bytes_, at);
    }
    // trailer_ is set last, so it stays empty whenever the table breaks off early; root() is then
    // absent and finish() returns the bytes unchanged.
    if (bytes_.compare(at, 7, "trailer") != 0)
        return;
    at = skip_space(bytes_, at + 7);
    trailer_ = bytes_.substr(at, skip_value(bytes_, at) - at);
}

std::optional<std::size_t> PdfFile::object_offset(int object) const
{
    const auto found = offsets_.find(object);
    if (found == offsets_.end() || found->second >= bytes_.size())
        return std::nullopt;
    // The number written at the offset must match, which catches a table that does not fit the
    // bytes.
    std::size_t at = found->second;
    if (read_integer(bytes_, at) != object)
        return std::nullopt;
    const std::size_t keyword = bytes_.find("obj", at);
    if (keyword == std::string::npos)
        return std::nullopt;
    return skip_space(bytes_, keyword + 3);
}

std::optional<std::string_view> PdfFile::dictionary(int object) const
{
    const auto at = object_offset(object);
    if (!at || bytes_.compare(*at, 2, "<<") != 0)
        return std::nullopt;
    // The value includes its brackets, so two characters go at each end, four in all. The view
    // points into bytes_.
    const std::size_t end = skip_value(bytes_, *at);
    return std::string_view(bytes_).substr(*at + 2, end - *at - 4);
}

std::optional<std::string> PdfFile::stream(int object) const
{
    const auto at = object_offset(object);
    const auto dict = dictionary(object);
    if (!at || !dict)
        return std::nullopt;
    std::size_t start = skip_space(bytes_, skip_value(bytes_, *at));
    if (bytes_.compare(start, 6, "stream") != 0)
        return std::nullopt;
    start += 6;
    // Exactly one line end follows the keyword; skipping white space instead would eat data bytes
    // that look like blanks.
    start += bytes_.compare(start, 2, "\r\n") == 0 ? 2 : 1;
    const auto length_value = dictionary_entry(*dict, "Length");
    if (!length_value)
        return std::nullopt;
    std::string_view length_text = *length_value;
    // The length may be an object of its own, as in "/Length 8 0 R"; 24 characters of its body are
    // enough for the digits.
    if (const auto target = reference_target(length_text)) {
        const auto target_at = object_offset(*target);
        if (!target_at)
            return std::nullopt;
        length_text = std::string_view(bytes_).substr(*target_at, 24);
    }
    std::size_t length_at = 0;
    const auto length = read_integer(length_text, length_at);
    if (!length || *length < 0 || start + static_cast<std::size_t>(*length) > bytes_.size())
        return std::nullopt;
    const std::string_view raw = std::string_view(bytes_).substr(start, static_cast<std::size_t>(*length));
    const auto filter = dictionary_entry(*dict, "Filter");
    if (!filter)
        return std::string(raw);
    if (*filter != "/FlateDecode")
        return std::nullopt;
    // qUncompress takes the zlib stream after a size hint, which it grows.
    QByteArray compressed(4, '\0');
    compressed.append(raw.data(), static_cast<qsizetype>(raw.size()));
    const QByteArray inflated = qUncompress(compressed);
    // qUncompress signals failure with an empty array.
    if (inflated.isEmpty() && !raw.empty())
        return std::nullopt;
    return inflated.toStdString();
}

std::optional<int> PdfFile::root() const
{
    const auto value = dictionary_entry(trailer_, "Root");
    return value ? reference_target(*value) : std::nullopt;
}

// Visits the kids depth first in their written order, which is the page order. The depth limit
// also ends the recursion when a node lists itself or an ancestor among its kids.
void PdfFile::collect_pages(int node, int depth, std::vector<int>& pages) const
{
    const auto dict = dictionary(node);
    if (!dict || depth > max_page_tree_depth)
        return;
    const auto type = dictionary_entry(*dict, "Type");
    if (type == "/Page") {
        pages.push_back(node);
        return;
    }
    const auto kids = dictionary_entry(*dict, "Kids");
    if (type != "/Pages" || !kids)
        return;
    // Starts past the "["; the closing "]" comes out as a value of its own that is no reference,
    // and is skipped.
    std::size_t at = 1;
    while (at < kids->size()) {
        at = skip_space(*kids, at);
        const std::size_t end = skip_value(*kids, at);
        if (end <= at)
            break;
        if (const auto kid = reference_target(kids->substr(at, end - at)))
            collect_pages(*kid, depth + 1, pages);
        at = end;
    }
}

std::vector<int> PdfFile::pages() const
{
    std::vector<int> pages;
    const auto catalog = root() ? dictionary(*root()) : std::nullopt;
    const auto tree = catalog ? dictionary_entry(*catalog, "Pages") : std::nullopt;
    if (const auto top = tree ? reference_target(*tree) : std::nullopt)
        collect_pages(*top, 0, pages);
    return pages;
}

// A later call for the same object takes the place of the earlier one, whether that was a
// dictionary or a stream.
void PdfFile::replace(int object, std::string dictionary)
{
    replaced_[object] = "<<" + std::move(dictionary) + ">>";
}

// Length and Filter are added here, so `dictionary` should bring neither: dictionary_entry, for
// one, would find the earlier one first.
void PdfFile::replace_stream(int object, std::string_view dictionary, std::string_view content)
{
    // qCompress writes a four-byte size before the zlib stream.
    const QByteArray packed = qCompress(QByteArray(content.data(), static_cast<qsizetype>(content.size()))).mid(4);
    replaced_[object] = "<<" + std::string(dictionary) + "/Length " + std::to_string(packed.size())
        + " /Filter /FlateDecode>>\nstream\n" + packed.toStdString() + "\nendstream";
}

std::string PdfFile::finish() &&
{
    const auto catalog = root();
    const auto size_value = dictionary_entry(trailer_, "Size");
    if (replaced_.empty() || !catalog || !size_value)
        return std::move(bytes_);
    std::size_t at = 0;
    const long long old_size = read_integer(*size_value, at).value_or(0);
    std::string out = std::move(bytes_);
    if (!out.ends_with('\n'))
        out += '\n';
    std::string table = "xref\n";
    for (const auto& [object, body] : replaced_) {
        // The entry needs the offset where the object will start, so it is made before the object
        // is appended. Each object gets a subsection of one.
        table += std::to_string(object) + " 1\n" + object_line(out.size());
        out += std::to_string(object) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Size is one more than the highest object number: with an old size of 12, replacing object 14
    // gives 15 and replacing object 5 keeps 12.
    const long long size = std::max<long long>(old_size, replaced_.rbegin()->first + 1);
    const std::size_t xref_offset = out.size();
    out += table + "trailer\n<<\n/Size " + std::to_string(size) + "\n/Root " + std::to_string(*catalog) + " 0 R\n";
    for (const std::string_view key : {"Info", "ID"}) {
        if (const auto value = dictionary_entry(trailer_, key))
            out += "/" + std::string(key) + " " + std::string(*value) + "\n";
    }
    // Prev leads to the old table, where the objects not replaced are still found.
    out += "/Prev " + std::to_string(previous_xref_) + "\n>>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    return out;
}

} // namespace scrivlet::exporting
