/*
 * Parses TOML with toml++ and writes the resulting tree afresh, so layout and number notation come
 * from this code and not from the source. `write_table` walks the sections, and `value_text` with
 * its helpers renders what stands after an equals sign. The tree holds no comments, so text with
 * comments is turned down before parsing. Tables iterate in sorted key order in toml++, and the
 * output follows that order.
 */
#include "src/text/format/data_formats.h"

#include "src/text/format/code_reindent.h"
#include "src/text/format/format_limits.h"

#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <sstream>

namespace scrivlet::format {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t array_item_indent = 4;

// TOML allows only these ASCII characters in a key without quotes, and an empty key is legal only
// when quoted.
bool is_bare_key(std::string_view key)
{
    if (key.empty())
        return false;
    for (const char c : key) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escape;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string key_text(std::string_view key)
{
    return is_bare_key(key) ? std::string(key) : quoted(key);
}

std::string float_text(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    // Without a dot or exponent the text would read back as an integer, so 3 is written as "3.0",
    // while "1e+20" is left as it is. Infinities and NaN return earlier because they would gain
    // the suffix too.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Decides between a header of its own and a plain `key = value` line. Only arrays made up of
// tables count; a mixed array is written as a value.
bool is_section(const toml::node& node)
{
    if (const toml::table* table = node.as_table())
        return !table->is_inline();
    if (const toml::array* array = node.as_array())
        return array->is_array_of_tables();
    return false;
}

std::string value_text(const toml::node& node, std::size_t indent);

std::string inline_table_text(const toml::table& table, std::size_t indent)
{
    if (table.empty())
        return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [key, value] : table) {
        if (!first)
            out += ", ";
        first = false;
        out += key_text(key.str()) + " = " + value_text(value, indent);
    }
    return out + " }";
}

// At indent 0, two numbers give an opening bracket, each number on its own line after 4 spaces,
// and the closing bracket back at 0. An array inside is rendered with indent 4, so its elements
// sit at 8 when it has several.
std::string array_text(const toml::array& array, std::size_t indent)
{
    // Two or more elements go one per line, each with a trailing comma.
    if (array.size() < 2) {
        std::string out = "[";
        if (!array.empty())
            out += value_text(*array.get(0), indent);
        return out + "]";
    }
    std::string out = "[\n";
    const std::string inner(indent + array_item_indent, ' ');
    for (const toml::node& element : array) {
        out += inner + value_text(element, indent + array_item_indent) + ",\n";
        check_result_size(out.size());
    }
    return out + std::string(indent, ' ') + "]";
}

std::string value_text(const toml::node& node, std::size_t indent)
{
    std::ostringstream stream;
    switch (node.type()) {
    case toml::node_type::string: return quoted(**node.as_string());
    case toml::node_type::integer: return std::to_string(**node.as_integer());
    case toml::node_type::floating_point: return float_text(**node.as_floating_point());
    case toml::node_type::boolean: return **node.as_boolean() ? "true" : "false";
    case toml::node_type::date: stream << **node.as_date(); return stream.str();
    case toml::node_type::time: stream << **node.as_time(); return stream.str();
    case toml::node_type::date_time: stream << **node.as_date_time(); return stream.str();
    case toml::node_type::array: return array_text(*node.as_array(), indent);
    case toml::node_type::table: return inline_table_text(*node.as_table(), indent);
    case toml::node_type::none: return {};
    }
    return {};
}

void write_table(const toml::table& table, const std::string& path, std::string& out);

void write_header(std::string_view open, const std::string& path, std::string_view close, std::string& out)
{
    // The blank line separates a header from what precedes it, so a header that opens the output
    // gets none.
    if (!out.empty())
        out.push_back('\n');
    out.append(open).append(path).append(close).push_back('\n');
}

void write_table(const toml::table& table, const std::string& path, std::string& out)
{
    // Plain entries have to come before all sections: a key written after a header would belong to
    // that header's table.
    for (const auto& [key, value] : table) {
        if (!is_section(value))
            out += key_text(key.str()) + " = " + value_text(value, 0) + "\n";
        check_result_size(out.size());
    }
    for (const auto& [key, value] : table) {
        if (!is_section(value))
            continue;
        // `path` is already quoted where needed, so only the new key is converted: below `a`, the
        // key `b c` gives `a."b c"`.
        const std::string child = path.empty() ? key_text(key.str()) : path + "." + key_text(key.str());
        if (const toml::table* sub = value.as_table()) {
            // A table that only holds further tables needs no header of its own.
            const bool only_sections = !sub->empty()
                && std::all_of(sub->begin(), sub->end(), [](const auto& entry) { return is_section(entry.second); });
            // An empty table still gets its header, since nothing else would show that it exists.
            if (!only_sections)
                write_header("[", child, "]", out);
            write_table(*sub, child, out);
            continue;
        }
        // Each element starts with the same header, even when empty, because the repeated header
        // is what begins a new element; sub-tables written next attach to the latest one.
        for (const toml::node& element : *value.as_array()) {
            write_header("[[", child, "]]", out);
            write_table(*element.as_table(), child, out);
        }
    }
}

} // namespace

Formatted format_toml(std::string_view text)
{
    if (has_hash_comment(text))
        return tl::unexpected(FormatError{FormatError::Kind::HasComments, "TOML"});
    if (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& error) {
        const auto& begin = error.source().begin;
        return tl::unexpected(FormatError::parse_failed("TOML",
            std::string(error.description()) + " at line " + std::to_string(begin.line) + " column "
                + std::to_string(begin.column)));
    }
    std::string out;
    write_table(table, {}, out);
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    return out;
}

} // namespace scrivlet::format
