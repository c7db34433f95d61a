/*
 * Builds the elements a preview is laid out from, each a `measure` function giving its size for a
 * width and a `paint` function drawing it into a rectangle, some with a baseline. Wrapped text is
 * held in one WrappedText shared by both functions, so a paint reuses the lines of the last
 * measure. Long texts are cut before layout to bound its cost. A column combines finished elements
 * by calling their own two functions.
 */
#include "src/preview/markdown/markdown_nodes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <atomic>
#include <memory>

namespace scrivlet::preview {
namespace {

QFont font_of(qreal size, const QString& family)
{
    // An empty family keeps the default font. The size is at least 1 because Qt refuses a pixel
    // size of zero or less: 0.3 would round to 0.
    QFont font;
    if (!family.isEmpty())
        font.setFamilies({family, QStringLiteral("monospace")});
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

// A line longer than this is cut: wrapped, it already fills a screen of
// rows, and laying out the rest (a diagram label of 100 KB) held the window.
constexpr qsizetype longest_line = 1000;
// A text longer than this shows only its start.
constexpr qsizetype most_characters = 20000;
// Running text is not wrapped; beyond this it is wider than any column.
constexpr qsizetype longest_inline = 500;

// Adds up the characters given to layout, counting a text again for each new layout: 1000
// characters laid out at two widths add 2000.
std::atomic<std::uint64_t> laid_out_count{0};

// Cuts before `end`, or a character sooner so as not to split a pair.
qsizetype cut_at(const QString& text, qsizetype end)
{
    // The check of `end` comes first, so that index -1 is never read.
    return end > 0 && text[end - 1].isHighSurrogate() ? end - 1 : end;
}

// Copies line by line and stops once enough is shown, so the cost does not grow with the lines
// left after that.
QString bounded_text(const QString& text)
{
    QString shown;
    qsizetype start = 0;
    // `<=` lets a text that ends in a newline give its empty last line; after the last line
    // `start` is one past the size.
    while (start <= text.size() && shown.size() < most_characters) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        // QTextLayout breaks lines at this separator, not at a plain newline.
        if (start > 0)
            shown += QChar::LineSeparator;
        const qsizetype length = end - start;
        if (length <= longest_line) {
            shown += QStringView(text).mid(start, length);
        } else {
            // A line of 2500 characters keeps 1000 and reports 1500 as not shown; where the cut
            // would split a pair it keeps 999 and reports 1501.
            const qsizetype kept = cut_at(text, start + longest_line) - start;
            shown += QStringView(text).mid(start, kept);
            shown += QStringLiteral("…（本行另有 %1 个字符未显示）").arg(length - kept);
        }
        start = end + 1;
    }
    // True only if the loop stopped at the limit with lines still to come. A last line that merely
    // runs past the limit stays whole: 19900 characters and a final 900 show all 20800 or so.
    if (start <= text.size())
        shown = shown.left(cut_at(shown, most_characters)) + QStringLiteral("…");
    return shown;
}

// A wrapped text laid out once per width; painting draws only the lines
// inside the painter's clip.
class WrappedText {
public:
    WrappedText(const QString& text, const QFont& font) : layout_(bounded_text(text), font)
    {
        QTextOption option;
        // Breaks inside a word when it does not fit, so a long unbroken string still stays within
        // the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
    }

    QSizeF size_for(qreal width)
    {
        // Only the last width is remembered, and it starts at -1, so the first call lays out.
        if (width != width_)
            lay_out(width);
        return size_;
    }

    // Drawn where it was measured: a text narrower than its room is drawn
    // in a rectangle of its own width, laid out at the room's.
    void draw(QPainter& painter, const QRectF& rect)
    {
        if (width_ < 0)
            lay_out(rect.width());
        // Without a clip the whole rectangle is used; otherwise lines outside the clip are
        // skipped.
        const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
        layout_.draw(&painter, rect.topLeft(), {}, clip.isNull() ? rect : clip.intersected(rect));
    }

private:
    void lay_out(qreal width)
    {
        laid_out_count += static_cast<std::uint64_t>(layout_.text().size());
        width_ = width;
        qreal height = 0;
        qreal widest = 0;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
            // Takes the width the text really fills, which may be well below the width it was
            // wrapped at.
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout_.endLayout();
        size_ = QSizeF(widest, height);
    }

    QTextLayout layout_;
    qreal width_ = -1;
    QSizeF size_;
};

} // namespace

std::uint64_t laid_out_characters()
{
    return laid_out_count;
}

NodeElement text_box(const QString& text, const BoxStyle& style)
{
    auto wrapped = std::make_shared<WrappedText>(text, font_of(style.font_size, style.font_family));
    NodeElement element;
    element.measure = [wrapped, style](qreal available) {
        // With 300 available and a padding of 10 the text wraps at 280. The floor of 1 keeps the
        // width positive in a very narrow column.
        const qreal inner = std::max<qreal>(1, available - 2 * style.padding_x);
        return QSizeF(available, wrapped->size_for(inner).height() + 2 * style.padding_y);
    };
    element.paint = [wrapped, style](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(style.border.isValid() ? QPen(style.border, 1) : Qt::NoPen);
        painter.setBrush(style.background.isValid() ? QBrush(style.background) : Qt::NoBrush);
        // The half pixel inwards puts the one-pixel border on whole pixels inside the rectangle.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), style.radius, style.radius);
        painter.setPen(style.text);
        // The same sum as in `measure`, so the text gets the room its height was worked out for.
        const qreal inner = std::max<qreal>(1, rect.width() - 2 * style.padding_x);
        wrapped->draw(painter,
            QRectF(rect.left() + style.padding_x, rect.top() + style.padding_y, inner,
                std::max<qreal>(0, rect.height() - 2 * style.padding_y)));
        painter.restore();
    };
    return element;
}

// The size is fixed beforehand, so a picture that arrives later needs no new layout. The function
// is asked at each paint; while it gives a null image, the space stays blank.
NodeElement picture_element(std::function<QImage()> picture, QSizeF size, std::optional<qreal> baseline)
{
    NodeElement element;
    element.measure = [size](qreal) { return size; };
    element.paint = [picture = std::move(picture)](QPainter& painter, const QRectF& rect) {
        const QImage image = picture();
        if (image.isNull())
            return;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
        painter.restore();
    };
    element.baseline = baseline;
    return element;
}

NodeElement image_element(QImage image, QSizeF max_size, qreal radius, qreal min_width, std::optional<QSizeF> natural)
{
    NodeElement element;
    // `natural` stands in for the pixel size when given. The image's own size is read here, before
    // the image is moved into `paint`.
    element.measure = [size = natural.value_or(QSizeF(image.size())), max_size, min_width](qreal available) {
        // Also keeps the divisions below from dividing by zero.
        if (size.isEmpty())
            return size;
        const QSizeF bound(std::min(max_size.width(), available), max_size.height());
        const qreal fit = std::min({qreal(1), bound.width() / size.width(), bound.height() / size.height()});
        // Never enlarges, but `min_width` can win over the room: an image 400 by 200 with 100
        // available and a minimum of 150 scales by 0.375, not 0.25, to 150 by 75. One only 50 wide
        // stays at 50.
        return size * std::max(fit, std::min(qreal(1), min_width / size.width()));
    };
    element.paint = [image = std::move(image), radius](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (radius > 0) {
            QPainterPath clip;
            clip.addRoundedRect(rect, radius, radius);
            painter.setClipPath(clip);
        }
        painter.drawImage(rect, image);
        painter.restore();
    };
    return element;
}

NodeElement text_element(const QString& text, QColor colour, qreal font_size)
{
    auto wrapped = std::make_shared<WrappedText>(text, font_of(font_size, {}));
    NodeElement element;
    element.measure = [wrapped](qreal available) {
        const QSizeF size = wrapped->size_for(available);
        // As wide as the text plus one pixel, not the whole room: a widest line of 120 in a room
        // of 300 gives 121.
        return QSizeF(std::min(available, size.width() + 1), size.height());
    };
    element.paint = [wrapped, colour](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setPen(colour);
        wrapped->draw(painter, rect);
        painter.restore();
    };
    return element;
}

NodeElement inline_text_element(const QString& whole, QColor colour, qreal font_size)
{
    // A text of 600 characters shows 500 and the ellipsis.
    const QString text =
        whole.size() <= longest_inline ? whole : whole.left(cut_at(whole, longest_inline)) + QStringLiteral("…");
    laid_out_count += static_cast<std::uint64_t>(text.size());
    const QFont font = font_of(font_size, {});
    const QFontMetricsF metrics(font);
    NodeElement element;
    // Measured once, when built; the available width is ignored because this text does not wrap.
    element.measure = [size = QSizeF(metrics.horizontalAdvance(text), metrics.height())](qreal) { return size; };
    element.paint = [text, colour, font, ascent = metrics.ascent()](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setFont(font);
        painter.setPen(colour);
        // `drawText` takes a point on the baseline, hence the ascent, which is also the element's
        // `baseline`.
        painter.drawText(QPointF(rect.left(), rect.top() + ascent), text);
        painter.restore();
    };
    element.baseline = metrics.ascent();
    return element;
}

NodeElement column_element(std::vector<NodeElement> children, qreal gap, qreal margin_y)
{
    // Shared because both functions need the children, and copies of the element then use the same
    // ones.
    auto shared = std::make_shared<std::vector<NodeElement>>(std::move(children));
    NodeElement element;
    element.measure = [shared, gap, margin_y](qreal available) {
        qreal height = 2 * margin_y;
        qreal width = available;
        for (std::size_t i = 0; i < shared->size(); ++i) {
            const QSizeF size = (*shared)[i].measure(available);
            // The gap goes between children only: heights 20 and 30 with a gap of 8 and a margin
            // of 5 give 10 + 20 + 8 + 30 = 68.
            height += size.height() + (i ? gap : 0);
            // A child wider than the room widens the column.
            width = std::max(width, size.width());
        }
        return QSizeF(width, height);
    };
    element.paint = [shared, gap, margin_y](QPainter& painter, const QRectF& rect) {
        qreal y = rect.top() + margin_y;
        for (const NodeElement& child : *shared) {
            const QSizeF size = child.measure(rect.width());
            // Centres each child: one 100 wide in a rectangle of 300 starts 100 from the left.
            child.paint(
                painter, QRectF(rect.left() + (rect.width() - size.width()) / 2, y, size.width(), size.height()));
            y += size.height() + gap;
        }
    };
    return element;
}

} // namespace scrivlet::preview
