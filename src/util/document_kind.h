#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace scrivlet {

// How a document is shown. What each kind opens, makes and restores is its
// row in src/document/factory/document_kinds.cpp.
enum class DocumentKind : std::uint8_t {
    Text = 0,
    Image = 1,
    Csv = 2,
    Large = 3,
};

// The names session.json stores the kinds under, in the enum's order; the
// capitalisation is exact in both directions.
inline constexpr std::array<std::string_view, 4> document_kind_names = {"text", "image", "csv", "large"};

inline std::string_view document_kind_name(DocumentKind kind)
{
    return document_kind_names.at(static_cast<std::size_t>(kind));
}

inline std::optional<DocumentKind> document_kind_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < document_kind_names.size(); ++i) {
        if (document_kind_names[i] == name)
            return static_cast<DocumentKind>(i);
    }
    return std::nullopt;
}

} // namespace scrivlet
