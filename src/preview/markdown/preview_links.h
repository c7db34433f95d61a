#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace scrivlet {
class DocumentView;
class TextDocument;
} // namespace scrivlet

namespace scrivlet::preview {

// Highlights a heading's source range in the preview, when it can.
using RevealHeading = std::function<void(std::uint64_t start, std::uint64_t end)>;

// Acts on a link click of `view`'s Markdown preview: an anchor reveals its
// heading in the preview; every other link goes the way of the previews'
// shared link handling.
void follow_markdown_link(DocumentView& view, const QString& target, QWidget* window, const RevealHeading& reveal);

// Rewrites the task marker in `range` of the editor text as "[x]" or "[ ]";
// a range that is not a character range of the text changes nothing.
// Returns whether the text changed.
bool toggle_task_checkbox(TextDocument& view, std::uint64_t start, std::uint64_t end, bool checked);

} // namespace scrivlet::preview
