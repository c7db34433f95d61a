/*
 * Turns a click on a preview link into an action in two steps. classify_preview_link sorts the
 * target text into a LinkAction without touching the disk or the window, and open_preview_link
 * carries that action out for the document. The order of the tests matters: a leading # makes an
 * anchor, then come the outside schemes, then file:, and what has no scheme is taken as a path
 * against the document's folder. A path that passes the checks is sent on as an event, not opened
 * here.
 */
#include "src/preview/html_pane/html_link.h"

#include "src/document/document_view.h"
#include "src/kit/notification_stack.h"
#include "src/markup/html/html_parser.h"
#include "src/util/markdown.h"
#include "src/util/path_helpers.h"
#include "src/util/unicode_class.h"

#include <QDesktopServices>
#include <QUrl>

#include <system_error>

namespace scrivlet::preview {
namespace {

const QString unsupported_link = QStringLiteral("暂不支持打开该链接");

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_drive_path(std::string_view text)
{
    return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// The scheme in lower case, or none when the text reads as a path. C:/a.md is ruled out as a drive
// path and a/b:c by the slash before its colon, while notes:1.md has the scheme notes, which the
// caller leaves unsupported. For an empty text the colon test fails first, so text[0] is not read.
std::optional<std::string> scheme_of(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !is_ascii_letter(text[0]) || is_drive_path(text))
        return std::nullopt;
    for (const char c : text.substr(0, colon))
        if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return html::ascii_lower(text.substr(0, colon));
}

std::string_view strip_all(std::string_view text, std::string_view prefix)
{
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

} // namespace

LinkAction classify_preview_link(std::string_view target, const std::optional<std::filesystem::path>& base_folder)
{
    const std::string_view t = trim_white_space(target);
    if (t.empty())
        return {};
    if (t.starts_with('#'))
        return {LinkAction::Kind::Anchor, std::string(strip_all(t.substr(1), "#")), {}, false};
    const std::string lower = html::ascii_lower(t);
    for (std::string_view external : {"http://", "https://", "mailto:", "tel:"})
        if (lower.starts_with(external))
            return {LinkAction::Kind::External, std::string(t), {}, false};
    if (const auto scheme = scheme_of(t)) {
        if (*scheme != "file")
            return {};
        // A file link names its path as it stands: not joined to the folder.
        std::string_view rest = strip_all(strip_all(t, "file://"), "file:");
        const bool rooted = rest.starts_with('/');
        rest = strip_all(rest, "/");
        std::string decoded = decode_link_path(rest);
        return {LinkAction::Kind::OpenPath, {}, std::filesystem::path(rooted ? "/" + decoded : decoded), false};
    }
    // Keeps what precedes the first white space, then what precedes a #, so docs/a.md#top "Title"
    // becomes docs/a.md. Decoding comes after the cuts, so an encoded %20 or %23 stays part of the
    // name.
    std::string_view word = t.substr(0, std::min(t.find_first_of(" \t\n\r\f\v"), t.size()));
    word = word.substr(0, std::min(word.find('#'), word.size()));
    std::filesystem::path path(decode_link_path(word));
    if (!path.is_absolute() && base_folder)
        path = *base_folder / path;
    return {LinkAction::Kind::OpenPath, {}, std::move(path), true};
}

void open_preview_link(DocumentView& document, const std::string& target, QWidget* window)
{
    const auto& file_path = document.file().path;
    std::optional<std::filesystem::path> base;
    if (file_path && file_path->has_parent_path())
        base = file_path->parent_path();

    const auto notify = [window](const QString& text) {
        if (window)
            kit::notify_user(window, kit::NotificationKind::Plain, text);
    };
    const LinkAction action = classify_preview_link(target, base);
    switch (action.kind) {
    case LinkAction::Kind::Unsupported: notify(unsupported_link); return;
    case LinkAction::Kind::Anchor: {
        const std::string wanted = heading_slug(action.text);
        const auto& outline = document.outline();
        const bool found = std::any_of(outline.begin(), outline.end(),
            [&](const OutlineHeading& heading) { return heading_slug(heading.text) == wanted; });
        // The HTML preview has no headings to reveal; a found one leaves it as it is.
        if (!found)
            notify(QStringLiteral("找不到对应的标题"));
        return;
    }
    case LinkAction::Kind::External:
        // Handed to the desktop as a URL, never through a shell.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(action.text)));
        return;
    case LinkAction::Kind::OpenPath: break;
    }
    if (action.needs_markdown && !is_markdown_path(action.path)) {
        notify(unsupported_link);
        return;
    }
    // With an error code, exists returns false instead of throwing, so a path that cannot be
    // examined gets the same notice as a missing one.
    std::error_code error;
    if (!std::filesystem::exists(action.path, error)) {
        notify(QStringLiteral("链接指向的文件不存在"));
        return;
    }
    document.events().send({DocumentEvent::Kind::OpenPath, action.path});
}

} // namespace scrivlet::preview
