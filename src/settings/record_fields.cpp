/*
 * Converts single JSON values to typed fields and writes optional paths back. The readers return
 * false when the value has the wrong type, and then leave the output as it was. Null counts as a
 * valid "none" for optional strings, and optional paths inherit that by reading through the string
 * reader.
 */
#include "src/settings/record_fields.h"

#include "src/util/utf8.h"

namespace scrivlet::json {

bool read_bool(const Value& value, bool& out)
{
    const bool* flag = value.as_bool();
    if (flag == nullptr)
        return false;
    out = *flag;
    return true;
}

bool read_float(const Value& value, float& out)
{
    const Number* number = value.as_number();
    if (number == nullptr)
        return false;
    out = to_float(*number);
    return true;
}

bool read_optional_string(const Value& value, std::optional<std::string>& out)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    const std::string* text = value.as_string();
    if (text == nullptr)
        return false;
    out = *text;
    return true;
}

bool read_optional_path(const Value& value, std::optional<std::filesystem::path>& out)
{
    std::optional<std::string> text;
    if (!read_optional_string(value, text))
        return false;
    // A null value arrives here as an empty text and clears any path that out held before.
    out = text ? std::optional<std::filesystem::path>(*text) : std::nullopt;
    return true;
}

bool read_view_mode(const Value& value, ViewMode& out)
{
    return read_enum(value, view_mode_from_name, out);
}

bool is_writable_path(const std::filesystem::path& path)
{
    return utf8::is_valid(path.native());
}

void write_optional_path(TextWriter& writer, const std::optional<std::filesystem::path>& path)
{
    if (path && is_writable_path(*path))
        writer.string_value(path->native());
    else
        writer.null_value();
}

} // namespace scrivlet::json
