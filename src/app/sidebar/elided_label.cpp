/*
 * Paints one line of text cut to the widget's current width; the cut is worked out again at each
 * paint, so a resize leaves nothing stale.
 */
#include "src/app/sidebar/elided_label.h"

#include <QPainter>

namespace scrivlet::sidebar {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text))
{
    // Ignored lets a layout squeeze the label below its sizeHint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace scrivlet::sidebar
