#include "src/preview/markdown/preview_links.h"

#include "src/document/document_view.h"
#include "src/kit/code_editor.h"
#include "src/kit/notification_stack.h"
#include "src/util/markdown.h"
#include "src/util/path_helpers.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

namespace scrivlet::preview {
namespace {

namespace fs = std::filesystem;

bool is_ascii_letter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool is_drive_path(const QString& text)
{
    return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == QLatin1Char(':')
           && (text[2] == QLatin1Char('\\') || text[2] == QLatin1Char('/'));
}

// The scheme before the first ":", when the text has one.
std::optional<QString> scheme_of(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !is_ascii_letter(text[0]) || is_drive_path(text))
        return std::nullopt;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text[i];
        const bool allowed = is_ascii_letter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                             || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!allowed)
            return std::nullopt;
    }
    return text.left(colon).toLower();
}

QString strip_repeated(QString text, QLatin1StringView prefix)
{
    while (text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}

std::string decoded(const QString& text)
{
    return decode_link_path(text.toStdString());
}

void notify(QWidget* window, const QString& text)
{
    if (window)
        kit::notify_user(window, kit::NotificationKind::Plain, text);
}

std::optional<fs::path> base_folder(const DocumentView& view)
{
    const auto& path = view.file().path;
    if (!path || !path->has_parent_path())
        return std::nullopt;
    return path->parent_path();
}

} // namespace

PreviewLink classify_preview_link(const QString& target, const std::optional<fs::path>& base_dir)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1Char('#'))) {
        QString name = text.mid(1);
        while (name.startsWith(QLatin1Char('#')))
            name.remove(0, 1);
        return {PreviewLink::Kind::Anchor, heading_slug(name.toStdString())};
    }
    const QString lower = text.toLower();
    for (const char* prefix : {"http://", "https://", "mailto:", "tel:"}) {
        if (lower.startsWith(QLatin1StringView(prefix)))
            return {PreviewLink::Kind::External, text.toStdString()};
    }
    if (const auto scheme = scheme_of(text)) {
        if (*scheme != QLatin1StringView("file"))
            return {};
        QString rest = strip_repeated(strip_repeated(text, QLatin1StringView("file://")), QLatin1StringView("file:"));
        // Leading slashes name the root once.
        const bool rooted = rest.startsWith(QLatin1Char('/'));
        rest = strip_repeated(rest, QLatin1StringView("/"));
        return {PreviewLink::Kind::File, (rooted ? "/" : "") + decoded(rest)};
    }
    QString word = text.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    if (const qsizetype hash = word.indexOf(QLatin1Char('#')); hash >= 0)
        word.truncate(hash);
    const fs::path file(decoded(word));
    const fs::path path = file.is_absolute() || !base_dir ? file : *base_dir / file;
    if (!is_markdown_path(path))
        return {};
    return {PreviewLink::Kind::File, path.string()};
}

void open_preview_link(DocumentView& view, const QString& target, QWidget* window, const RevealHeading& reveal)
{
    const PreviewLink link = classify_preview_link(target, base_folder(view));
    switch (link.kind) {
    case PreviewLink::Kind::Unsupported:
        notify(window, QStringLiteral("暂不支持打开该链接"));
        return;
    case PreviewLink::Kind::Anchor: {
        for (const OutlineHeading& heading : view.outline()) {
            if (heading_slug(heading.text) == link.value) {
                if (reveal)
                    reveal(heading.start, heading.end);
                return;
            }
        }
        notify(window, QStringLiteral("找不到对应的标题"));
        return;
    }
    case PreviewLink::Kind::External:
        // Handed to the desktop as an address, never through a shell.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(link.value), QUrl::TolerantMode));
        return;
    case PreviewLink::Kind::File: {
        std::error_code error;
        const fs::path path(link.value);
        (void)fs::status(path, error);
        if (error || !fs::exists(path, error)) {
            notify(window, QStringLiteral("链接指向的文件不存在"));
            return;
        }
        view.events().send({DocumentEvent::Kind::OpenPath, path});
        return;
    }
    }
}

bool toggle_task_checkbox(DocumentView& view, std::uint64_t start, std::uint64_t end, bool checked)
{
    const std::string text = view.editor_text();
    auto on_boundary = [&text](std::uint64_t at) {
        return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    };
    if (start > end || end > text.size() || !on_boundary(start) || !on_boundary(end))
        return false;
    std::string updated = text;
    updated.replace(start, end - start, checked ? "[x]" : "[ ]");
    view.set_editor_text(updated);
    return true;
}

} // namespace scrivlet::preview
