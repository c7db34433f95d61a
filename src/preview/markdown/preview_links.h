#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace scrivlet {
class DocumentView;
}

namespace scrivlet::preview {

// What a click on a preview link asks for, decided from its text alone.
struct PreviewLink {
    enum class Kind { Unsupported, Anchor, External, File };
    Kind kind = Kind::Unsupported;
    std::string value; // the heading slug, the address, or the path
};

PreviewLink classify_preview_link(const QString& target, const std::optional<std::filesystem::path>& base_dir);

// Maps a heading's source range into the preview and highlights it there;
// false when the preview cannot show it.
using RevealHeading = std::function<void(std::uint64_t start, std::uint64_t end)>;

// Acts on a link click of `view`'s preview: reveals a heading, opens an
// address through the desktop, asks the shell to open a file, or says why not.
void open_preview_link(DocumentView& view, const QString& target, QWidget* window, const RevealHeading& reveal);

// Rewrites the task marker in `range` of the editor text as "[x]" or "[ ]";
// a range that is not a character range of the text changes nothing.
// Returns whether the text changed.
bool toggle_task_checkbox(DocumentView& view, std::uint64_t start, std::uint64_t end, bool checked);

} // namespace scrivlet::preview
