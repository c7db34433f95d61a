#pragma once

#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>

class QSvgRenderer;

namespace scrivlet::image {

class ImageView;

// Where the picture is drawn inside a viewport of `viewport` size: fitted
// (contained and centred, up or down) while the view shows it fitted, else
// at the header size times the zoom, centred and moved by half the pan
// offset. `natural` is the decoded picture's own size, used only to fit.
QRectF picture_rect(const ImageView& view, QSizeF viewport, QSizeF natural);

// The picture area of the viewer. It loads the picture from the file once,
// in the background, and draws it where the view's zoom and pan say; the
// pointer and the wheel go to the view.
class ImageViewport : public QWidget {
    Q_OBJECT

public:
    enum class Picture { Loading, Raster, Vector, Failed };

    explicit ImageViewport(ImageView& view, QWidget* parent = nullptr);
    ~ImageViewport() override;

    Picture picture() const { return picture_; }
    // The rectangle the picture is drawn in, in the viewport's coordinates;
    // empty while nothing is drawn.
    QRectF picture_rect() const;

signals:
    void picture_ready();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Loaded;
    void start_loading();
    void install(Loaded loaded);

    ImageView& view_;
    Picture picture_ = Picture::Loading;
    QPixmap pixmap_;
    std::unique_ptr<QSvgRenderer> svg_;
};

} // namespace scrivlet::image
