#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QObject>
#include <QRectF>
#include <QTextObjectInterface>

#include <vector>

class QPaintDevice;
class QPainter;
class QTextDocument;

namespace scrivlet::exporting {

// Lengths in text formats (padding, image sizes, a block's top and bottom
// margins) are in 96-per-inch pixels, which the layout scales to its device.
inline constexpr double format_pixels_per_point = 96.0 / 72.0;

// The paper's own colours, whatever the window's theme: those of the
// exported HTML page's light palette.
struct PaperColours {
    QColor text = Qt::black;
    QColor muted{0x57, 0x60, 0x6a};
    QColor border{0xd0, 0xd7, 0xde};
    QColor code_background{0xf6, 0xf8, 0xfa};
    QColor link{0x03, 0x66, 0xd6};
};
inline const PaperColours paper_colours;

// The font at the size the layout gives it on this device, for painting.
QFont in_device_pixels(QFont font, const QPaintDevice* device);

// Marks the code blocks that hold the front matter's lines.
inline constexpr int front_matter_property = QTextFormat::UserProperty + 1;
// The lines of one code block, one block each, share this number.
inline constexpr int code_box_property = QTextFormat::UserProperty + 3;

// Block formats for what the layout draws with the decorations' help: code
// blocks and front matter on their own line height inside padded margins,
// block quotes indented in the muted colour, and lists whose markers the
// decorations draw. Set the layout's paint device first.
void style_paper_blocks(QTextDocument& document, double body_point_size);

// An image that cannot be shown is this text object: a frame holding the
// image's alternative text.
inline constexpr int missing_image_object = QTextFormat::UserObject + 1;
QTextCharFormat missing_image_format(const QTextCharFormat& image);

class MissingImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
        const QTextFormat& format) override;
};

// What the text layout does not draw: the boxes behind code blocks and
// front matter, the bars beside block quotes, the list markers (drawn
// here because the layout measures them for the screen, not the paper) and
// the rules of tables, around each row where it lies, also around the
// header row the layout repeats at the top of a page.
// Measured once from the laid-out document, in its coordinates.
class PaperDecorations {
public:
    explicit PaperDecorations(QTextDocument& document);

    // What belongs on the page, a rectangle in the document's coordinates:
    // under the text, then over it (the rules, over cells' backgrounds).
    void paint(QPainter& painter, const QRectF& page) const;
    void paint_over(QPainter& painter, const QRectF& page) const;

private:
    struct Marker {
        QRectF box; // the bullet or box, or where the number ends
        QString number; // an ordered list's number, else empty
        QFont font;
        QPointF baseline;
        enum class Shape { Disc, Circle, Square, Box, Checked, Number } shape;
    };
    void measure_code_boxes(QTextDocument& document);
    void measure_table_rules(QTextDocument& document);
    void add_row_rules(const QRectF& row, const std::vector<double>& columns, bool closed);
    void measure_quote_bars(QTextDocument& document);
    void measure_markers(QTextDocument& document);
    void paint_marker(QPainter& painter, const Marker& marker) const;

    double unit_ = 1; // device units per point
    double em_ = 1; // the body text's size in device units
    std::vector<QRectF> boxes_;
    std::vector<QRectF> bars_;
    std::vector<QLineF> rules_; // of tables
    double page_height_ = 0;
    std::vector<Marker> markers_;
};

} // namespace scrivlet::exporting
