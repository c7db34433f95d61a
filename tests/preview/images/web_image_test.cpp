/*
 * Runs WebImageFetcher and DocImageCache against a local HTTP server to pin down which web images
 * load, which are refused and what is sent. Most tests go through the cache, which hands web
 * addresses to the fetcher and wakes the asker when the result is in; one calls the fetcher
 * directly. The server's log of request heads serves as evidence for redirects, repeated fetches,
 * headers and the limit on parallel loads. A fetcher is declared before the caches that point to
 * it, so it is destroyed after them.
 */
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/images/web_image_fetcher.h"

#include "tests/preview/images/local_http_server.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace scrivlet::preview;
using scrivlet::preview::ImageResource;
using scrivlet::preview::ImageResult;
using scrivlet::test::LocalHttpServer;
using scrivlet::test::wait_until;

namespace {

QByteArray png_bytes(QImage image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray solid_png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    return png_bytes(image);
}

// Noise does not compress, so the file is about three bytes per pixel.
QByteArray noise_png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same file size, on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate());
    }
    return png_bytes(image);
}

ImageResource web(const QString& url)
{
    return {ImageResource::Kind::Uri, url.toStdString()};
}

class WebImageTest : public ::testing::Test {
protected:
    // 65,536 bytes: ample for the small one-colour pictures, far too little for the noise picture.
    static constexpr qint64 cap = 64 * 1024;
    // The request that is never answered has to sit this out, so it is kept short; the loopback
    // answers must still arrive within it.
    static constexpr int short_timeout_ms = 200;

    // Asks until the cache answers, waking on the cache's own signal.
    std::optional<ImageResult> load_now(DocImageCache& cache, const ImageResource& resource)
    {
        auto woken = std::make_shared<bool>(false);
        std::optional<ImageResult> result = cache.load(resource, &view_, [woken] { *woken = true; });
        // If the wait runs out, the result stays empty. Callers can thus tell a load that never
        // ended from one that ended in an error.
        if (!result && wait_until([&] { return *woken; }, 10000))
            result = cache.load(resource, &view_, [] {});
        return result;
    }

    LocalHttpServer server_;
    QObject view_;
};

} // namespace

TEST_F(WebImageTest, WebImagesLoadAndEveryRefusalEndsAsAnError)
{
    const QByteArray ok = solid_png(QSize(30, 20));
    const QByteArray big = noise_png(QSize(300, 300));
    // 300 * 300 pixels at about three bytes give some 270,000 bytes against 131,072. Were the file
    // to fit under the cap, the two oversize cases below would prove nothing.
    ASSERT_GT(big.size(), 2 * cap);
    const QByteArray svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="40"><rect width="50" height="40"/></svg>)";
    server_.answer("/ok.png", LocalHttpServer::response("200 OK", "image/png", ok));
    // The type must be recognised despite its capitals and the parameter after the semicolon.
    server_.answer("/typed.png", LocalHttpServer::response("200 OK", "IMAGE/PNG; charset=binary", ok));
    // The target is a relative address, to be resolved against the one requested.
    server_.answer("/moved", LocalHttpServer::response("302 Found", "text/html", "", "Location: /ok.png\r\n"));
    server_.answer("/vector", LocalHttpServer::response("200 OK", "image/svg+xml", svg));
    server_.answer("/big-declared", LocalHttpServer::response("200 OK", "image/png", big));
    // Without a Content-Length the size cannot be known up front, so the cap has to be applied to
    // the bytes as they arrive.
    server_.answer("/big-streamed", LocalHttpServer::response("200 OK", "image/png", big, {}, false));
    // Held and never released, so only the time-out can end this load.
    server_.answer("/hang", {}, true);
    server_.answer("/loop", LocalHttpServer::response("302 Found", "text/html", "", "Location: /loop\r\n"));
    // This route and the next carry a picture that would decode; the wrong or absent type alone
    // must refuse it. The garbled route turns that round, with a good type and a useless body.
    server_.answer("/page", LocalHttpServer::response("200 OK", "text/html", ok));
    server_.answer("/untyped", LocalHttpServer::response("200 OK", "", ok));
    server_.answer("/garbled", LocalHttpServer::response("200 OK", "image/png", "not a picture"));
    // Type and body are both fine here, so the status alone decides.
    server_.answer("/gone", LocalHttpServer::response("404 Not Found", "image/png", ok));

    WebImageFetcher fetcher({.max_bytes = cap, .timeout_ms = short_timeout_ms, .max_redirects = 3, .max_parallel = 4});
    DocImageCache cache(std::nullopt, nullptr, &fetcher);
    QString upper_case = server_.url("/ok.png");
    // Only the scheme's four letters change. The address still reaches the server, but the cache
    // treats it as an entry of its own, as the request count at the end shows.
    upper_case.replace(0, 4, QStringLiteral("HTTP"));
    struct Case {
        QString url;
        std::optional<QSize> size; // none: the load fails
    };
    const Case cases[] = {
        {server_.url("/ok.png"), QSize(30, 20)},
        {upper_case, QSize(30, 20)},
        {server_.url("/typed.png"), QSize(30, 20)},
        {server_.url("/moved"), QSize(30, 20)},
        {server_.url("/vector"), QSize(50, 40)},
        {"data:image/png;base64," + QString::fromLatin1(solid_png(QSize(3, 2)).toBase64()), QSize(3, 2)},
        {server_.url("/big-declared"), std::nullopt},
        {server_.url("/big-streamed"), std::nullopt},
        {server_.url("/hang"), std::nullopt},
        {server_.url("/loop"), std::nullopt},
        {server_.url("/page"), std::nullopt},
        {server_.url("/untyped"), std::nullopt},
        {server_.url("/garbled"), std::nullopt},
        {server_.url("/gone"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = load_now(cache, web(c.url));
        // The outer optional says that the load ended; the expected inside it says whether it
        // ended with an image.
        ASSERT_TRUE(result.has_value()) << c.url.toStdString();
        EXPECT_EQ(result->has_value(), c.size.has_value()) << c.url.toStdString();
        if (*result && c.size) {
            EXPECT_EQ((*result)->size(), *c.size) << c.url.toStdString();
        }
    }
    // The loop was given up after the allowed redirects, and a finished
    // entry is not fetched again.
    EXPECT_EQ(server_.requests_for("/loop"), 4);
    EXPECT_TRUE(cache.load(web(server_.url("/ok.png")), &view_, [] {}).has_value());
    // One request each for the plain address, the HTTP spelling and the redirect from /moved. The
    // repeated load just above adds none.
    EXPECT_EQ(server_.requests_for("/ok.png"), 3);
}

// Only web addresses go through the fetcher: a local file or an address of
// another scheme is refused at once, before any request is made.
TEST_F(WebImageTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("local.png"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file exists and holds a real picture, so the refusal cannot come from a failed read.
    out.write(solid_png(QSize(4, 4)));
    out.close();
    server_.answer("/ok.png", LocalHttpServer::response("200 OK", "image/png", solid_png(QSize(4, 4))));
    QString ftp = server_.url("/ok.png");
    ftp.replace(QStringLiteral("http://"), QStringLiteral("ftp://"));

    WebImageFetcher fetcher({.timeout_ms = 10000});
    for (const QString& url : {QUrl::fromLocalFile(file).toString(), ftp, QStringLiteral("qrc:/icons/logo.png")}) {
        std::optional<WebImageFetch> answer;
        // The answer is checked with no event loop in between, so the callback has to run before
        // fetch returns.
        fetcher.fetch(QUrl(url), &view_, [&](WebImageFetch fetched) { answer = std::move(fetched); });
        ASSERT_TRUE(answer) << url.toStdString();
        ASSERT_FALSE(*answer) << url.toStdString();
        EXPECT_EQ(answer->error(), QStringLiteral("无效的网络地址"));
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebImageTest, NoCookiesOrCredentialsAreSent)
{
    const QByteArray ok = solid_png(QSize(4, 4));
    // Path=/ makes the cookie valid for the whole server, so this address must be loaded first: a
    // client that kept cookies would send it with both later requests.
    server_.answer(
        "/cookie.png", LocalHttpServer::response("200 OK", "image/png", ok, "Set-Cookie: session=secret; Path=/\r\n"));
    server_.answer("/after.png", LocalHttpServer::response("200 OK", "image/png", ok));
    // The challenge invites a client that knows a user name and password to try again with them.
    server_.answer("/private.png",
        LocalHttpServer::response("401 Unauthorized", "text/plain", "no", "WWW-Authenticate: Basic realm=\"x\"\r\n"));
    WebImageFetcher fetcher({.timeout_ms = 10000});
    DocImageCache cache(std::nullopt, nullptr, &fetcher);

    const auto first = load_now(cache, web(server_.url("/cookie.png")));
    ASSERT_TRUE(first && *first);
    QString with_user = server_.url("/after.png");
    with_user.replace(QStringLiteral("http://"), QStringLiteral("http://user:pass@"));
    const auto second = load_now(cache, web(with_user));
    // Success shows that the user name and password in the address are left out rather than the
    // address being refused.
    ASSERT_TRUE(second && *second);
    QString private_url = server_.url("/private.png");
    private_url.replace(QStringLiteral("http://"), QStringLiteral("http://user:pass@"));
    const auto refused = load_now(cache, web(private_url));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);

    // One request per address; a second try at /private.png with credentials would make it four.
    EXPECT_EQ(server_.requests().size(), 3);
    for (const QByteArray& head : server_.requests()) {
        // Header names ignore case, hence the lowering. The leading line break ties the match to
        // the start of a header line.
        EXPECT_FALSE(head.toLower().contains("\r\ncookie:")) << head.toStdString();
        EXPECT_FALSE(head.toLower().contains("\r\nauthorization:")) << head.toStdString();
    }
}

TEST_F(WebImageTest, ParallelLoadsAreBoundedAndAGoneCacheFreesItsSlots)
{
    const QByteArray ok = solid_png(QSize(4, 4));
    // Each answer is held, so a load keeps its slot until the test releases it.
    for (const QByteArray path : {"/a.png", "/b.png", "/c.png", "/d.png", "/e.png"})
        server_.answer(path, LocalHttpServer::response("200 OK", "image/png", ok), true);
    server_.answer("/free.png", LocalHttpServer::response("200 OK", "image/png", ok));
    // Nothing here may end by the time-out, so it lies far beyond the waits.
    WebImageFetcher fetcher({.timeout_ms = 60000, .max_parallel = 2});

    // Held by pointer so that the cache can be destroyed halfway while the fetcher lives on.
    auto cache = std::make_unique<DocImageCache>(std::nullopt, nullptr, &fetcher);
    int woken = 0;
    for (const QByteArray path : {"/a.png", "/b.png", "/c.png"})
        EXPECT_FALSE(cache->load(web(server_.url(path)), &view_, [&] { ++woken; }));
    ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 2; }));
    // Gives a third request time to show up; the count must still be two afterwards.
    scrivlet::test::pump_events(100);
    EXPECT_EQ(server_.requests().size(), 2);
    server_.release("/a.png");
    server_.release("/b.png");
    // /c.png may start only once a slot is free, so its request proves that finished loads hand
    // theirs back.
    ASSERT_TRUE(wait_until([&] { return server_.requests_for("/c.png") == 1; }));
    server_.release("/c.png");
    ASSERT_TRUE(wait_until([&] { return woken == 3; }));

    // Loads of a closed document stop and give their places to others.
    (void)cache->load(web(server_.url("/d.png")), &view_, [] {});
    (void)cache->load(web(server_.url("/e.png")), &view_, [] {});
    // Three earlier requests plus /d.png and /e.png, which now fill both slots and are never
    // released.
    ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 5; }));
    // Destroying the cache has to end both loads. Otherwise /free.png would queue behind them
    // until the 60-second time-out, well past the 10 seconds load_now waits.
    cache.reset();
    DocImageCache other(std::nullopt, nullptr, &fetcher);
    const auto result = load_now(other, web(server_.url("/free.png")));
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
}
