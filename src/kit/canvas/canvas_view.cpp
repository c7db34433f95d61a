#include "src/kit/canvas/canvas_view.h"

#include "src/kit/canvas/canvas_flow.h"
#include "src/kit/executor.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace scrivlet::kit::canvas {
namespace {

// A few milliseconds of estimating: a large page seen at a new width (a
// table of 500 rows of 300 cells takes a quarter of a million estimates)
// is estimated over several turns of the event loop rather than in one.
constexpr std::size_t estimates_per_layout = 20'000;

void paint_borders(QPainter& painter, const Element& element)
{
    if (!element.border_colour)
        return;
    const QRectF r = element.frame;
    const Edges& b = element.border;
    if (element.radius > 0.0F && b.top > 0 && b.right > 0 && b.bottom > 0 && b.left > 0) {
        painter.setPen(QPen(*element.border_colour, b.top));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            r.adjusted(b.top / 2, b.top / 2, -b.top / 2, -b.top / 2), element.radius, element.radius);
        return;
    }
    const QColor colour = *element.border_colour;
    if (b.top > 0)
        painter.fillRect(QRectF(r.left(), r.top(), r.width(), b.top), colour);
    if (b.bottom > 0)
        painter.fillRect(QRectF(r.left(), r.bottom() - b.bottom, r.width(), b.bottom), colour);
    if (b.left > 0)
        painter.fillRect(QRectF(r.left(), r.top(), b.left, r.height()), colour);
    if (b.right > 0)
        painter.fillRect(QRectF(r.right() - b.right, r.top(), b.right, r.height()), colour);
}

void take_text_layouts(Element& element, std::vector<std::unique_ptr<QTextLayout>>& layouts)
{
    if (!element.holds_text_layout)
        return;
    if (element.text_layout)
        layouts.push_back(std::move(element.text_layout));
    for (const Fragment& fragment : element.fragments) {
        if (fragment.layout)
            layouts.push_back(std::move(fragment.layout));
    }
    for (const auto& child : element.children) {
        // Children taken over by a newer tree left an empty place.
        if (child)
            take_text_layouts(*child, layouts);
    }
}

// Elements no tree shows any more, often most of a large page, are freed on
// a worker: they were made there, and freeing them here would wait on that
// thread's allocator. Their text layouts hold this thread's fonts and go
// here, at once.
void free_elements(std::vector<std::unique_ptr<Element>> elements)
{
    std::erase(elements, nullptr);
    if (elements.empty())
        return;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    for (const auto& element : elements)
        take_text_layouts(*element, layouts);
    free_in_background(std::move(elements));
}

// An inline box's background and borders behind each of its lines; its
// left and right borders only where it starts and ends.
void paint_inline_box(QPainter& painter, const Element& box)
{
    for (const Fragment& fragment : box.fragments) {
        if (box.background) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*box.background);
            painter.drawRoundedRect(fragment.rect, box.radius, box.radius);
        }
        if (!box.border_colour)
            continue;
        const QRectF r = fragment.rect;
        const Edges& b = box.border;
        const QColor colour = *box.border_colour;
        if (b.top > 0)
            painter.fillRect(QRectF(r.left(), r.top(), r.width(), b.top), colour);
        if (b.bottom > 0)
            painter.fillRect(QRectF(r.left(), r.bottom() - b.bottom, r.width(), b.bottom), colour);
        if (b.left > 0 && fragment.first)
            painter.fillRect(QRectF(r.left(), r.top(), b.left, r.height()), colour);
        if (b.right > 0 && fragment.last)
            painter.fillRect(QRectF(r.right() - b.right, r.top(), b.right, r.height()), colour);
    }
}

// A flowed run's lines, each shaped when first painted.
void paint_fragments(QPainter& painter, const Element& run, const QRectF& visible)
{
    painter.setPen(run.text_style.colour);
    for (const Fragment& fragment : run.fragments) {
        if (!fragment.rect.intersects(visible))
            continue;
        if (!fragment.layout) {
            fragment.layout = std::make_unique<QTextLayout>(
                run.text.mid(fragment.start, fragment.end - fragment.start), font_for(run.text_style));
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            fragment.layout->setTextOption(option);
            fragment.layout->beginLayout();
            fragment.layout->createLine();
            fragment.layout->endLayout();
        }
        const qreal ascent = fragment.layout->lineAt(0).ascent();
        fragment.layout->draw(&painter, QPointF(fragment.rect.left(), fragment.baseline - ascent));
    }
}

void paint_alternative_text(QPainter& painter, const Element& image)
{
    painter.setPen(image.text_style.colour);
    painter.setFont(font_for(image.text_style));
    const QString shown =
        painter.fontMetrics().elidedText(image.text, Qt::ElideRight, static_cast<int>(image.frame.width()));
    painter.drawText(image.frame, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// Whether the point falls on the element: on one of its lines when it flows.
bool hit(const Element& element, QPointF point)
{
    if (!element.frame.contains(point))
        return false;
    if (element.fragments.empty())
        return true;
    return std::any_of(element.fragments.begin(), element.fragments.end(),
               [point](const Fragment& fragment) { return fragment.rect.contains(point); })
        || std::any_of(element.children.begin(), element.children.end(),
            [point](const auto& child) { return child->laid_out && hit(*child, point); });
}

QRectF padding_box(const Element& element)
{
    const Edges& b = element.border;
    return element.frame.adjusted(b.left, b.top, -b.right, -b.bottom);
}

} // namespace

CanvasView::CanvasView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!laying_out_ && !band_covers_view())
            lay_out(anchor_at_top(), true);
    });
}

CanvasView::~CanvasView()
{
    // A large page's elements take long to free, and the program's end
    // need not.
    kit::leave_to_system(std::move(root_));
}

void CanvasView::set_root(std::unique_ptr<Element> root)
{
    pressed_ = nullptr;
    std::optional<Anchor> anchor;
    std::vector<std::unique_ptr<Element>> unused;
    if (root_ && root) {
        // The content at the top of the view stays there when the new tree
        // holds it again.
        const std::vector<const Element*> chain = elements_at_top();
        TakenOver taken = take_over_layout(*root_, *root);
        const std::unordered_set<const Element*> moved(taken.moved.begin(), taken.moved.end());
        if (std::any_of(
                chain.begin(), chain.end(), [&moved](const Element* element) { return moved.contains(element); }))
            anchor = Anchor{chain.back(), static_cast<float>(verticalScrollBar()->value() - chain.back()->frame.top())};
        unused = std::move(taken.displaced);
    }
    // The replaced tree goes after the layout, which may still read it.
    unused.push_back(std::exchange(root_, std::move(root)));
    lay_out(anchor, true);
    free_elements(std::move(unused));
}

void CanvasView::set_image_lookup(ImageLookup images)
{
    images_ = std::move(images);
}

void CanvasView::relayout()
{
    lay_out(anchor_at_top(), false);
}

// The laid-out elements at the view's top edge, outermost first.
std::vector<const Element*> CanvasView::elements_at_top() const
{
    std::vector<const Element*> chain;
    const float top = static_cast<float>(verticalScrollBar()->value());
    for (const Element* element = root_.get(); element;) {
        chain.push_back(element);
        if (!element->laid_out)
            break;
        const Element* inner = nullptr;
        for (const auto& child : element->children) {
            // The child under the edge, or the first below it when the
            // edge falls between two.
            if (child && child->frame.height() > 0 && top < child->frame.bottom()) {
                inner = child.get();
                break;
            }
        }
        element = inner;
    }
    return chain;
}

std::optional<CanvasView::Anchor> CanvasView::anchor_at_top() const
{
    const std::vector<const Element*> chain = elements_at_top();
    if (chain.size() < 2)
        return std::nullopt;
    return Anchor{chain.back(), static_cast<float>(verticalScrollBar()->value() - chain.back()->frame.top())};
}

bool CanvasView::band_covers_view() const
{
    if (!root_)
        return true;
    if (!band_)
        return false;
    const float top = static_cast<float>(verticalScrollBar()->value());
    const float bottom = std::min(top + static_cast<float>(viewport()->height()), content_height_);
    return band_->top <= top && bottom <= band_->bottom;
}

void CanvasView::lay_out(std::optional<Anchor> anchor, bool keep_laid_out, bool repaint)
{
    // A hidden view has no size of its own yet: it lays out once shown.
    if (!isVisible()) {
        hold_layout(keep_laid_out);
        return;
    }
    pending_keep_laid_out_.reset();
    laying_out_ = true;
    EstimateAllowance allowance{estimates_per_layout};
    // Laying everything out afresh, as at a new width, the view's part
    // comes first and the screens around it at the next turn: a large
    // table's band of three screens took tens of milliseconds in one turn.
    const bool view_first = !keep_laid_out;
    // Twice at most: moving to the anchor can show what was only estimated.
    for (int pass = 0; pass < 2; ++pass) {
        const float page = static_cast<float>(std::max(viewport()->height(), 1));
        const float top = static_cast<float>(verticalScrollBar()->value());
        band_ = view_first ? Band{top, top + page} : Band{top - page, top + 2.0F * page};
        content_height_ = root_
            ? layout_tree(*root_, static_cast<float>(viewport()->width()), images_, band_, keep_laid_out, &allowance)
            : 0.0F;
        update_scroll_range();
        settle_scroll_bar();
        if (anchor)
            verticalScrollBar()->setValue(static_cast<int>(std::lround(anchor->element->frame.top() + anchor->offset)));
        if (band_covers_view())
            break;
    }
    laying_out_ = false;
    if (allowance.deferred || view_first)
        estimate_rest_soon();
    if (repaint)
        viewport()->update();
}

void CanvasView::estimate_rest_soon()
{
    if (std::exchange(rest_posted_, true))
        return;
    QMetaObject::invokeMethod(this, &CanvasView::estimate_rest, Qt::QueuedConnection);
}

// What was laid out is kept, and the content at the top of the view stays
// there: a large table's repaint costs more than a turn of estimating, so
// the view repaints only when the content moves under it (the scroll bar
// then scrolls it). A layout asked for meanwhile does this one's work.
void CanvasView::estimate_rest()
{
    rest_posted_ = false;
    if (pending_keep_laid_out_)
        return;
    if (!isVisible()) {
        hold_layout(true);
        return;
    }
    const std::optional<Anchor> anchor = anchor_at_top();
    lay_out(anchor, true, !anchor);
}

void CanvasView::update_scroll_range()
{
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(content_height_)) - page));
}

// The scroll area shows or hides its bar at the next turn of the event
// loop; the page would be painted once at the width it is about to leave
// and laid out again, a repaint of a large table for nothing. The bar comes
// or goes now instead: the new width's layout waits for that turn or the
// first paint.
void CanvasView::settle_scroll_bar()
{
    const QScrollBar& bar = *verticalScrollBar();
    if ((bar.maximum() > 0) == bar.isVisible())
        return;
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

void CanvasView::hold_layout(bool keep_laid_out)
{
    pending_keep_laid_out_ = pending_keep_laid_out_.value_or(true) && keep_laid_out;
}

// Showing a pane and fitting it into its splitter, or the scroll bar coming
// in after the first layout, resize the view several times in a row, each
// a layout of the band at a new width: a large page takes tens of
// milliseconds for each. The layout waits for the next turn of the event
// loop, once for all of them, or for the first paint if that comes sooner.
void CanvasView::lay_out_soon(bool keep_laid_out)
{
    hold_layout(keep_laid_out);
    if (std::exchange(layout_posted_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            layout_posted_ = false;
            lay_out_held();
        },
        Qt::QueuedConnection);
}

void CanvasView::lay_out_held()
{
    if (pending_keep_laid_out_ && isVisible())
        lay_out(anchor_at_top(), *pending_keep_laid_out_);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    lay_out_soon(false);
}

void CanvasView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    if (pending_keep_laid_out_)
        lay_out_soon(*pending_keep_laid_out_);
}

QPointF CanvasView::to_content(QPointF viewport_point) const
{
    return viewport_point + QPointF(0.0, verticalScrollBar()->value());
}

float CanvasView::scroll_x_of(const QString& id) const
{
    const auto it = scroll_x_.find(id);
    return it == scroll_x_.end() ? 0.0F : it->second;
}

void CanvasView::paintEvent(QPaintEvent*)
{
    lay_out_held();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0.0, -verticalScrollBar()->value());
    if (!root_)
        return;
    const QRectF visible(0.0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());

    struct Painter {
        const CanvasView& view;
        QPainter& painter;

        void paint(const Element& element, QRectF visible) const
        {
            if (!element.laid_out || (!element.frame.intersects(visible) && element.frame.height() > 0))
                return;
            if (element.inline_box) {
                paint_inline_box(painter, element);
            } else {
                if (element.background) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(*element.background);
                    painter.drawRoundedRect(element.frame, element.radius, element.radius);
                }
                paint_borders(painter, element);
            }
            if (element.kind == Element::Kind::Text && !element.fragments.empty()) {
                paint_fragments(painter, element, visible);
            } else if (element.kind == Element::Kind::Text && element.text_layout) {
                painter.setPen(element.text_style.colour);
                element.text_layout->draw(&painter, element.frame.topLeft());
            } else if (element.kind == Element::Kind::Image && !element.image_data.isNull()) {
                painter.drawImage(element.frame, element.image_data);
            } else if (element.kind == Element::Kind::Image && !element.text.isEmpty()) {
                paint_alternative_text(painter, element);
            }
            if (!element.scroll_x) {
                for (const auto& child : element.children)
                    paint(*child, visible);
                return;
            }
            const float offset = view.scroll_x_of(element.id);
            painter.save();
            painter.setClipRect(padding_box(element), Qt::IntersectClip);
            painter.translate(-offset, 0.0);
            for (const auto& child : element.children)
                paint(*child, visible.translated(offset, 0.0));
            painter.restore();
        }
    };
    Painter{*this, painter}.paint(*root_, visible);
}

Element* CanvasView::innermost_at(QPointF content_point, const std::function<bool(const Element&)>& wanted) const
{
    Element* found = nullptr;
    std::function<void(Element&, QPointF)> visit = [&](Element& element, QPointF point) {
        if (!element.laid_out || !hit(element, point))
            return;
        if (wanted(element))
            found = &element;
        const QPointF inner = element.scroll_x ? point + QPointF(scroll_x_of(element.id), 0.0) : point;
        for (const auto& child : element.children)
            visit(*child, inner);
    };
    if (root_)
        visit(*root_, content_point);
    return found;
}

const Element* CanvasView::clickable_at(QPointF viewport_point) const
{
    return innermost_at(to_content(viewport_point), [](const Element& element) { return bool(element.on_click); });
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    viewport()->setCursor(clickable_at(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton ? clickable_at(event->position()) : nullptr;
    QAbstractScrollArea::mousePressEvent(event);
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    const Element* released = event->button() == Qt::LeftButton ? clickable_at(event->position()) : nullptr;
    const Element* pressed = std::exchange(pressed_, nullptr);
    if (released && released == pressed) {
        // The handler may replace the tree; run a copy.
        const auto on_click = released->on_click;
        on_click();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    const bool sideways = delta.x() != 0 || event->modifiers().testFlag(Qt::ShiftModifier);
    Element* scroller = sideways
        ? innermost_at(to_content(event->position()), [](const Element& element) { return element.scroll_x; })
        : nullptr;
    if (!scroller) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    const float visible = static_cast<float>(padding_box(*scroller).width());
    const float limit = std::max(scroller->content_width + scroller->padding.horizontal() - visible, 0.0F);
    float& offset = scroll_x_[scroller->id];
    offset = std::clamp(offset - static_cast<float>(steps) / 3.0F, 0.0F, limit);
    viewport()->update();
    event->accept();
}

} // namespace scrivlet::kit::canvas
