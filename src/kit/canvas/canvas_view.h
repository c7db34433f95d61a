#pragma once

#include "src/kit/canvas/canvas_layout.h"
#include "src/kit/canvas/element.h"

#include <QAbstractScrollArea>

#include <functional>
#include <map>
#include <memory>

namespace scrivlet::kit::canvas {

// Shows one element tree, scrolled vertically; boxes marked scroll_x scroll
// sideways under a horizontal wheel or Shift+wheel. Clicking an element with
// on_click runs it. Replacing the tree keeps the scroll positions: the
// vertical one, and a sideways one by the box's id.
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
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF to_content(QPointF viewport_point) const;
    // The innermost element under the point that `wanted` accepts.
    Element* innermost_at(QPointF content_point, const std::function<bool(const Element&)>& wanted) const;
    void update_scroll_range();

    std::unique_ptr<Element> root_;
    ImageLookup images_;
    float content_height_ = 0.0F;
    std::map<QString, float> scroll_x_;
    const Element* pressed_ = nullptr;
};

} // namespace scrivlet::kit::canvas
