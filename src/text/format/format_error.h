#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

namespace scrivlet::format {

// Why a text was not formatted. A reader's or writer's own message is data
// and travels as `detail`.
struct FormatError {
    enum class Kind : std::uint8_t {
        Unsupported, // no formatter for the language
        ParseFailed, // `language` could not be read; `detail` says where and why
        HasComments, // formatting `language` would drop its comments
        MultipleDocuments, // a YAML stream of other than one document
        TooManyNodes, // a YAML text of more than `limit` nodes
        TooDeep, // nested deeper than `limit` levels
        TooLarge, // a result over `limit` MB
        OutputFailed, // the YAML writer's `detail`
        Cancelled,
        Verbatim, // a library's or the CSV writer's own `detail`
    };
    Kind kind = Kind::Verbatim;
    std::string language; // "JSON", "YAML", "TOML", "CSV" or "XML"
    std::string detail;
    std::size_t limit = 0;

    static FormatError parse_failed(std::string language, std::string detail)
    {
        return {Kind::ParseFailed, std::move(language), std::move(detail)};
    }
    bool operator==(const FormatError&) const = default;
};

using Formatted = tl::expected<std::string, FormatError>;

} // namespace scrivlet::format
