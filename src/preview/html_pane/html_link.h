#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace scrivlet {
class DocumentView;
struct OutlineHeading;
} // namespace scrivlet

namespace scrivlet::preview {

// What a click on a preview link asks for, decided from its text alone.
struct LinkAction {
    enum class Kind { Unsupported, Anchor, External, OpenPath };
    Kind kind = Kind::Unsupported;
    std::string text; // Anchor: the heading name; External: the address
    std::filesystem::path path; // OpenPath
    bool needs_markdown = false; // OpenPath: only Markdown files open
};

LinkAction classify_preview_link(std::string_view target, const std::optional<std::filesystem::path>& base_folder);

// Follows a link of the document's preview: outside addresses go to the
// system, Markdown files (and file: links) to the shell as an open request,
// anything else gets a plain notice in `window`.
void open_preview_link(DocumentView& document, const std::string& target, QWidget* window);

} // namespace scrivlet::preview
