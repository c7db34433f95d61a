/*
 * Turns a file name into a small tinted pixmap. The name's extension picks a row of a fixed table,
 * and the row gives an SVG asset with either its own colour or the theme's muted one. The asset is
 * then rendered, recoloured and cached. Names that match no row fall back to the plain file icon.
 * The cache is shared by all callers and has no lock, so these functions belong on the UI thread,
 * as QPixmap itself does.
 */
#include "src/app/sidebar/file_icons.h"

#include "src/app/sidebar/app_assets.h"
#include "src/app/sidebar/chrome.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <string>

namespace scrivlet::sidebar {
namespace {

struct IconRow {
    std::string_view extension;
    const char* icon_file;
    std::optional<std::uint32_t> rgb;
};

constexpr std::optional<std::uint32_t> muted = std::nullopt;

// Extensions must be written in lower case, because they are compared with lower-cased text. The
// array size must follow the rows: a surplus row does not compile, and a missing one is filled
// with an empty row that no lookup matches.
constexpr std::array<IconRow, 41> icon_table = {{
    {"md", "markdown.svg", 0x519aba},
    {"mkd", "markdown.svg", 0x519aba},
    {"mdown", "markdown.svg", 0x519aba},
    {"markdown", "markdown.svg", 0x519aba},
    {"sh", "terminal.svg", 0x519aba},
    {"bash", "terminal.svg", 0x519aba},
    {"zsh", "terminal.svg", 0x519aba},
    {"ps1", "terminal.svg", 0x519aba},
    {"bat", "terminal.svg", 0x519aba},
    {"cmd", "terminal.svg", 0x519aba},
    {"css", "hash.svg", 0x519aba},
    {"scss", "hash.svg", 0x519aba},
    {"rs", "rust.svg", 0xe06c55},
    {"html", "globe.svg", 0xe06c55},
    {"htm", "globe.svg", 0xe06c55},
    {"xml", "globe.svg", 0xe06c55},
    {"js", "js.svg", 0xe5c07b},
    {"jsx", "js.svg", 0xe5c07b},
    {"mjs", "js.svg", 0xe5c07b},
    {"cjs", "js.svg", 0xe5c07b},
    {"ts", "js.svg", 0x0184bc},
    {"tsx", "js.svg", 0x0184bc},
    {"json", "braces.svg", 0xe5c07b},
    {"yaml", "lines.svg", 0xc678dd},
    {"yml", "lines.svg", 0xc678dd},
    {"svg", "vector.svg", 0xc678dd},
    {"png", "palette.svg", 0xd19a66},
    {"jpg", "palette.svg", 0xd19a66},
    {"jpeg", "palette.svg", 0xd19a66},
    {"gif", "palette.svg", 0xd19a66},
    {"bmp", "palette.svg", 0xd19a66},
    {"webp", "palette.svg", 0xd19a66},
    {"ico", "palette.svg", 0xd19a66},
    {"sql", "database.svg", 0xd19a66},
    {"csv", "table.svg", 0x50a14f},
    {"toml", "cog.svg", muted},
    {"ini", "cog.svg", muted},
    {"cfg", "cog.svg", muted},
    {"conf", "cog.svg", muted},
    {"properties", "cog.svg", muted},
    {"log", "lines.svg", muted},
}};

// The extension after the last dot of the last component, ASCII
// lower-cased; none for dot-names, names without a dot or ending in one.
std::optional<std::string> icon_extension(std::string_view name)
{
    const std::size_t slash = name.find_last_of('/');
    std::string_view component = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (component.empty() || component == "..")
        return std::nullopt;
    const std::size_t dot = component.find_last_of('.');
    // For "docs/notes.v2.MD" the component is "notes.v2.MD" and the last dot is at 8, which gives
    // "md"; ".bashrc" has its only dot at 0 and gives none.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size())
        return std::nullopt;
    std::string extension(component.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

QPixmap render_svg(const QByteArray& bytes, int size, const QColor& colour)
{
    const qreal scale = 2.0;
    // At scale 2 a 16 px icon is drawn on 32 x 32 physical pixels.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(bytes);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // SourceIn keeps the alpha of what the SVG drew and replaces its colour, so an asset serves as
    // a mask and its own colours do not show.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    // Set after the painting, which works in physical pixels; from here on the 32 pixels count as
    // 16 logical ones.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

} // namespace

FileIconChoice file_icon_choice(std::string_view name)
{
    const auto extension = icon_extension(name);
    if (!extension)
        return {};
    for (const IconRow& row : icon_table) {
        if (row.extension == *extension)
            return {row.icon_file, row.rgb};
    }
    return {};
}

FileIconSpec file_icon_spec(std::string_view name)
{
    const FileIconChoice choice = file_icon_choice(name);
    const QColor tint = choice.rgb ? QColor::fromRgb(*choice.rgb) : theme_colour("muted.foreground");
    return {QString::fromUtf8(choice.icon_file), tint};
}

QPixmap asset_pixmap(const QString& path, int size, const QColor& colour)
{
    static QHash<QString, QPixmap> cache;
    // The colour is part of the key, so a theme change draws new pixmaps instead of reusing the
    // old tint. Earlier entries stay in the cache.
    const QString key = QStringLiteral("%1/%2/%3").arg(path).arg(size).arg(colour.rgba());
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const auto bytes = AppAssets::load(path);
    // Both levels must hold a value before the double dereference below. A failed load is not
    // cached, so the next call tries again.
    if (!bytes || !*bytes)
        return {};
    QPixmap pixmap = render_svg(**bytes, size, colour);
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap file_icon_pixmap(std::string_view name)
{
    const FileIconSpec spec = file_icon_spec(name);
    return asset_pixmap(QStringLiteral("file-icons/") + spec.icon_file, 16, spec.tint);
}

QPixmap generic_file_pixmap()
{
    return asset_pixmap(QStringLiteral("file-icons/file.svg"), 16, theme_colour("muted.foreground"));
}

QPixmap folder_pixmap()
{
    return asset_pixmap(QStringLiteral("file-icons/folder.svg"), 16, theme_colour("muted.foreground"));
}

QLabel* icon_label(const QPixmap& pixmap, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(pixmap);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

} // namespace scrivlet::sidebar
