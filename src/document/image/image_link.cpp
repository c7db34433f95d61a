/*
 * Builds a Markdown image link relative to a document's folder and inserts it into the editor.
 * Both paths are made absolute and split into components; the shared prefix is dropped, and the
 * rest becomes climbs followed by escaped names. The work is purely on the path text: neither file
 * needs to exist and symbolic links are not resolved.
 */
#include "src/document/image/image_link.h"

#include "src/document/text_document.h"
#include "src/kit/notification_stack.h"
#include "src/util/utf8.h"

#include <QWidget>

#include <system_error>
#include <vector>

namespace scrivlet::image {
namespace {

namespace fs = std::filesystem;

fs::path absolute_from(const fs::path& base, const fs::path& path)
{
    return path.is_absolute() ? path : base / path;
}

// If the working directory can't be read, the folder is used as given and the link is computed
// from the relative path.
fs::path absolute_folder(const fs::path& folder)
{
    if (folder.is_absolute())
        return folder;
    std::error_code error;
    const fs::path working = fs::current_path(error);
    return error ? folder : working / folder;
}

// The path's components as the platform splits them: empty elements (from
// repeated or trailing separators) and "." after the first one carry no
// meaning and are dropped.
std::vector<fs::path> components(const fs::path& path)
{
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (part.empty() || (part == "." && !parts.empty()))
            continue;
        parts.push_back(part);
    }
    return parts;
}

// These characters would end or alter the link target in Markdown. Escaping "%" as well keeps a
// name that really contains "%20" apart from one with a space.
void append_escaped(std::string& out, const std::string& name)
{
    for (const char c : utf8::to_valid(name)) {
        switch (c) {
        case ' ': out += "%20"; break;
        case '%': out += "%25"; break;
        case '(': out += "%28"; break;
        case ')': out += "%29"; break;
        default: out += c;
        }
    }
}

} // namespace

std::string relative_link_path(const fs::path& document_folder, const fs::path& image_path)
{
    const fs::path base = absolute_folder(document_folder);
    const std::vector<fs::path> from = components(base);
    // A relative image path is resolved against the document's folder, not directly against the
    // working directory.
    const std::vector<fs::path> to = components(absolute_from(base, image_path));

    // For the folder /home/u/notes and the image /home/u/pics/a (1).png, the shared components are
    // "/", "home" and "u", so common is 3. One "../" is written for "notes", then "pics/" and
    // "a%20%281%29.png/", and the trailing slash is removed below.
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common].native() == to[common].native())
        ++common;

    std::string link;
    for (std::size_t i = common; i < from.size(); ++i)
        link += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        const fs::path& part = to[i];
        // A ".." in the image path is passed on as a climb. A leading "." or a root component adds
        // nothing, as a root would put stray slashes into a relative link.
        if (part == "..") {
            link += "../";
        } else if (part != "." && !part.has_root_directory()) {
            append_escaped(link, part.native());
            link += '/';
        }
    }
    // Every part was written with a slash after it, so the last one is taken off. The empty check
    // covers an image path equal to the folder.
    while (!link.empty() && link.back() == '/')
        link.pop_back();
    return link;
}

std::string image_link_text(const fs::path& document_folder, const fs::path& image_path)
{
    return "![图片](" + relative_link_path(document_folder, image_path) + ")";
}

void insert_image_link(
    DocumentView& document, const fs::path& document_folder, const fs::path& image_path, QWidget* window)
{
    const std::string link = image_link_text(document_folder, image_path);
    if (QWidget* editor = document.focus_widget())
        editor->setFocus(Qt::OtherFocusReason);
    // A document without text gives null here, and nothing is inserted.
    if (TextDocument* text = document.text_document())
        text->insert_at_selection(link);
    if (window)
        kit::notify_user(window, kit::NotificationKind::Success, QStringLiteral("图片已插入"));
}

} // namespace scrivlet::image
