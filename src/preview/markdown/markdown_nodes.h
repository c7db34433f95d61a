#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

class QObject;
class QPainter;
class QRectF;

namespace scrivlet::preview {

// A node of the parsed Markdown that a custom-node mapper is offered.
struct MarkdownNode {
    enum class Kind { InlineMath, DisplayMath, CodeBlock, FrontMatter };
    Kind kind = Kind::CodeBlock;
    std::string_view text; // the TeX source, the code, or the front-matter lines
    std::string_view language; // code blocks: the first word of the info string
    bool fenced = false;
};

// What a mapper makes of a node: drawn by the renderer registered under
// `name`, or shown as `fallback` text when the renderer gives nothing.
struct CustomNode {
    QString name;
    std::any payload;
    QString fallback;
    QString label;
};

// What a renderer learns about the place of its node.
struct NodeContext {
    qreal font_size = 15;
    QColor text_colour;
    bool dark = false;
};

// A drawn node: its size for an available width, how to paint it, and for
// inline nodes the distance from its top down to the baseline (none: the
// bottom edge sits on the baseline).
struct NodeElement {
    std::function<QSizeF(qreal available_width)> measure;
    std::function<void(QPainter& painter, const QRectF& rect)> paint;
    std::optional<qreal> baseline;
};

using NodeMapper = std::function<std::optional<CustomNode>(const MarkdownNode& node)>;
using NodeRenderer = std::function<std::optional<NodeElement>(const CustomNode& node, const NodeContext& context)>;

// One coloured run of a code block, in bytes of the code.
struct CodeSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    QColor colour;
};
// Colours a code block at once, or gives nothing while its language is
// being prepared elsewhere; `waiter` is then called on the UI thread once
// colouring it is quick, unless `guard` is gone.
using CodeHighlighter = std::function<std::optional<std::vector<CodeSpan>>(
    std::string_view language, std::string_view code, QObject* guard, std::function<void()> waiter)>;

// An image reference as the view hands it to its image cache.
struct ImageResource {
    enum class Kind { Uri, Path, Asset };
    Kind kind = Kind::Uri;
    std::string value;

    bool operator==(const ImageResource&) const = default;
};

using ImageResult = tl::expected<QImage, QString>;

// Where the view's images come from. `load` answers at once with the image
// or the error, or gives nothing while loading; `waiter` is called on the
// UI thread when that load ends, unless `guard` is gone.
class ImageCache {
public:
    virtual ~ImageCache() = default;
    virtual std::optional<ImageResult> load(
        const ImageResource& resource, QObject* guard, std::function<void()> waiter) = 0;
};

// Ready-made elements for renderers.
struct BoxStyle {
    QColor background;
    QColor border;
    QColor text;
    qreal radius = 6;
    qreal padding_x = 16;
    qreal padding_y = 12;
    qreal font_size = 14;
    QString font_family; // empty: the view's font
};

// A full-width box holding wrapped text. Texts are laid out once per width
// and drawn as far as they are in sight; a line of over a thousand
// characters shows its start and how much was left out.
NodeElement text_box(const QString& text, const BoxStyle& style);
// A picture painted at the given size; a null picture (one still being
// drawn elsewhere) paints nothing.
NodeElement picture_element(std::function<QImage()> picture, QSizeF size, std::optional<qreal> baseline);
// An image scaled down to fit `max_size` and the available width, but not
// narrower than `min_width`: it then reaches past the available width. Its
// own size is `natural` where given (a picture drawn at more pixels than it
// is shown, for a denser screen), else its pixel size.
NodeElement image_element(
    QImage image, QSizeF max_size, qreal radius, qreal min_width = 0, std::optional<QSizeF> natural = {});
// Plain text in one colour.
NodeElement text_element(const QString& text, QColor colour, qreal font_size);
// One line of running text as an inline object, its baseline on the line's.
NodeElement inline_text_element(const QString& text, QColor colour, qreal font_size);
// Characters the elements above have laid out so far, so that a test can
// count the work of a paint.
std::uint64_t laid_out_characters();
// Elements stacked top to bottom, each centred horizontally; as wide as the
// available width or its widest element.
NodeElement column_element(std::vector<NodeElement> children, qreal gap, qreal margin_y);

} // namespace scrivlet::preview

namespace scrivlet::preview {

// The view's own front-matter support: a mapper for the front-matter block
// and a renderer that shows its lines in a muted box.
std::optional<CustomNode> map_front_matter(const MarkdownNode& node);
std::optional<NodeElement> render_front_matter(const CustomNode& node, const NodeContext& context);

} // namespace scrivlet::preview
