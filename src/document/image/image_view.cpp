/*
 * Keeps the zoom and pan state of a picture and turns toolbar, wheel and drag input into changes
 * to it. An empty zoom means fitted to the viewport. Changes end in notify(), which tells the
 * widget to redraw. A drag runs from begin_pan through pan_to to end_pan, and pan_to does nothing
 * unless a drag has begun.
 */
#include "src/document/image/image_view.h"

#include "src/util/path_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace scrivlet::image {
namespace {

constexpr float zoom_step = 1.25F;
constexpr float wheel_step = 1.1F;
constexpr float pixels_per_line = 24.0F;

// Keeps steps within 0.1 to 16: zooming in from 15 would give 18.75 and stops at 16.
float clamp_zoom(float zoom)
{
    return std::min(std::max(zoom, ImageView::min_zoom), ImageView::max_zoom);
}

std::string file_name_text(const std::filesystem::path& path)
{
    const auto name = path_file_name(path);
    return name ? path_display_string(*name) : std::string();
}

} // namespace

ImageView::ImageView(std::filesystem::path path, std::uint32_t width, std::uint32_t height, QObject* parent)
    : kit::Entity(parent),
      path_(std::move(path)),
      width_(width),
      height_(height)
{
}

std::string ImageView::status_text() const
{
    const std::string name = file_name_text(path_);
    if (is_vector())
        return fmt::format("{} · 矢量", name);
    // Fit mode reports 100 % whatever scale the viewport gives the picture.
    const long percent = zoom_ ? std::lround(*zoom_ * 100.0F) : 100;
    return fmt::format("{} · {}×{} · {}%", name, width_, height_, percent);
}

void ImageView::set_path(std::filesystem::path path)
{
    path_ = std::move(path);
    notify();
}

// Resets the pan along with the zoom, so the toolbar and double click start from an unshifted
// picture.
void ImageView::set_zoom(std::optional<float> zoom)
{
    zoom_ = zoom;
    pan_ = {};
    notify();
}

void ImageView::on_fit()
{
    set_zoom(std::nullopt);
}

void ImageView::on_actual_size()
{
    set_zoom(1.0F);
}

void ImageView::on_zoom_out()
{
    // From the fitted state the step starts at 100 %: 1 / 1.25 is 0.8, the counterpart of the 1.25
    // used by on_zoom_in.
    set_zoom(zoom_ ? clamp_zoom(*zoom_ / zoom_step) : 0.8F);
}

void ImageView::on_zoom_in()
{
    set_zoom(zoom_ ? clamp_zoom(*zoom_ * zoom_step) : zoom_step);
}

void ImageView::on_double_click()
{
    // A picture of unknown size counts as fitted even when a zoom is stored.
    if (shows_fitted())
        set_zoom(1.0F);
    else
        set_zoom(std::nullopt);
}

void ImageView::on_wheel(WheelDelta delta, bool ctrl)
{
    // Brings both kinds of device to pixels: 2 lines become 48, while pixel deltas pass unchanged.
    const float scale = delta.in_lines ? pixels_per_line : 1.0F;
    const float dx = delta.x * scale;
    const float dy = delta.y * scale;
    if (ctrl) {
        const float factor = dy > 0.0F ? wheel_step : 1.0F / wheel_step;
        // Sets zoom_ directly instead of through set_zoom, so the current pan is kept while
        // zooming with the wheel.
        zoom_ = clamp_zoom(zoom_.value_or(1.0F) * factor);
    } else {
        pan_.x -= dx;
        pan_.y -= dy;
    }
    notify();
}

void ImageView::begin_pan(float x, float y)
{
    // A fitted picture can't be dragged.
    if (!zoom_ || is_vector())
        return;
    // Remembers the pointer and the pan at the moment of the press.
    drag_ = Drag{x, y, pan_};
    notify();
}

void ImageView::pan_to(float x, float y)
{
    if (!drag_)
        return;
    // Computed from the start of the drag, not the last move, so rounding does not build up. With
    // pan 10 at the press, a pointer going from 100 to 130 gives 40.
    pan_ = {drag_->pan.x + (x - drag_->pointer_x), drag_->pan.y + (y - drag_->pointer_y)};
    notify();
}

void ImageView::end_pan()
{
    drag_.reset();
    notify();
}

} // namespace scrivlet::image
