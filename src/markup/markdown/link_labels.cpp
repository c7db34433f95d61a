/*
 * Both scans go over the bytes once, remember the last unescaped "[" and pass what lies between it
 * and the next unescaped "]" through the same normalizing, so a label found by one compares equal
 * to its match from the other. The block model asks the first scan which labels its definitions
 * hold, and the second which of those a block may look up.
 */
#include "src/markup/markdown/link_labels.h"

#include <cmark-gfm.h>
#include <cmark-gfm/utf8.h>

#include <algorithm>

namespace scrivlet::markdown {
namespace {

// A label longer than this defines nothing, as in CommonMark.
constexpr std::size_t max_label_bytes = 999;

bool white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool punctuation(char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// The label as the parser's own case folding gives it.
std::string folded(std::string_view raw)
{
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string label(raw);
        std::transform(label.begin(), label.end(), label.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return label;
    }
    cmark_strbuf buffer;
    cmark_strbuf_init(cmark_get_default_mem_allocator(), &buffer, 0);
    cmark_utf8proc_case_fold(
        &buffer, reinterpret_cast<const std::uint8_t*>(raw.data()), static_cast<bufsize_t>(raw.size()));
    // Copied out before the buffer is freed, since the bytes belong to it.
    std::string label(reinterpret_cast<const char*>(buffer.ptr), static_cast<std::size_t>(buffer.size));
    cmark_strbuf_free(&buffer);
    return label;
}

// Folded, trimmed and with each run of white space made one space.
std::string normalized(std::string_view raw)
{
    std::string label;
    bool pending_space = false;
    for (const char c : folded(raw)) {
        if (white(c)) {
            // The space waits for the next byte that is not white, so none is written at either
            // end: " Foo \t Bar " gives "foo bar", and a label of white space alone gives an empty
            // string.
            pending_space = !label.empty();
            continue;
        }
        if (pending_space)
            label += ' ';
        pending_space = false;
        label += c;
    }
    return label;
}

} // namespace

std::vector<DefinedLabel> defined_link_labels(std::string_view text, std::uint64_t base)
{
    // One pass forward: a label holds no unescaped bracket, so it starts at
    // the last unescaped "[" and any unescaped "]" ends the chance of one.
    std::vector<DefinedLabel> labels;
    std::size_t open = std::string_view::npos;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
        } else if (c == '[') {
            open = i;
        } else if (c == ']') {
            const bool definition = open != std::string_view::npos && i + 1 < text.size() && text[i + 1] == ':'
                && i - open - 1 <= max_label_bytes;
            // Labels come out in text order, which the block model needs to index pieces and to
            // end each definition at the next label. With a base of 10, "[Foo  Bar]:" at the start
            // gives open 10, at 19 and "foo bar".
            if (definition)
                labels.push_back({base + i, normalized(text.substr(open + 1, i - open - 1)), base + open});
            open = std::string_view::npos;
        }
    }
    return labels;
}

std::vector<std::string> used_link_labels(std::string_view source)
{
    std::vector<std::string> labels;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        // The bound check keeps a backslash that ends the source from reading past it.
        if (c == '\\' && i + 1 < source.size() && punctuation(source[i + 1])) {
            ++i;
        } else if (c == '[') {
            open = i;
        } else if (c == ']' && open != std::string_view::npos) {
            if (i - open - 1 <= max_label_bytes)
                labels.push_back(normalized(source.substr(open + 1, i - open - 1)));
            // Only the innermost pair counts: "[a [b] c]" gives "b", and the last "]" finds
            // nothing open.
            open = std::string_view::npos;
        }
    }
    return labels;
}

} // namespace scrivlet::markdown
