/*
 * Checks how references in a document become loadable resources, and how DocImageCache loads,
 * shares and drops images. Each cache test works in its own folder tree under the temporary
 * directory. A first load normally returns an empty optional and starts background work; the
 * callback passed with it fires from the event loop, and a second load then returns the finished
 * entry. A filled optional is not yet success: it holds either an image or an error, so the tests
 * look at both levels.
 */
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/images/web_image_fetcher.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet::preview;
using scrivlet::preview::ImageResource;
using scrivlet::test::wait_until;

namespace {

ImageResource uri(std::string value)
{
    return {ImageResource::Kind::Uri, std::move(value)};
}
ImageResource path(std::string value)
{
    return {ImageResource::Kind::Path, std::move(value)};
}

class DocImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's files.
        // An id can come round again, so leftovers from a run that never reached TearDown are
        // removed first.
        root_ = fs::temp_directory_path() / ("scrivlet-images-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "docs" / "assets");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write_png(const fs::path& file, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        // A failed ASSERT returns from this helper only; the calling test carries on without the
        // file.
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    }

    // Loads until the cache answers.
    scrivlet::preview::ImageResult load_now(DocImageCache& cache, const ImageResource& resource)
    {
        // The flag is owned jointly with the callback, since a wait that times out returns from
        // here while the cache may still hold the callback and run it later.
        auto woken = std::make_shared<bool>(false);
        std::optional<scrivlet::preview::ImageResult> result =
            cache.load(resource, &guard_, [woken] { *woken = true; });
        if (!result) {
            EXPECT_TRUE(wait_until([&] { return *woken; }));
            result = cache.load(resource, &guard_, [] {});
        }
        EXPECT_TRUE(result.has_value());
        // Without an answer the caller gets an error to inspect, so a failed wait does not end in
        // reading an empty optional.
        return result ? *result : tl::make_unexpected(QStringLiteral("no answer"));
    }

    fs::path root_;
    // Stands in for the view that asks. As a fixture member it outlives the caches, which are
    // locals of the test bodies.
    QObject guard_;
};

} // namespace

TEST(ResolveImageResourceTest, ReferencesResolveAgainstTheDocumentFolder)
{
    const std::optional<fs::path> base = fs::path("/home/u/docs");
    struct Case {
        ImageResource in;
        std::optional<fs::path> base;
        ImageResource out;
    };
    // Relative references are percent-decoded and joined to the folder: assets/a%20b.png becomes
    // /home/u/docs/assets/a b.png. An http, https or data address keeps its exact spelling,
    // capitals included. Without a folder a relative reference comes back unchanged, and Path and
    // Asset values are passed through whatever the folder.
    const Case cases[] = {
        {uri("assets/a%20b.png"), base, path("/home/u/docs/assets/a b.png")},
        {uri("HTTPS://Example.com/A.png"), base, uri("HTTPS://Example.com/A.png")},
        {uri("data:image/png;base64,AAAA"), base, uri("data:image/png;base64,AAAA")},
        {uri("FILE://x/y.png"), base, path("/home/u/docs/FILE://x/y.png")},
        {uri("file:///tmp/a%20b.png"), base, path("/tmp/a b.png")},
        {uri("file://host/pic.png"), base, path("host/pic.png")},
        {uri("/abs/pic.png"), base, path("/abs/pic.png")},
        {uri("assets/pic.png"), std::nullopt, uri("assets/pic.png")},
        {path("rel/pic.png"), base, path("rel/pic.png")},
        {{ImageResource::Kind::Asset, "icons/x.svg"}, base, {ImageResource::Kind::Asset, "icons/x.svg"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_image_resource(c.in, c.base), c.out) << c.in.value;
}

TEST_F(DocImageCacheTest, LoadsDocumentRelativeImagesInTheBackground)
{
    // The space in the file name makes the request below, spelt with %20, depend on decoding.
    write_png(root_ / "docs" / "assets" / "pic 1.png", QSize(30, 20));
    std::ofstream(root_ / "docs" / "vector.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="40"><rect width="50" height="40" fill="blue"/></svg>)";
    DocImageCache cache(root_ / "docs");

    const auto png = load_now(cache, uri("assets/pic%201.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), QSize(30, 20));
    const auto svg = load_now(cache, uri("vector.svg"));
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->size(), QSize(50, 40));
    const auto missing = load_now(cache, uri("assets/none.png"));
    EXPECT_FALSE(missing);
    // A finished entry, error included, answers at once and is not retried.
    EXPECT_TRUE(cache.load(uri("assets/none.png"), &guard_, [] {}).has_value());
}

TEST_F(DocImageCacheTest, ALocalImageOverTheCapIsRefusedUnread)
{
    DocImageCache cache(root_ / "docs");
    // The first size is the smallest one refused. The second is 3,221,225,472 bytes, which would
    // turn negative if narrowed to a signed 32-bit integer and so slip under a plain comparison.
    for (const std::uintmax_t size : {std::uintmax_t(max_image_bytes) + 1, std::uintmax_t(3) << 30}) {
        const fs::path file = root_ / "docs" / ("huge-" + std::to_string(size) + ".png");
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the resize.
        std::ofstream(file) << "\x89PNG";
        fs::resize_file(file, size); // sparse: nothing is written
        const auto result = load_now(cache, uri(file.filename().string()));
        ASSERT_FALSE(result);
        // These files would fail to decode as well, so only the message proves that size was the
        // reason.
        EXPECT_EQ(result.error(), QStringLiteral("图片过大"));
    }
}

TEST_F(DocImageCacheTest, EveryViewWaitingForALoadIsWoken)
{
    write_png(root_ / "docs" / "a.png", QSize(4, 4));
    DocImageCache cache(root_ / "docs");
    QObject first;
    QObject second;
    int woken = 0;
    EXPECT_FALSE(cache.load(uri("a.png"), &first, [&] { ++woken; }));
    // Names the same file by absolute path instead of by relative address. Both spellings must
    // meet in one entry, yet each object gets its own wake.
    EXPECT_FALSE(
        cache.load(path((root_ / "docs" / "." / "a.png").lexically_normal().string()), &second, [&] { ++woken; }));
    ASSERT_TRUE(wait_until([&] { return woken == 2; }));
    EXPECT_EQ(cache.size(), 1u);
}

// A view asks again at every layout pass while the image loads; each wake
// lays it out again, so repeated asks must not multiply the wakes.
TEST_F(DocImageCacheTest, AViewAskingAgainWhileLoadingIsWokenOnce)
{
    write_png(root_ / "docs" / "a.png", QSize(4, 4));
    DocImageCache cache(root_ / "docs");
    QObject view;
    int woken = 0;
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_FALSE(cache.load(uri("a.png"), &view, [&] { ++woken; }));
    ASSERT_TRUE(wait_until([&] { return woken > 0; }));
    // Lets outstanding work finish, so that a surplus wake would arrive before the count is
    // checked.
    scrivlet::test::finish_background_work();
    EXPECT_EQ(woken, 1);
}

TEST_F(DocImageCacheTest, TheLeastRecentlyUsedEntryLeavesFirst)
{
    DocImageCache cache(root_ / "docs");
    for (int i = 0; i <= 100; ++i) {
        if (i == 100)
            (void)cache.load(uri("img0.png"), &guard_, [] {}); // touches the oldest
        (void)cache.load(uri("img" + std::to_string(i + 1) + ".png"), &guard_, [] {});
    }
    EXPECT_EQ(cache.size(), DocImageCache::capacity);
    // img0 was used again, so img1 went; asking for it starts a new load.
    EXPECT_TRUE(wait_until([&] { return cache.load(uri("img0.png"), &guard_, [] {}).has_value(); }));
    EXPECT_FALSE(cache.load(uri("img1.png"), &guard_, [] {}).has_value());
}

TEST_F(DocImageCacheTest, OnlyANewFolderEmptiesTheCache)
{
    DocImageCache cache(root_ / "docs");
    int renders = 0;
    QObject::connect(&cache, &scrivlet::kit::Entity::render_requested, [&] { ++renders; });
    (void)cache.load(uri("a.png"), &guard_, [] {});
    // Setting the same folder again must keep the entry. Events are processed before the checks,
    // so a queued render request would be counted.
    cache.set_base_dir(root_ / "docs");
    scrivlet::test::process_posted_events();
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(renders, 0);

    cache.set_base_dir(root_ / "other");
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return renders > 0; }));
    EXPECT_EQ(cache.size(), 0u);
    // One more round of events shows that the change asks for a single render, not merely at least
    // one.
    scrivlet::test::process_posted_events();
    EXPECT_EQ(renders, 1);
    cache.set_base_dir(std::nullopt);
    EXPECT_EQ(cache.base_dir(), std::nullopt);
}
