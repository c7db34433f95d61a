/*
 * Parses JSON into an ordered tree and writes it back through `json::TextWriter`, so members keep
 * their source order while white space is replaced by the writer's layout. A bracket scan runs
 * before the parser, and its result is weighed against a syntax error so that whichever comes
 * first in the text is the one reported. The tree is written only when the scan found no excess
 * depth, which bounds the recursion in `write_value`.
 */
#include "src/settings/json_text_writer.h"
#include "src/text/format/data_formats.h"
#include "src/text/format/format_limits.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace scrivlet::format {
namespace {

constexpr int max_json_depth = 127;

struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

Position position_of(std::string_view text, std::size_t byte)
{
    Position position;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 1;
        } else {
            ++position.column;
        }
    }
    return position;
}

std::string with_position(std::string_view description, std::string_view text, std::size_t byte)
{
    const Position position = position_of(text, byte);
    return std::string(description) + " at line " + std::to_string(position.line) + " column "
        + std::to_string(position.column);
}

// Where nesting first goes past the limit, counting brackets outside strings.
std::optional<std::size_t> too_deep_at(std::string_view text)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skipping the byte after a backslash keeps an escaped quote from ending the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The bracket is counted before the test, so 127 nested brackets pass and the 128th is
            // reported.
            if (++depth > max_json_depth)
                return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

// The parser's message without its own prefix and position.
std::string_view parse_description(std::string_view what)
{
    const std::size_t colon = what.find(": ");
    return colon == std::string_view::npos ? what : what.substr(colon + 2);
}

// Numbers as their shortest round-trip text, which the library's own
// writer does not always give ("1e-07").
void write_value(const nlohmann::ordered_json& value, json::TextWriter& out)
{
    // Checked on entry to every value, so an oversized result is stopped while it is being written
    // rather than at the end.
    check_result_size(out.size());
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        out.begin_object();
        for (const auto& [key, member] : value.items()) {
            out.key(key);
            write_value(member, out);
        }
        out.end_object();
        return;
    case nlohmann::json::value_t::array:
        out.begin_array();
        for (const auto& element : value)
            write_value(element, out);
        out.end_array();
        return;
    case nlohmann::json::value_t::string: out.string_value(value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::boolean: out.bool_value(value.get<bool>()); return;
    case nlohmann::json::value_t::number_integer: out.signed_value(value.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: out.unsigned_value(value.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: out.double_value(value.get<double>()); return;
    default: out.null_value(); return;
    }
}

// The message without the library's bracketed exception id.
std::string_view library_description(std::string_view what)
{
    // A message without a leading bracket, or without "] " after it, is returned whole.
    const std::size_t end = what.starts_with('[') ? what.find("] ") : std::string_view::npos;
    return end == std::string_view::npos ? what : what.substr(end + 2);
}

} // namespace

Formatted format_json(std::string_view text)
{
    const std::optional<std::size_t> deep = too_deep_at(text);
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // Byte positions count from 1 and point just past the offending byte.
        const std::size_t byte = error.byte > 0 ? error.byte - 1 : 0;
        // A syntax error at or beyond the bracket that is too deep falls through to the depth
        // message below. `value` then holds no parsed tree, but the return on `deep` comes before
        // it would be written.
        if (!deep || byte < *deep)
            return tl::unexpected(
                FormatError::parse_failed("JSON", with_position(parse_description(error.what()), text, byte)));
    } catch (const nlohmann::json::exception& error) {
        // A number beyond the range of a double has no position of its own.
        if (!deep)
            return tl::unexpected(FormatError::parse_failed("JSON", std::string(library_description(error.what()))));
    }
    if (deep)
        return tl::unexpected(
            FormatError::parse_failed("JSON", with_position("recursion limit exceeded", text, *deep)));
    json::TextWriter out;
    write_value(value, out);
    return out.take() + "\n";
}

} // namespace scrivlet::format
