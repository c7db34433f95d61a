/*
 * Loads a picture off the UI thread and paints it in a rectangle computed from the view's zoom and
 * pan. The constructor starts the one load, and its result comes back through install, which
 * settles on the raster or the vector form and asks for a repaint. Painting picks its source by
 * picture_, so install fills the pixmap or the renderer before the update. Pointer and wheel
 * events are converted to floats and handed to the view, which holds zoom and pan.
 */
#include "src/document/image/image_viewport.h"

#include "src/document/image/image_view.h"
#include "src/kit/executor.h"
#include "src/kit/theme_registry.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>

#include <algorithm>

namespace scrivlet::image {
namespace {

// Qt reports wheel angles in eighths of a degree, and a usual notch turns 15 degrees, hence 120
// units.
constexpr int degrees_per_notch = 120;

QString to_qstring(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

bool is_svg_format(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

} // namespace

QRectF picture_rect(const ImageView& view, QSizeF viewport, QSizeF natural)
{
    if (view.shows_fitted()) {
        // An empty size has no ratio to keep; the empty rectangle returned here makes paintEvent
        // draw nothing.
        if (natural.isEmpty() || viewport.isEmpty())
            return {};
        const QSizeF fitted = natural.scaled(viewport, Qt::KeepAspectRatio);
        // A 400x200 picture in an 800x600 viewport scales to 800x400 and lands at (0, 100).
        return {(viewport.width() - fitted.width()) / 2, (viewport.height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
    }
    // Relies on the view having a zoom whenever it is not fitted.
    const double zoom = *view.zoom();
    const double width = static_cast<float>(view.width()) * zoom;
    const double height = static_cast<float>(view.height()) * zoom;
    // The picture is centred together with its pan offset, so it moves by
    // half the offset.
    const PanOffset pan = view.pan();
    // With a viewport 800 wide, a picture 1000 wide at zoom 0.5 and pan.x 40, x is (800 - 500 +
    // 40) / 2 = 170, against 150 without the pan.
    return {(viewport.width() - width + pan.x) / 2, (viewport.height() - height + pan.y) / 2, width, height};
}

// The worker fills at most one of the two; both empty means the load failed.
struct ImageViewport::Loaded {
    QImage image;
    QByteArray svg;
};

ImageViewport::ImageViewport(ImageView& view, QWidget* parent) : QWidget(parent), view_(view)
{
    setObjectName(QStringLiteral("image-viewport"));
    // Moves therefore arrive with no button held, and pan_to is called for those too.
    setMouseTracking(true);
    start_loading();
}

ImageViewport::~ImageViewport() = default;

void ImageViewport::start_loading()
{
    const QString path = to_qstring(view_.path());
    kit::spawn_in_background(
        this,
        [path](const std::stop_token&) {
            Loaded loaded;
            // Only regular files are read: a pipe or a device would block.
            if (!QFileInfo(path).isFile())
                return loaded;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return loaded;
            const QByteArray bytes = file.readAll();
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            if (is_svg_format(reader.format())) {
                // SVG bytes are passed on undecoded, so the renderer can draw them sharply at
                // whatever size the zoom asks for.
                loaded.svg = bytes;
                return loaded;
            }
            // A failed decode gives a null image, which install turns into Failed.
            loaded.image = reader.read();
            return loaded;
        },
        [this](Loaded loaded) { install(std::move(loaded)); });
}

void ImageViewport::install(Loaded loaded)
{
    if (!loaded.svg.isEmpty()) {
        svg_ = std::make_unique<QSvgRenderer>(loaded.svg);
        picture_ = svg_->isValid() ? Picture::Vector : Picture::Failed;
    } else if (!loaded.image.isNull()) {
        // QPixmap belongs to the GUI thread, so the worker delivers a QImage and the conversion
        // waits until here.
        pixmap_ = QPixmap::fromImage(std::move(loaded.image));
        picture_ = Picture::Raster;
    } else {
        picture_ = Picture::Failed;
    }
    update();
    emit picture_ready();
}

QRectF ImageViewport::picture_rect() const
{
    // An SVG that states no size of its own takes the widget's size, so fitting it fills the
    // viewport.
    QSizeF natural;
    if (picture_ == Picture::Raster)
        natural = pixmap_.deviceIndependentSize();
    else if (picture_ == Picture::Vector)
        natural = svg_->defaultSize().isEmpty() ? QSizeF(size()) : QSizeF(svg_->defaultSize());
    else
        return {};
    // The qualifier is needed because the member of the same name hides the free function.
    return image::picture_rect(view_, QSizeF(size()), natural);
}

void ImageViewport::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture_ == Picture::Failed) {
        painter.setPen(kit::ThemeRegistry::instance().colour("danger"));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("图片加载失败"));
        return;
    }
    // Empty while the picture is still loading, so the widget stays blank until install.
    const QRectF target = picture_rect();
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture_ == Picture::Raster)
        painter.drawPixmap(target, pixmap_, QRectF(pixmap_.rect()));
    else
        svg_->render(&painter, target);
}

void ImageViewport::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        view_.begin_pan(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void ImageViewport::mouseMoveEvent(QMouseEvent* event)
{
    view_.pan_to(static_cast<float>(event->position().x()), static_cast<float>(event->position().y()));
}

void ImageViewport::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        view_.end_pan();
}

void ImageViewport::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        view_.on_double_click();
}

void ImageViewport::wheelEvent(QWheelEvent* event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    WheelDelta delta;
    // Pixel deltas, where the device gives them, are passed on as they are; the last field tells
    // the view whether the amounts are lines.
    if (!event->pixelDelta().isNull()) {
        delta = {static_cast<float>(event->pixelDelta().x()), static_cast<float>(event->pixelDelta().y()), false};
    } else {
        // A notch scrolls the desktop's number of lines.
        const float lines_per_notch = static_cast<float>(QApplication::wheelScrollLines());
        // At 3 lines per notch, an angle of 120 gives 3 lines and a half step of 60 gives 1.5.
        delta = {static_cast<float>(event->angleDelta().x()) / degrees_per_notch * lines_per_notch,
            static_cast<float>(event->angleDelta().y()) / degrees_per_notch * lines_per_notch, true};
    }
    view_.on_wheel(delta, ctrl);
    event->accept();
}

} // namespace scrivlet::image
