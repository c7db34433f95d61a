/*
 * Checks the zoom and pan state of an image view and the rectangle its picture is drawn in. The
 * view is driven directly through its handlers for buttons, wheel, double click and drag, with no
 * window involved, and is read back through its status text, zoom and pan. An empty zoom means fit
 * mode, and a size of 0 × 0 marks a vector picture, which stays fitted. The rectangle tests pass
 * such a view, a viewport size and a picture size to a separate function.
 */
#include "src/document/image/image_view.h"
#include "src/document/image/image_viewport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace scrivlet::image;

namespace {

// The percentage at the end of the status text.
int shown_percent(const ImageView& view)
{
    // Takes the number after the last space; `stoi` stops at the percent sign. A vector picture's
    // status ends in a word instead, so this works only for raster pictures.
    const std::string status = view.status_text();
    const auto last_space = status.rfind(' ');
    return std::stoi(status.substr(last_space + 1));
}

// Reads the percentage after each step, so the result shows the whole path and not just its end.
// `step` must act on the same view that is passed in.
std::vector<int> percents_after(ImageView& view, const std::function<void()>& step, int times)
{
    std::vector<int> shown;
    for (int i = 0; i < times; ++i) {
        step();
        shown.push_back(shown_percent(view));
    }
    return shown;
}

// The last member tells lines (true) from pixels (false).
const WheelDelta wheel_forward{0.0F, 1.0F, true};
const WheelDelta wheel_backward{0.0F, -1.0F, true};

} // namespace

// Each step multiplies or divides by 1.25, and only the display is rounded: 100, 125, 156.25,
// 195.3. Rounding the stored value would drift away from this list. The ends are clamped: 1455 *
// 1.25 would be 1819 but stops at 1600, and 10.7 / 1.25 would be 8.6 but stops at 10.
TEST(ImageViewTest, ZoomButtonsStepByAQuarterWithinTheLimits)
{
    ImageView in("/pics/photo.png", 640, 480);
    EXPECT_EQ(percents_after(
                  in, [&] { in.on_zoom_in(); }, 14),
        (std::vector<int>{125, 156, 195, 244, 305, 381, 477, 596, 745, 931, 1164, 1455, 1600, 1600}));
    ImageView out("/pics/photo.png", 640, 480);
    EXPECT_EQ(percents_after(
                  out, [&] { out.on_zoom_out(); }, 12),
        (std::vector<int>{80, 64, 51, 41, 33, 26, 21, 17, 13, 11, 10, 10}));
}

// Zooming out divides by 1.1 instead of multiplying by 0.9, so the first step shows 91 and not 90,
// and a step forward undoes a step back.
TEST(ImageViewTest, CtrlWheelZoomsByATenthFromActualSize)
{
    ImageView forward("/pics/photo.png", 640, 480);
    EXPECT_EQ(percents_after(
                  forward, [&] { forward.on_wheel(wheel_forward, true); }, 3),
        (std::vector<int>{110, 121, 133}));
    ImageView backward("/pics/photo.png", 640, 480);
    EXPECT_EQ(percents_after(
                  backward, [&] { backward.on_wheel(wheel_backward, true); }, 3),
        (std::vector<int>{91, 83, 75}));
    // A delta of nothing zooms out.
    ImageView still("/pics/photo.png", 640, 480);
    still.on_wheel({}, true);
    EXPECT_EQ(shown_percent(still), 91);
}

// Fit mode is shown as 100% whatever the drawn size. An invalid byte in the name becomes the
// replacement character, and a path without a file name leaves the name empty.
TEST(ImageViewTest, StatusTextNamesTheFileSizeAndZoom)
{
    ImageView view("/pics/my photo.PNG", 1920, 1080);
    EXPECT_EQ(view.status_text(), "my photo.PNG · 1920×1080 · 100%");
    view.on_zoom_in();
    EXPECT_EQ(view.status_text(), "my photo.PNG · 1920×1080 · 125%");
    view.on_fit();
    EXPECT_EQ(view.status_text(), "my photo.PNG · 1920×1080 · 100%");

    EXPECT_EQ(ImageView("/pics/logo.svg", 0, 0).status_text(), "logo.svg · 矢量");
    EXPECT_EQ(ImageView("/pics/bad\xff.png", 0, 0).status_text(), "bad\xEF\xBF\xBD.png · 矢量");
    EXPECT_EQ(ImageView("/", 0, 0).status_text(), " · 矢量");
}

TEST(ImageViewTest, ToolbarAndDoubleClickMoveBetweenFitAndZoom)
{
    ImageView view("/pics/photo.png", 200, 100);
    view.on_double_click();
    EXPECT_EQ(view.zoom(), 1.0F);
    view.on_double_click();
    EXPECT_FALSE(view.zoom());
    view.on_actual_size();
    EXPECT_EQ(view.zoom(), 1.0F);
    view.on_fit();
    EXPECT_FALSE(view.zoom());
    view.on_zoom_in();
    view.on_zoom_out();
    EXPECT_EQ(view.zoom(), 1.0F);
}

TEST(ImageViewTest, DragPansOnlyAZoomedRasterPicture)
{
    ImageView view("/pics/photo.png", 200, 100);
    view.begin_pan(10, 10);
    EXPECT_FALSE(view.dragging()) << "fit mode";

    view.on_actual_size();
    view.begin_pan(10, 10);
    // The pan is the pointer's distance from where the drag began: (110 - 10, 30 - 10) = (100,
    // 20).
    view.pan_to(110, 30);
    EXPECT_EQ(view.pan(), (PanOffset{100, 20}));
    view.end_pan();
    view.pan_to(500, 500);
    EXPECT_EQ(view.pan(), (PanOffset{100, 20})) << "moves after the release do nothing";

    // Every toolbar change centres the picture again; Ctrl+wheel does not.
    view.on_wheel(wheel_forward, true);
    EXPECT_EQ(view.pan(), (PanOffset{100, 20}));
    for (const auto& step : std::vector<void (ImageView::*)()>{
             &ImageView::on_zoom_in, &ImageView::on_zoom_out, &ImageView::on_actual_size, &ImageView::on_fit}) {
        // A drag starts only on a zoomed picture, so each round first sets the actual size;
        // otherwise the pan would stay zero and the check would prove nothing.
        view.on_actual_size();
        view.begin_pan(0, 0);
        view.pan_to(40, 40);
        view.end_pan();
        (view.*step)();
        EXPECT_EQ(view.pan(), PanOffset{});
    }
}

// Zoom requests and drags have no effect on what is shown, and the status text carries no
// percentage.
TEST(ImageViewTest, VectorPictureStaysFitted)
{
    ImageView view("/pics/logo.svg", 0, 0);
    view.on_zoom_in();
    view.on_wheel(wheel_forward, true);
    EXPECT_TRUE(view.shows_fitted());
    view.on_double_click();
    EXPECT_TRUE(view.shows_fitted());
    EXPECT_EQ(view.zoom(), 1.0F) << "a vector picture always counts as fitted";
    view.begin_pan(0, 0);
    EXPECT_FALSE(view.dragging());
    EXPECT_EQ(view.status_text(), "logo.svg · 矢量");
}

// A line counts as 24 pixels and the pan runs against the delta, so 2 lines give -48. The second
// event is in pixels and adds to the first: 0 + 10 and -48 - 5. Panning this way does not leave
// fit mode.
TEST(ImageViewTest, PlainWheelPansInPixelsOrLines)
{
    ImageView view("/pics/photo.png", 200, 100);
    view.on_wheel({0.0F, 2.0F, true}, false);
    EXPECT_EQ(view.pan(), (PanOffset{0, -48}));
    view.on_wheel({-10.0F, 5.0F, false}, false);
    EXPECT_EQ(view.pan(), (PanOffset{10, -53}));
    EXPECT_FALSE(view.zoom());
}

// The smaller of the two ratios sets the scale. For 100 × 50 in 800 × 600 that is 8 and not 12,
// giving 800 × 400 with 100 free above and below. For 300 × 1200 it is 0.5, giving 150 × 600 with
// 325 at each side.
TEST(PictureRectTest, FitContainsAndCentresUpOrDown)
{
    ImageView view("/pics/photo.png", 100, 50);
    // A small picture is enlarged to the viewport's width.
    EXPECT_EQ(picture_rect(view, {800, 600}, {100, 50}), QRectF(0, 100, 800, 400));
    // A tall one is reduced to the viewport's height.
    EXPECT_EQ(picture_rect(view, {800, 600}, {300, 1200}), QRectF(325, 0, 150, 600));
    // The wheel's pan offset stays invisible in fit mode.
    view.on_wheel({0.0F, 3.0F, false}, false);
    EXPECT_EQ(picture_rect(view, {800, 600}, {100, 50}), QRectF(0, 100, 800, 400));
}

// At actual size the picture is centred at ((800 - 100) / 2, (600 - 50) / 2) = (350, 275). A pan
// of 100 moves it by 50, to 400.
TEST(PictureRectTest, ZoomUsesTheHeaderSizeAndHalfThePan)
{
    ImageView view("/pics/photo.png", 100, 50);
    view.on_actual_size();
    EXPECT_EQ(picture_rect(view, {800, 600}, {100, 50}), QRectF(350, 275, 100, 50));
    view.begin_pan(0, 0);
    view.pan_to(100, 0);
    EXPECT_EQ(picture_rect(view, {800, 600}, {100, 50}), QRectF(400, 275, 100, 50));

    // Panned by the plain wheel in fit mode, the offset shows once Ctrl+wheel zooms.
    ImageView wheeled("/pics/photo.png", 100, 50);
    // A delta of -40 pixels stores a pan of +40, of which half, 20, shows up in the centre below.
    wheeled.on_wheel({-40.0F, 0.0F, false}, false);
    wheeled.on_wheel(wheel_forward, true);
    const QRectF shown = picture_rect(wheeled, {800, 600}, {100, 50});
    // Allows a small tolerance because the zoom is a `float` and 1.1 has no exact binary form.
    EXPECT_NEAR(shown.width(), 110.0, 1e-3);
    EXPECT_NEAR(shown.center().x(), 400.0 + 20.0, 1e-3);
}
