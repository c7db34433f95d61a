#pragma once

#include <filesystem>
#include <string>

class QWidget;

namespace scrivlet {
class DocumentView;
}

namespace scrivlet::image {

// The image's path relative to the document folder, "/"-separated, with ".."
// for each level climbed; space, "%", "(" and ")" are percent-escaped in
// names and ill-formed UTF-8 becomes U+FFFD. Relative paths are taken from
// the working directory.
std::string relative_link_path(const std::filesystem::path& document_folder, const std::filesystem::path& image_path);

// "![图片](<relative link path>)".
std::string image_link_text(const std::filesystem::path& document_folder, const std::filesystem::path& image_path);

// Puts the image link into the document's editor in place of the selection,
// runs the document's change handling and confirms with "图片已插入".
void insert_image_link(DocumentView& document, const std::filesystem::path& document_folder,
    const std::filesystem::path& image_path, QWidget* window);

} // namespace scrivlet::image
