#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;
class QRect;
class QTextLayout;

namespace scrivlet::large_editor {

class LargeEditor;

// The colours a row is painted with.
struct RowColours {
    QColor foreground;
    QColor selection;
    QColor match;
};

// Everything one visible row shows: its shaped text and where it sits, and
// the rectangles filled below the text (selections, the current match) and
// above it (the composition's underline, carets). Two equal pictures paint
// the same pixels, so a repaint can leave a row whose picture is unchanged.
struct RowPicture {
    float top = 0.0F;
    std::shared_ptr<QTextLayout> layout;
    QPointF text_origin;
    QColor text_colour;
    std::vector<std::pair<QRectF, QColor>> below;
    std::vector<std::pair<QRectF, QColor>> above;

    bool operator==(const RowPicture&) const = default;
};

// The same picture moved sideways by `dx` pixels, as a horizontal scroll
// moves a row.
RowPicture shifted(RowPicture picture, double dx);

// The pictures of the editor's visible rows as laid out last.
std::vector<RowPicture> picture_rows(const LargeEditor& editor, const RowColours& colours);

// Paints a row where it meets `area`; of a narrow area (the strip a
// sideways scroll uncovers) only the glyphs that reach into it are drawn.
void paint_row(QPainter& painter, const RowPicture& picture, const QRect& area);

} // namespace scrivlet::large_editor
