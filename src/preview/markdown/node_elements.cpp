#include "src/preview/markdown/markdown_nodes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <memory>

namespace scrivlet::preview {
namespace {

QFont font_of(qreal size, const QString& family)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamilies({family, QStringLiteral("monospace")});
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

constexpr int wrap_flags = Qt::TextWordWrap | Qt::TextWrapAnywhere;

} // namespace

NodeElement text_box(const QString& text, const BoxStyle& style)
{
    const QFont font = font_of(style.font_size, style.font_family);
    NodeElement element;
    element.measure = [text, style, font](qreal available) {
        const QFontMetricsF metrics(font);
        const qreal inner = std::max<qreal>(1, available - 2 * style.padding_x);
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, inner, 1e6), wrap_flags, text);
        return QSizeF(available, bounds.height() + 2 * style.padding_y);
    };
    element.paint = [text, style, font](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(style.border.isValid() ? QPen(style.border, 1) : Qt::NoPen);
        painter.setBrush(style.background.isValid() ? QBrush(style.background) : Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), style.radius, style.radius);
        painter.setFont(font);
        painter.setPen(style.text);
        painter.drawText(
            rect.adjusted(style.padding_x, style.padding_y, -style.padding_x, -style.padding_y), wrap_flags, text);
        painter.restore();
    };
    return element;
}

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
    element.measure = [size = natural.value_or(QSizeF(image.size())), max_size, min_width](qreal available) {
        if (size.isEmpty())
            return size;
        const QSizeF bound(std::min(max_size.width(), available), max_size.height());
        const qreal fit = std::min({qreal(1), bound.width() / size.width(), bound.height() / size.height()});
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
    const QFont font = font_of(font_size, {});
    NodeElement element;
    element.measure = [text, font](qreal available) {
        const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, available, 1e6), wrap_flags, text);
        return QSizeF(std::min(available, bounds.width() + 1), bounds.height());
    };
    element.paint = [text, colour, font](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect, wrap_flags, text);
        painter.restore();
    };
    return element;
}

NodeElement inline_text_element(const QString& text, QColor colour, qreal font_size)
{
    const QFont font = font_of(font_size, {});
    const QFontMetricsF metrics(font);
    NodeElement element;
    element.measure = [size = QSizeF(metrics.horizontalAdvance(text), metrics.height())](qreal) { return size; };
    element.paint = [text, colour, font, ascent = metrics.ascent()](QPainter& painter, const QRectF& rect) {
        painter.save();
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QPointF(rect.left(), rect.top() + ascent), text);
        painter.restore();
    };
    element.baseline = metrics.ascent();
    return element;
}

NodeElement column_element(std::vector<NodeElement> children, qreal gap, qreal margin_y)
{
    auto shared = std::make_shared<std::vector<NodeElement>>(std::move(children));
    NodeElement element;
    element.measure = [shared, gap, margin_y](qreal available) {
        qreal height = 2 * margin_y;
        qreal width = available;
        for (std::size_t i = 0; i < shared->size(); ++i) {
            const QSizeF size = (*shared)[i].measure(available);
            height += size.height() + (i ? gap : 0);
            width = std::max(width, size.width());
        }
        return QSizeF(width, height);
    };
    element.paint = [shared, gap, margin_y](QPainter& painter, const QRectF& rect) {
        qreal y = rect.top() + margin_y;
        for (const NodeElement& child : *shared) {
            const QSizeF size = child.measure(rect.width());
            child.paint(
                painter, QRectF(rect.left() + (rect.width() - size.width()) / 2, y, size.width(), size.height()));
            y += size.height() + gap;
        }
    };
    return element;
}

} // namespace scrivlet::preview
