#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

class QLabel;
class QWidget;

namespace scrivlet::sidebar {

// The icon of a file name, before the theme supplies the default tint.
struct FileIconChoice {
    const char* icon_file = "file.svg"; // inside "file-icons/"
    std::optional<std::uint32_t> rgb; // fixed #rrggbb; none: the theme's muted colour

    bool operator==(const FileIconChoice&) const = default;
};

// Chooses by the ASCII lower-cased extension of the last component of
// `name` (a name or a whole path).
FileIconChoice file_icon_choice(std::string_view name);

struct FileIconSpec {
    QString icon_file;
    QColor tint;
};

// The choice with its tint resolved against the theme in force.
FileIconSpec file_icon_spec(std::string_view name);

// A program asset ("file-icons/…", "icons/…") drawn at `size` logical
// pixels in `colour`; a null pixmap for an unknown path.
QPixmap asset_pixmap(const QString& path, int size, const QColor& colour);

// The 16 px icon of a file name, in its tint.
QPixmap file_icon_pixmap(std::string_view name);
// The plain file icon for a document without a path, and the folder icon,
// both in the theme's muted colour.
QPixmap generic_file_pixmap();
QPixmap folder_pixmap();

// A label 16 px wide that never shrinks, showing `pixmap`.
QLabel* icon_label(const QPixmap& pixmap, QWidget* parent);

} // namespace scrivlet::sidebar
