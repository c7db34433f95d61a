/*
 * Drives the image viewer through real Qt widgets and checks what a user would see: picture kind,
 * status text, picture position and zoom. A test writes bytes into a fresh folder and hands the
 * path to show(), which reads the header size, builds the view and then the widget on it, and
 * waits until loading ends. The header size steers the result: a non-zero size gives a raster
 * picture with pixel counts in the status, while a zero size gives the vector label. Input goes in
 * as toolbar clicks or as synthetic wheel and mouse events sent straight to the viewport.
 */
#include "src/document/image/image_document.h"
#include "src/document/image/image_view.h"
#include "src/document/image/image_view_widget.h"
#include "src/document/image/image_viewport.h"

#include "tests/document/image/image_fixtures.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using image::ImageView;
using image::ImageViewport;
using image::ImageViewWidget;
using image::read_image_dimensions;

namespace {

const char* const svg_text =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="red"/></svg>)";

// The widget is built on *view, so the member order matters: members are destroyed in reverse, and
// the widget goes before the view. Returning a Shown by value moves just the pointers, so the
// widget and view keep their addresses.
struct Shown {
    std::unique_ptr<ImageView> view;
    std::unique_ptr<ImageViewWidget> widget;

    ImageViewport& viewport() const { return *widget->viewport(); }
    QString status() const { return widget->findChild<QLabel*>(QStringLiteral("image-status"))->text(); }
    void click(const char* id) const
    {
        // The id is the button's object name. An unknown id makes findChild return null and
        // crashes the test here.
        widget->findChild<QPushButton*>(QString::fromLatin1(id))->click();
        test::pump_events(1);
    }
};

// Also used with files that cannot be decoded: their size is zero, and loading then ends in
// Failed, which satisfies the wait just as a decoded picture does.
Shown show(const fs::path& path)
{
    const auto size = read_image_dimensions(path);
    Shown shown;
    shown.view = std::make_unique<ImageView>(path, size.width, size.height);
    shown.widget = std::make_unique<ImageViewWidget>(*shown.view);
    shown.widget->resize(640, 432);
    shown.widget->show();
    EXPECT_TRUE(test::wait_until([&] { return shown.viewport().picture() != ImageViewport::Picture::Loading; }));
    test::pump_events(5);
    return shown;
}

void send_wheel(QWidget& target, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    // An angle of 120 is one notch of an ordinary wheel. The pixel delta stays null, so the angle
    // is the one source of the distance.
    QWheelEvent event(at, target.mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
    test::pump_events(1);
}

void send_mouse(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    // Qt separates the button that caused an event from the buttons held after it. A move has no
    // causing button, and a release passes NoButton as the held state.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

class ImageViewerTest : public ::testing::Test {
protected:
    void SetUp() override { root_ = test::fresh_folder("viewer"); }
    void TearDown() override { fs::remove_all(root_); }

    fs::path write(const std::string& name, const QByteArray& bytes)
    {
        // The explicit length keeps zero bytes inside binary pictures, which a plain C string
        // would cut off.
        test::write_bytes(root_ / name, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        return root_ / name;
    }

    fs::path root_;
};

} // namespace

TEST_F(ImageViewerTest, EveryDecodedFormatShowsWithItsHeaderSize)
{
    const QImage picture = test::sample_picture(7, 5);
    struct Case {
        std::string name;
        QByteArray bytes;
        image::ImageDimensions size;
    };
    // The upper-case PNG checks that the case of the extension does not matter.
    std::vector<Case> cases = {
        {"photo.PNG", test::encode(picture, "png"), {7, 5}},
        {"photo.jpg", test::encode(picture, "jpg"), {7, 5}},
        {"photo.jpeg", test::encode(picture, "jpeg"), {7, 5}},
        {"dot.gif", test::tiny_gif(), {1, 1}},
        {"photo.bmp", test::encode(picture, "bmp"), {7, 5}},
        {"photo.ico", test::encode(picture, "ico"), {7, 5}},
    };
    // Support for these two formats comes from optional Qt plugins, so they are tested just where
    // Qt can encode them.
    for (const char* format : {"webp", "tiff"}) {
        if (QImageWriter::supportedImageFormats().contains(format))
            cases.push_back({std::string("photo.") + format, test::encode(picture, format), {7, 5}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = write(c.name, c.bytes);
        const auto size = read_image_dimensions(path);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);
        const Shown shown = show(path);
        EXPECT_EQ(shown.viewport().picture(), ImageViewport::Picture::Raster);
        // A fitted picture reports 100% whatever scale it is drawn at; the GIF, for example, gives
        // "dot.gif · 1×1 · 100%".
        EXPECT_EQ(shown.status(),
            QStringLiteral("%1 · %2×%3 · 100%")
                .arg(QString::fromStdString(c.name))
                .arg(c.size.width)
                .arg(c.size.height));
    }
}

TEST_F(ImageViewerTest, SvgIsAVectorPictureDrawnFitted)
{
    const fs::path path = write("logo.svg", svg_text);
    // The 40 by 20 in the markup is not reported as a header size; the zero is what marks the file
    // as a vector picture.
    EXPECT_EQ(read_image_dimensions(path).width, 0U);
    const Shown shown = show(path);
    EXPECT_EQ(shown.viewport().picture(), ImageViewport::Picture::Vector);
    EXPECT_EQ(shown.status(), QStringLiteral("logo.svg · 矢量"));
    // Zooming in leaves a vector picture fitted, so its width still equals that of the viewport.
    shown.click("img-in");
    EXPECT_EQ(shown.viewport().picture_rect().width(), shown.viewport().width());
}

TEST_F(ImageViewerTest, UnreadableHeadersGiveNoSizeAndBrokenPicturesAFailure)
{
    const QByteArray png = test::encode(test::sample_picture(4, 4), "png");
    const fs::path broken = write("broken.png", "this is not a picture");
    const fs::path misnamed = write("photo.jpg", png);
    EXPECT_EQ(read_image_dimensions(broken).width, 0U);
    EXPECT_EQ(read_image_dimensions(misnamed).width, 0U) << "the extension chooses the decoder";
    EXPECT_EQ(read_image_dimensions(write("noext", png)).width, 0U);
    EXPECT_EQ(read_image_dimensions(write("trailing.", png)).width, 0U);
    EXPECT_EQ(read_image_dimensions(root_ / "missing.png").width, 0U);
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here. A
    // reader that did so would hang the test instead of returning zero.
    ASSERT_EQ(::mkfifo((root_ / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(read_image_dimensions(root_ / "pipe.png").width, 0U);

    const Shown shown = show(broken);
    EXPECT_EQ(shown.viewport().picture(), ImageViewport::Picture::Failed);
    // The label follows the zero header size, so even a picture that failed to load is called a
    // vector.
    EXPECT_EQ(shown.status(), QStringLiteral("broken.png · 矢量"));
    // The temporary Shown lives until the end of the full expression, so the viewport reference is
    // still valid when picture() runs.
    EXPECT_EQ(show(root_ / "missing.png").viewport().picture(), ImageViewport::Picture::Failed);
    EXPECT_EQ(show(root_ / "pipe.png").viewport().picture(), ImageViewport::Picture::Failed);
}

TEST_F(ImageViewerTest, ToolbarWheelAndPointerDriveTheView)
{
    const Shown shown = show(write("photo.png", test::encode(test::sample_picture(100, 50), "png")));
    ImageViewport& viewport = shown.viewport();
    const QSizeF area = viewport.size();
    // Fitted: a small picture fills the viewport's width.
    EXPECT_DOUBLE_EQ(viewport.picture_rect().width(), area.width());

    shown.click("img-1to1");
    EXPECT_EQ(shown.status(), QStringLiteral("photo.png · 100×50 · 100%"));
    EXPECT_EQ(viewport.picture_rect().size(), QSizeF(100, 50));
    // A button step is a factor of 1.25: 100% goes to 125%, the first step out returns to 100%,
    // and the second gives 80%.
    shown.click("img-in");
    EXPECT_EQ(shown.status(), QStringLiteral("photo.png · 100×50 · 125%"));
    shown.click("img-out");
    shown.click("img-out");
    EXPECT_EQ(shown.status(), QStringLiteral("photo.png · 100×50 · 80%"));

    // One notch with Ctrl is a factor of 1.1, so 80% becomes 88%.
    send_wheel(viewport, {0, 120}, Qt::ControlModifier);
    EXPECT_EQ(shown.status(), QStringLiteral("photo.png · 100×50 · 88%"));

    shown.click("img-1to1");
    // Taken after the return to 1:1, because the zoom steps above may have moved the picture.
    const QPointF before = viewport.picture_rect().topLeft();
    send_mouse(viewport, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    send_mouse(viewport, QEvent::MouseMove, {150, 50}, Qt::LeftButton);
    send_mouse(viewport, QEvent::MouseButtonRelease, {150, 50}, Qt::NoButton);
    // The pointer went 100 pixels to the right and the picture follows by 50.
    EXPECT_EQ(viewport.picture_rect().topLeft(), before + QPointF(50, 0)) << "half the drag";
    // With no button held, a move must not go on dragging.
    send_mouse(viewport, QEvent::MouseMove, {300, 300}, Qt::NoButton);
    EXPECT_EQ(viewport.picture_rect().topLeft(), before + QPointF(50, 0));

    shown.click("img-fit");
    EXPECT_EQ(shown.status(), QStringLiteral("photo.png · 100×50 · 100%"));
    QTest::mouseDClick(&viewport, Qt::LeftButton);
    // zoom() is empty while the picture is fitted. A double click switches from fitted to 1:1, and
    // the next one switches back.
    EXPECT_EQ(shown.view->zoom(), 1.0F);
    QTest::mouseDClick(&viewport, Qt::LeftButton);
    EXPECT_FALSE(shown.view->zoom());
}
