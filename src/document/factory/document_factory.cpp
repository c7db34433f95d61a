/*
 * Chooses the concrete document class for a file by looking up its row in the document kinds table
 * and calling through it. The large view and the engine editor are built directly, since their
 * callers pick them for reasons other than the file's name.
 */
#include "src/document/factory/document_factory.h"

#include "src/document/engine_editor_document.h"
#include "src/document/factory/document_kinds.h"
#include "src/document/large_view_document.h"
#include "src/io/file/read_text_file.h"

namespace scrivlet {

bool document_reads_text(const std::filesystem::path& path)
{
    return document_kind_row_for_path(path).reads_text;
}

std::unique_ptr<DocumentView> make_document(DocumentSource source)
{
    // Taken out first, because the next line moves source away; nullopt selects the text row.
    const auto path = source.loaded ? std::optional(source.loaded->path) : std::nullopt;
    return document_kind_row_for_path(path).make(std::move(source));
}

std::unique_ptr<LargeViewDocument> make_large_view_document(const DocumentSource& source)
{
    return std::make_unique<LargeViewDocument>(source);
}

std::unique_ptr<EngineEditorDocument> make_engine_editor_document(
    const DocumentSource& source, std::filesystem::path path)
{
    return std::make_unique<EngineEditorDocument>(source, std::move(path));
}

std::optional<std::string> view_mode_group(const std::optional<std::filesystem::path>& path)
{
    return document_kind_row_for_path(path).view_mode_group(path);
}

} // namespace scrivlet
