/*
 * Holds the table that maps a file's extension to the functions that create, restore and group its
 * document. Lookups go either by kind or by path, and both fall back to the first row, so callers
 * get a valid reference for any input. The rows are a constant array, so returned references and
 * spans stay valid for the life of the program.
 */
#include "src/document/factory/document_kinds.h"

#include "src/document/image/image_document.h"
#include "src/document/large_view_document.h"
#include "src/document/text_document.h"
#include "src/util/path_helpers.h"

#include <algorithm>
#include <array>

namespace scrivlet {
namespace {

// Matched by exact comparison with what path_extension gives, so entries must be lower case and
// have no dot.
constexpr std::array<std::string_view, 8> image_extensions = {"png", "jpg", "jpeg", "gif", "bmp", "ico", "svg", "webp"};
constexpr std::array<std::string_view, 1> csv_extensions = {"csv"};

// Gives each document class the one function signature a row can store, returning it as the base
// type.
template <typename Document>
std::unique_ptr<DocumentView> make_kind(DocumentSource source)
{
    return std::make_unique<Document>(std::move(source));
}

void restore_text(KindRestoreHost& host, const SessionDocument& entry, std::uint64_t untitled_number)
{
    host.restore_text(entry, untitled_number);
}

// An entry without a path is skipped silently, since the large view has only a file to show and no
// text of its own to bring back.
void restore_large(KindRestoreHost& host, const SessionDocument& entry, std::uint64_t /*untitled_number*/)
{
    if (entry.path)
        host.restore_large(*entry.path);
}

void restore_unread(KindRestoreHost& host, const SessionDocument& entry, std::uint64_t /*untitled_number*/)
{
    if (entry.path)
        host.restore_unread(*entry.path);
}

std::optional<std::string> csv_group(const std::optional<std::filesystem::path>& /*path*/)
{
    return "csv";
}

std::optional<std::string> no_group(const std::optional<std::filesystem::path>& /*path*/)
{
    return std::nullopt;
}

// The text first: what a file without a known extension opens as.
const std::array<DocumentKindRow, 4> kinds = {{
    {DocumentKind::Text, {}, true, make_kind<TextDocument>, restore_text, text_view_mode_group},
    {DocumentKind::Image, image_extensions, false, make_kind<image::ImageDocument>, restore_unread, no_group},
    {DocumentKind::Csv, csv_extensions, true, make_kind<CsvDocument>, restore_text, csv_group},
    {DocumentKind::Large, {}, true, make_kind<LargeViewDocument>, restore_large, no_group},
}};

} // namespace

std::span<const DocumentKindRow> document_kinds()
{
    return kinds;
}

const DocumentKindRow& document_kind_row(DocumentKind kind)
{
    const auto it =
        std::find_if(kinds.begin(), kinds.end(), [kind](const DocumentKindRow& row) { return row.kind == kind; });
    // A kind missing from the table is treated as text instead of dereferencing end().
    return it == kinds.end() ? kinds.front() : *it;
}

const DocumentKindRow& document_kind_row_for_path(const std::optional<std::filesystem::path>& path)
{
    const auto extension = path ? path_extension(*path) : std::nullopt;
    // Covers both an untitled document and a name without an extension.
    if (!extension)
        return kinds.front();
    // Rows with an empty extension list can't match here: Text is reached through the fallback
    // below, and Large only through document_kind_row. For example, "csv" passes Text and Image
    // and stops at the Csv row.
    for (const DocumentKindRow& row : kinds) {
        if (std::find(row.extensions.begin(), row.extensions.end(), *extension) != row.extensions.end())
            return row;
    }
    return kinds.front();
}

} // namespace scrivlet
