#pragma once

#include "src/document/document_view.h"
#include "src/settings/session.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scrivlet {

// The roads a tab takes back from the session; the shell offers them and
// each kind's row picks one.
class KindRestoreHost {
public:
    virtual ~KindRestoreHost() = default;
    // A text with its backup copy, read at once or in the background when
    // it is large.
    virtual void restore_text(const SessionDocument& entry, std::uint64_t untitled_number) = 0;
    // A file shown by the large view, mapped in the background.
    virtual void restore_large(const std::filesystem::path& path) = 0;
    // A document that reads its own file when shown.
    virtual void restore_unread(const std::filesystem::path& path) = 0;
};

// One kind of document: everything the shell and the session need to know
// of it. A new kind is a row in document_kinds.cpp, a class in its own
// folder, and its name beside the others in src/util/document_kind.h.
struct DocumentKindRow {
    // Also the name the session stores the kind under (document_kind.h).
    DocumentKind kind;
    // The extensions, lower case without the dot, that open a file as this
    // kind; none for a kind chosen by the file's size.
    std::span<const std::string_view> extensions;
    // Whether the file is read as text before the document is made; a
    // picture reads its file itself.
    bool reads_text;
    std::unique_ptr<DocumentView> (*make)(DocumentSource source);
    // Brings back a tab the session lists.
    void (*restore)(KindRestoreHost& host, const SessionDocument& entry, std::uint64_t untitled_number);
    // The group whose view mode the settings remember: "markdown", "html",
    // "csv", or none.
    std::optional<std::string> (*view_mode_group)(const std::optional<std::filesystem::path>& path);
};

// Every kind, the text first.
std::span<const DocumentKindRow> document_kinds();

const DocumentKindRow& document_kind_row(DocumentKind kind);

// The row a file's name chooses; a text without a name or a known
// extension. The large view is never chosen by the name.
const DocumentKindRow& document_kind_row_for_path(const std::optional<std::filesystem::path>& path);

} // namespace scrivlet
