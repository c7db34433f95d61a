#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/settings/document_modes.h"
#include "src/settings/json_text_writer.h"
#include "src/settings/strict_json.h"

// Value readers and writers shared by the records of settings.json and
// session.json.
namespace scrivlet::json {

bool read_bool(const Value& value, bool& out);
bool read_float(const Value& value, float& out);
bool read_optional_string(const Value& value, std::optional<std::string>& out);
bool read_optional_path(const Value& value, std::optional<std::filesystem::path>& out);
bool read_view_mode(const Value& value, ViewMode& out);

template <typename Enum>
bool read_enum(const Value& value, std::optional<Enum> (*from_name)(std::string_view), Enum& out)
{
    const auto name = variant_name(value);
    if (!name)
        return false;
    const auto parsed = from_name(*name);
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

// Whether a path can be written as JSON text: it has a UTF-8 form.
bool is_writable_path(const std::filesystem::path& path);

// Writes a path as its text, or null for none and for a path without a
// UTF-8 form: one such name never keeps the rest of a file from being saved.
void write_optional_path(TextWriter& writer, const std::optional<std::filesystem::path>& path);

} // namespace scrivlet::json
