/*
 * Makes the table's cell fonts and measures with those same fonts, so that column widths match
 * what is drawn.
 */
#include "src/document/table/csv_fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>

namespace scrivlet {
namespace {

constexpr int cell_text_px = 12;

} // namespace

QFont csv_cell_font(bool header)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(cell_text_px);
    font.setWeight(header ? QFont::DemiBold : QFont::Normal);
    return font;
}

CsvMeasure csv_font_measure()
{
    const auto measure_in = [](const QFont& font) {
        // Each returned function holds its own metrics, so it outlives the temporary font passed
        // to measure_in().
        return [metrics = QFontMetricsF(font)](std::string_view text) {
            return static_cast<float>(
                metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
        };
    };
    return {measure_in(csv_cell_font(true)), measure_in(csv_cell_font(false))};
}

} // namespace scrivlet
