#pragma once

#include "src/document/document_view.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace scrivlet {

class EngineEditorDocument;
class LargeViewDocument;

// Every kind of document is made here, from the row of document_kinds.h
// its file's name chooses.

// Whether a file at `path` is read as text before its document is made; a
// picture's document reads its file itself.
bool document_reads_text(const std::filesystem::path& path);

// The document of the file `source.loaded` holds, of the kind its name
// gives, or an untitled text without one.
std::unique_ptr<DocumentView> make_document(DocumentSource source);

// A file too large to edit, shown by the large view once it is mapped.
std::unique_ptr<LargeViewDocument> make_large_view_document(const DocumentSource& source);

// A file opened in the experiment mode: edited in the large editor over the
// engine's storage, once its recovery point is open.
std::unique_ptr<EngineEditorDocument> make_engine_editor_document(
    const DocumentSource& source, std::filesystem::path path);

// The view mode group of a file of `path` opened by its kind: "markdown",
// "html", "csv", or none.
std::optional<std::string> view_mode_group(const std::optional<std::filesystem::path>& path);

} // namespace scrivlet
