#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

namespace scrivlet::kit::canvas {

struct Edges {
    float top = 0.0F;
    float right = 0.0F;
    float bottom = 0.0F;
    float left = 0.0F;

    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

enum class Direction { Row, Column };
enum class TextAlign { Left, Center, Right };
// Where a row's items sit when they leave room over.
enum class Justify { Start, Center, End };

struct TextRunStyle {
    float size = 14.0F;
    QColor colour = Qt::black;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool monospace = false;
    std::optional<TextAlign> align;
    bool wrap = true;
    float line_height = 1.2F; // times the font size
};

struct FlowMeasure;

// Where a part of an element inside a flow went: one per line it is on.
struct Fragment {
    QRectF rect; // text runs: the run's inline box on that line; boxes: their border box
    int start = 0; // text runs: the range of the text on that line
    int end = 0;
    float baseline = 0.0F;
    bool first = false; // boxes: their left edge, and their right edge, is on this line
    bool last = false;
    // The shaped text, made when it is first painted.
    mutable std::unique_ptr<QTextLayout> layout;

    Fragment();
    Fragment(QRectF rect, int start, int end, float baseline);
    ~Fragment();
    Fragment(Fragment&&) noexcept;
    Fragment& operator=(Fragment&&) noexcept;
};

// One element of the canvas. A box lays its children out as a flex
// container, or as a flow; a text run and an image are leaves. The builder
// fills the configuration; layout fills `frame` (border box, canvas
// coordinates).
struct Element {
    enum class Kind { Box, Text, Image };

    explicit Element(Kind kind = Kind::Box);
    ~Element();
    Element(Element&&) noexcept;
    Element& operator=(Element&&) noexcept;

    static std::unique_ptr<Element> box(Direction direction = Direction::Column);
    static std::unique_ptr<Element> text_run(QString text, TextRunStyle style);
    static std::unique_ptr<Element> image(QString source);
    // A box of height 0 that takes no room: what elements that show nothing become.
    static std::unique_ptr<Element> empty();
    // In a flow, ends the line; an empty line takes the style's line height.
    static std::unique_ptr<Element> line_break(TextRunStyle style);
    bool is_line_break() const;
    bool is_empty() const;

    Element* add(std::unique_ptr<Element> child);

    Kind kind = Kind::Box;
    QString id;
    // Two elements of one key show the same content, so a tree built anew
    // takes over the laid-out elements of the one it replaces; 0: unknown.
    std::uint64_t key = 0;
    // Equal for two boxes that differ only in their children: a new tree
    // looks inside them for children it can take over.
    std::uint64_t shell = 0;

    // Flex container.
    Direction direction = Direction::Column;
    bool wrap = false;
    Justify justify = Justify::Start;
    bool scroll_x = false;
    // A box whose children flow into line boxes as a paragraph's inline
    // content does, text breaking at word and CJK character boundaries
    // across them: text runs, inline boxes (their children flow along),
    // atoms (images and other boxes) standing on the baseline, and
    // full-width boxes on lines of their own. `text_style` gives every line
    // its least height; `justify` places the lines.
    bool flow = false;
    // In a flow: a box whose children flow with its siblings. Its margins,
    // borders and padding take room before its first and after its last
    // piece; its background and borders are drawn behind each line's part.
    bool inline_box = false;
    // A table: its children are rows (row boxes; other children stand on
    // lines of their own) and the cells of a row are its children. A column
    // is as wide as its widest cell's narrowest width without a broken word,
    // and the room left is shared out by how wide each column's cells would
    // like to be. A table that cannot fit is laid out wider than its box
    // (with scroll_x, the box scrolls it); one that needs less room takes
    // only what its cells would like.
    bool table = false;
    // Flex item.
    bool full_width = false;
    float grow = 0.0F;
    float shrink = 1.0F;
    std::optional<float> basis;
    std::optional<float> width;
    std::optional<float> height;
    std::optional<float> min_width;
    std::optional<float> max_width;
    // Box model.
    Edges margin;
    Edges padding;
    Edges border;
    std::optional<QColor> border_colour;
    std::optional<QColor> background;
    float radius = 0.0F;

    QString text; // a text run's text; an image's alternative text
    TextRunStyle text_style;
    QString image_source;

    std::function<void()> on_click;

    std::vector<std::unique_ptr<Element>> children;

    // Layout results. An element outside the laid-out band keeps only a
    // frame of its measured or estimated height, and its children are stale.
    QRectF frame;
    bool laid_out = false;
    // Laid out with everything inside it, none of it left to an estimate.
    bool complete = false;
    float measured_width = -1.0F;
    float measured_height = 0.0F;
    // Heights estimated at the last two widths, the latest first: a pane
    // switched between half the window and all of it estimates its page at
    // each width in turn, tens of thousands of elements for a large table.
    struct Estimate {
        float width = -1.0F;
        float height = 0.0F;
    };
    std::array<Estimate, 2> estimates;
    float content_width = 0.0F; // a scrolling box's laid-out content width
    // A table's column widths and the width they were shared out in, kept
    // for layouts that only move what was laid out before.
    std::vector<float> column_widths;
    float columns_width = -1.0F;
    QImage image_data;
    std::unique_ptr<QTextLayout> text_layout;
    // This element or one inside it holds a text layout, which must be freed
    // on the thread that made it; set by layout, never cleared.
    bool holds_text_layout = false;
    std::optional<float> natural_width; // a text run's unwrapped width, measured once
    // Inside a flow: the parts of the element, line by line.
    std::vector<Fragment> fragments;
    // A flow's content measured, reused while the content stays.
    std::shared_ptr<const FlowMeasure> flow_measure;
};

} // namespace scrivlet::kit::canvas
