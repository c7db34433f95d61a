#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

class QMimeData;

namespace scrivlet::image {

// The picture on the clipboard as 8-bit RGBA, from the first entry that is
// there: "image/png" (a PNG that does not decode ends the search), then
// "image/bmp", then a picture placed by this program. None without one.
std::optional<QImage> clipboard_image(const QMimeData* mime);

// A BMP file as clipboards carry it. A 32-bit BI_RGB bitmap whose header
// gives an alpha mask is read with its alpha channel and, when its colour
// masks are zero, with the standard ones. None when it does not decode.
std::optional<QImage> decode_clipboard_bitmap(QByteArray bitmap);

} // namespace scrivlet::image
