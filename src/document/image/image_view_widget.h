#pragma once

#include <QWidget>

class QLabel;

namespace scrivlet::image {

class ImageView;
class ImageViewport;

// The viewer of an image document: the toolbar ("img-fit", "img-1to1",
// "img-out", "img-in" and the status text) above the "image-viewport".
class ImageViewWidget : public QWidget {
    Q_OBJECT

public:
    explicit ImageViewWidget(ImageView& view, QWidget* parent = nullptr);

    void render();
    ImageViewport* viewport() const { return viewport_; }

private:
    void apply_theme();

    ImageView& view_;
    QWidget* toolbar_;
    QLabel* status_;
    ImageViewport* viewport_;
};

} // namespace scrivlet::image
