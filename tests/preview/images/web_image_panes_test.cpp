/*
 * Checks web images from the document down to the painted pixels in the Markdown and HTML preview
 * panes. A local server hands out a picture in one known colour, a document refers to it, and a
 * screenshot of the pane is searched for that colour. Loading, layout and painting finish at their
 * own pace, so the tests poll screenshots until the expected ink shows up.
 */
#include "src/kit/theme_registry.h"
#include "src/preview/html_pane/html_preview_pane.h"
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/markdown/markdown_preview_pane.h"

#include "tests/preview/images/local_http_server.h"
#include "tests/preview/markdown/preview_fixture.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace scrivlet;
using namespace scrivlet::preview;
using test::LocalHttpServer;
using test::wait_until;

namespace {

// PNG is lossless, so the screenshot can be compared for this exact colour.
const QColor picture_colour(255, 0, 255);

QByteArray picture_png()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(picture_colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Ink {
    int picture = 0; // pixels of the picture's colour
    int other = 0; // pixels that differ from the background
};

Ink ink_of(QWidget& widget)
{
    const QImage shot = widget.grab().toImage();
    // The background is sampled near the bottom right corner, so the pane must be large enough for
    // its content to stay clear of that spot.
    const QColor background = shot.pixelColor(shot.width() - 2, shot.height() - 2);
    Ink ink;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor colour = shot.pixelColor(x, y);
            if (colour == picture_colour)
                ++ink.picture;
            else if (colour != background)
                ++ink.other;
        }
    }
    return ink;
}

class WebImagePanesTest : public test::PreviewFixture {
protected:
    void SetUp() override
    {
        PreviewFixture::SetUp();
        kit::ThemeRegistry::instance().switch_to(kit::Appearance::Light);
        kit::ThemeRegistry::instance().publish();
        server_.answer("/picture.png", LocalHttpServer::response("200 OK", "image/png", picture_png()));
        // The body is a valid picture, which leaves the declared text/html type as the only reason
        // to refuse it.
        server_.answer("/page", LocalHttpServer::response("200 OK", "text/html", picture_png()));
    }

    // Waits until the pane's cache has finished with `url`.
    static bool settled(DocImageCache& cache, const QString& url)
    {
        QObject probe;
        const preview::ImageResource resource{preview::ImageResource::Kind::Uri, url.toStdString()};
        // An error counts as finished too. The callback does nothing because the wait simply asks
        // again until there is an answer.
        return wait_until([&] { return cache.load(resource, &probe, [] {}).has_value(); }, 10000);
    }

    LocalHttpServer server_;
};

} // namespace

TEST_F(WebImagePanesTest, TheMarkdownPreviewPaintsAWebImageAndTheAltTextOfARefusedOne)
{
    auto loaded = open("loaded.md", "![图](" + server_.url("/picture.png").toStdString() + ")\n");
    MarkdownPreviewPane pane(*loaded, &window_);
    pane.resize(700, 400);
    pane.show();
    ASSERT_TRUE(settled(*pane.image_cache(), server_.url("/picture.png")));
    // The picture covers 64 * 48 = 3072 pixels; a screenshot taken on a scaled display can hold
    // more, hence the lower bound.
    EXPECT_TRUE(wait_until([&] { return ink_of(pane).picture >= 64 * 48; }));

    auto refused = open("refused.md", "![替代文字](" + server_.url("/page").toStdString() + ")\n");
    MarkdownPreviewPane other(*refused, &window_);
    other.resize(700, 400);
    other.show();
    ASSERT_TRUE(settled(*other.image_cache(), server_.url("/page")));
    // The parse and layout may land after the cache settles: wait for the alternative text.
    Ink ink;
    EXPECT_TRUE(wait_until([&] {
        // Keeps the last screenshot's counts, so the check for picture pixels below looks at the
        // same frame in which the text appeared.
        ink = ink_of(other);
        return ink.other > 0;
    }));
    EXPECT_EQ(ink.picture, 0);
}

TEST_F(WebImagePanesTest, TheHtmlPreviewPaintsAWebImage)
{
    auto document = open("page.html", "<img src=\"" + server_.url("/picture.png").toStdString() + "\">");
    HtmlPreviewPane pane(*document, &window_);
    pane.setGeometry(0, 0, 600, 400);
    pane.show();
    // Nothing waits for the cache first, so this one wait covers fetching, layout and painting.
    EXPECT_TRUE(wait_until([&] { return ink_of(pane).picture >= 64 * 48; }, 10000));
}
