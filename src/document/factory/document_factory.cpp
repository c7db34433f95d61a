#include "src/document/factory/document_factory.h"

#include "src/document/engine_editor_document.h"
#include "src/document/image/image_document.h"
#include "src/document/large_view_document.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/util/path_helpers.h"

namespace scrivlet {

bool document_reads_text(const std::filesystem::path& path)
{
    return document_kind_for_path(path) != DocumentKind::Image;
}

std::unique_ptr<DocumentView> make_document(DocumentSource source)
{
    const auto path = source.loaded ? std::optional(source.loaded->path) : std::nullopt;
    switch (document_kind_for_path(path)) {
    case DocumentKind::Image: return std::make_unique<image::ImageDocument>(std::move(source));
    case DocumentKind::Csv: return std::make_unique<CsvDocument>(std::move(source));
    case DocumentKind::Large: return make_large_view_document(std::move(source));
    case DocumentKind::Text: break;
    }
    return std::make_unique<TextDocument>(std::move(source));
}

std::unique_ptr<LargeViewDocument> make_large_view_document(DocumentSource source)
{
    return std::make_unique<LargeViewDocument>(std::move(source));
}

std::unique_ptr<EngineEditorDocument> make_engine_editor_document(DocumentSource source, std::filesystem::path path)
{
    return std::make_unique<EngineEditorDocument>(std::move(source), std::move(path));
}

std::optional<std::string> view_mode_group(const std::optional<std::filesystem::path>& path)
{
    switch (document_kind_for_path(path)) {
    case DocumentKind::Csv: return "csv";
    case DocumentKind::Text: return text_view_mode_group(path);
    case DocumentKind::Large:
    case DocumentKind::Image: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace scrivlet
