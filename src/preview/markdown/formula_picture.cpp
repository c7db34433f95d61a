/*
 * Turns a formula's SVG into a transparent bitmap: it recolours the SVG text, chooses a pixel
 * density and lets Qt's SVG renderer paint the result.
 */
#include "src/preview/markdown/formula_picture.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace scrivlet::preview {
namespace {

// The renderer draws in black; the preview shows formulas in its text colour.
QByteArray coloured_svg(const std::string& svg, const QColor& colour)
{
    QByteArray bytes = QByteArray::fromStdString(svg);
    if (colour.isValid())
        bytes.replace("\"#000000\"", "\"" + colour.name().toLatin1() + "\"");
    return bytes;
}

} // namespace

QImage draw_formula_picture(const MathSvg& svg, const FormulaInk& ink)
{
    const qreal area = static_cast<qreal>(svg.width) * svg.height;
    // The cap wins over the wanted scale: 4096 by 4096 at scale 1 has twice the 8,388,608 pixels
    // allowed, so the scale becomes about 0.707 and each side 2897 pixels.
    const qreal scale = std::min(std::max<qreal>(ink.scale, 0.1), std::sqrt(most_picture_pixels / area));
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(svg.width * scale))),
        std::max(1, static_cast<int>(std::ceil(svg.height * scale))));
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return {};
    picture.fill(Qt::transparent);
    // From here the painter counts in the SVG's own units, which is why the target rectangle below
    // is not scaled.
    picture.setDevicePixelRatio(scale);
    QSvgRenderer renderer(coloured_svg(*svg.svg, ink.colour));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, svg.width, svg.height));
    return picture;
}

} // namespace scrivlet::preview
