#include "src/text/format/data_formats.h"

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
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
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

// The message without the library's bracketed exception id.
std::string_view library_description(std::string_view what)
{
    const std::size_t end = what.starts_with('[') ? what.find("] ") : std::string_view::npos;
    return end == std::string_view::npos ? what : what.substr(end + 2);
}

} // namespace

tl::expected<std::string, std::string> format_json(std::string_view text)
{
    const std::optional<std::size_t> deep = too_deep_at(text);
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // Byte positions count from 1 and point just past the offending byte.
        const std::size_t byte = error.byte > 0 ? error.byte - 1 : 0;
        if (!deep || byte < *deep)
            return tl::unexpected("JSON 解析失败：" + with_position(parse_description(error.what()), text, byte));
    } catch (const nlohmann::json::exception& error) {
        // A number beyond the range of a double has no position of its own.
        if (!deep)
            return tl::unexpected("JSON 解析失败：" + std::string(library_description(error.what())));
    }
    if (deep)
        return tl::unexpected("JSON 解析失败：" + with_position("recursion limit exceeded", text, *deep));
    try {
        return value.dump(2) + "\n";
    } catch (const nlohmann::json::exception& error) {
        return tl::unexpected(std::string(error.what()));
    }
}

} // namespace scrivlet::format
