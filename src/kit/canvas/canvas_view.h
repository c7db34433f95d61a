#pragma once

#include "src/kit/canvas/canvas_layout.h"
#include "src/kit/canvas/element.h"

#include <QAbstractScrollArea>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace scrivlet::kit::canvas {

// Shows one element tree, scrolled vertically; boxes marked scroll_x scroll
// sideways under a horizontal wheel or Shift+wheel. Clicking an element with
// on_click runs it. Only a band of a few screens around the visible part is
// laid out, again as scrolling leaves it; after a resize or a show, at the
// next turn of the event loop or the first paint, whichever comes first,
// the part in view alone, and the screens around it at the turn after.
// A large page seen at a new width has the rest estimated over later turns.
// Replacing the tree keeps the laid-out elements the new tree holds again
// and the scroll positions: the vertical one, on the content at the top of
// the view where it is kept, and a sideways one by the box's id.
class CanvasView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit CanvasView(QWidget* parent = nullptr);
    ~CanvasView() override;

    void set_root(std::unique_ptr<Element> root);
    const Element* root() const { return root_.get(); }
    void set_image_lookup(ImageLookup images);
    // Measures the tree again, as after an image arrived.
    void relayout();

    float content_height() const { return content_height_; }
    // The innermost clickable element at a point of the viewport.
    const Element* clickable_at(QPointF viewport_point) const;
    // A sideways-scrolling box's offset.
    float scroll_x_of(const QString& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Content that should stay where it is on the screen across a layout.
    struct Anchor {
        const Element* element = nullptr;
        float offset = 0.0F; // the view's top below the element's top
    };
    std::optional<Anchor> anchor_at_top() const;
    std::vector<const Element*> elements_at_top() const;
    // `keep_laid_out`: elements laid out whole at this width are only moved.
    // `repaint`: false when only the part out of view can have changed.
    void lay_out(std::optional<Anchor> anchor, bool keep_laid_out, bool repaint = true);
    // A layout asked for while hidden or for the next turn of the event loop.
    void hold_layout(bool keep_laid_out);
    void lay_out_soon(bool keep_laid_out);
    void lay_out_held();
    // Lays out or estimates more of a page whose layout left some of it to
    // a later turn.
    void estimate_rest_soon();
    void estimate_rest();
    bool band_covers_view() const;
    QPointF to_content(QPointF viewport_point) const;
    // The innermost element under the point that `wanted` accepts.
    Element* innermost_at(QPointF content_point, const std::function<bool(const Element&)>& wanted) const;
    void update_scroll_range();
    void settle_scroll_bar();

    std::unique_ptr<Element> root_;
    std::optional<Band> band_;
    bool laying_out_ = false;
    // A layout asked for while hidden or not yet run; false when what was
    // laid out must be measured again.
    std::optional<bool> pending_keep_laid_out_;
    bool layout_posted_ = false;
    bool rest_posted_ = false;
    ImageLookup images_;
    float content_height_ = 0.0F;
    std::map<QString, float> scroll_x_;
    const Element* pressed_ = nullptr;
};

} // namespace scrivlet::kit::canvas
