/*
 * Checks how formula source becomes an SVG with a pixel size and a baseline, and how the results
 * are kept in a shared cache. The fixture tests render through a cache of their own and then look
 * into its map, so an entry count tells whether two calls met on one key. The FitBox tests skip
 * rendering and feed hand-made draw lists to the step that grows a box around its ink. The last
 * test runs four threads on one cache and compares their images with those from a separate cache.
 */
#include "src/preview/math/fit_box.h"
#include "src/preview/math/render_math_svg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace scrivlet::preview {
namespace {

// GoogleTest builds a new fixture object for each test, so the entry counts below start from an
// empty cache and a poisoned cache does not leak into the next test.
class RenderMathSvg : public ::testing::Test {
protected:
    std::shared_ptr<PreviewRenderCache> cache = PreviewRenderCache::create();

    // The guard is a temporary that dies once the size is read, so the next render call can take
    // the lock.
    std::size_t entries() { return cache->lock()->math().size(); }
};

TEST_F(RenderMathSvg, RendersWithPixelSizeAndBaseline)
{
    auto svg = render_math_svg("\\frac{a}{b}", true, 20.0F, cache);
    ASSERT_TRUE(svg) << svg.error();
    EXPECT_TRUE(svg->svg->starts_with("<svg"));
    EXPECT_GT(svg->width, 10.0F);
    EXPECT_GT(svg->height, 20.0F);
    EXPECT_GT(svg->baseline, 0.0F);
    EXPECT_LT(svg->baseline, svg->height);
    EXPECT_NE(svg->svg->find("fill=\"#000000\""), std::string::npos);
}

TEST_F(RenderMathSvg, SizesWithinAHundredthShareAnEntry)
{
    auto a = render_math_svg("x^2", false, 15.0F, cache);
    auto b = render_math_svg("x^2", false, 15.004F, cache);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->svg.get(), b->svg.get()); // the very same shared text
    EXPECT_EQ(entries(), 1u);
    // 15.006 is 1500.6 hundredths and rounds to key 1501, while 15.0 and 15.004 both round to
    // 1500.
    auto c = render_math_svg("x^2", false, 15.006F, cache);
    ASSERT_TRUE(c);
    EXPECT_NE(a->svg.get(), c->svg.get());
    EXPECT_EQ(entries(), 2u);
    EXPECT_EQ(cache->lock()->math().count({"x^2", 1501, false}), 1u);
}

TEST_F(RenderMathSvg, DisplayAndInlineAreSeparateEntries)
{
    // In display style the index sits below the sum sign instead of beside it, which makes the
    // image taller. One entry for both styles would hand out the wrong layout.
    auto display = render_math_svg("\\sum_i x_i", true, 16.0F, cache);
    auto inline_ = render_math_svg("\\sum_i x_i", false, 16.0F, cache);
    ASSERT_TRUE(display && inline_);
    EXPECT_EQ(entries(), 2u);
    EXPECT_GT(display->height, inline_->height);
}

// TeX ignores a leading space in math, yet the key is the raw source, so the same picture takes
// two entries.
TEST_F(RenderMathSvg, SourceIsKeyedByteForByte)
{
    ASSERT_TRUE(render_math_svg("x", false, 16.0F, cache));
    ASSERT_TRUE(render_math_svg(" x", false, 16.0F, cache));
    EXPECT_EQ(entries(), 2u);
}

TEST_F(RenderMathSvg, FailuresAreCachedAndServedFromTheMap)
{
    // Source, size 16.0 as 1600 and display mode make up the key. The planted entry must repeat
    // all three exactly, or the second call would miss it.
    auto first = render_math_svg("\\frac{a", true, 16.0F, cache);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("Unbalanced braces"), std::string::npos);
    // A planted value proves the second call reads the map instead of rendering.
    cache->lock()->math()[{"\\frac{a", 1600, true}] = tl::make_unexpected(std::string("from the map"));
    auto second = render_math_svg("\\frac{a", true, 16.0F, cache);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "from the map");
}

TEST_F(RenderMathSvg, EmptyFormulaIsAtLeastOnePixel)
{
    for (const char* source : {"", "\\,", "{}"}) {
        auto svg = render_math_svg(source, true, 16.0F, cache);
        ASSERT_TRUE(svg) << source;
        // Only a lower bound, because a thin space is a sixth of an em wide, about 2.7 pixels at
        // size 16. The height has nothing to draw in any of the three cases and lands on the
        // minimum of 1.
        EXPECT_GE(svg->width, 1.0F) << source;
        EXPECT_EQ(svg->height, 1.0F) << source;
    }
    EXPECT_EQ(render_math_svg("", false, 16.0F, cache)->width, 1.0F);
}

TEST_F(RenderMathSvg, ZeroWidthBoxReachesItsRightmostInk)
{
    // \rlap reports no width while its letters still stick out to the right. An image cut to the
    // reported width would lose them, so the width has to come close to that of the plain letters.
    auto lapped = render_math_svg("\\rlap{xyz}", false, 20.0F, cache);
    auto plain = render_math_svg("xyz", false, 20.0F, cache);
    ASSERT_TRUE(lapped && plain);
    EXPECT_NEAR(lapped->width, plain->width, 1.0F);
}

TEST_F(RenderMathSvg, InkAboveTheBoxMakesATallerImage)
{
    // \smash hides the height and depth of the fraction from the layout. The ink then lies outside
    // the reported box, and both the image height and the baseline must grow back to the values of
    // the plain fraction.
    auto smashed = render_math_svg("\\smash{\\frac{a}{b}}", true, 20.0F, cache);
    auto plain = render_math_svg("\\frac{a}{b}", true, 20.0F, cache);
    ASSERT_TRUE(smashed && plain);
    EXPECT_NEAR(smashed->height, plain->height, 1.0F);
    EXPECT_NEAR(smashed->baseline, plain->baseline, 1.0F);
}

TEST_F(RenderMathSvg, PoisonedCacheRefusesEveryCall)
{
    ASSERT_TRUE(render_math_svg("x", false, 16.0F, cache));
    try {
        // The exception destroys the guard during unwinding, and that is what marks the cache as
        // poisoned.
        auto guard = cache->lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    // One source already cached, one new and one malformed: the cache error comes back for all
    // three, ahead of a stored image or a parse error.
    for (const char* source : {"x", "y", "\\frac{"}) {
        auto result = render_math_svg(source, false, 16.0F, cache);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "公式缓存不可用");
    }
}

TEST(FitBox, MovesInkAboveTheTopDownAndGrowsTheBox)
{
    texmath::DrawList list;
    list.width = 2;
    list.height = 0.5F;
    list.depth = 0.2F;
    // The rule's y is its centre and y grows downwards, so the top edge is -0.3 - 0.1 = -0.4.
    // Everything moves down by 0.4, which makes the height 0.5 + 0.4 = 0.9 and the rule's y 0.1.
    list.items.push_back(texmath::RuleItem{0, -0.3F, 1, 0.2F, {}}); // reaches y = -0.4
    fit_box_to_drawing(list);
    EXPECT_NEAR(list.height, 0.9F, 1e-5);
    EXPECT_NEAR(std::get<texmath::RuleItem>(list.items[0]).y, 0.1F, 1e-5);
    EXPECT_NEAR(list.depth, 0.2F, 1e-5); // content 0.2 high: the depth stays
    EXPECT_EQ(list.width, 2.0F); // wide boxes keep their width
}

TEST(FitBox, ExtendsDepthAndNarrowWidth)
{
    texmath::DrawList list;
    list.width = 0;
    list.height = 1;
    // The rule runs from x -0.5 to 1.5 and its lower edge is at 1.5 + 0.1 = 1.6. Moving it right
    // by 0.5 puts the left edge at 0 and the width at 2, and the 0.6 below the height of 1 becomes
    // depth.
    list.items.push_back(texmath::RuleItem{-0.5F, 1.5F, 2, 0.2F, {}});
    fit_box_to_drawing(list);
    EXPECT_NEAR(list.depth, 0.6F, 1e-5);
    EXPECT_NEAR(list.width, 2.0F, 1e-5);
    EXPECT_NEAR(std::get<texmath::RuleItem>(list.items[0]).x, 0.0F, 1e-5);

    texmath::DrawList path;
    path.height = 1;
    texmath::PathItem stroke;
    stroke.points = {{0, 0}, {0.5F, -0.5F}, {80, -90}}; // the far point is ignored
    path.items.push_back(stroke);
    fit_box_to_drawing(path);
    EXPECT_NEAR(path.width, 0.5F, 1e-5);

    texmath::DrawList empty;
    empty.width = 0.005F;
    // With no items there is no ink to fit, so even a tiny width stays as it was.
    fit_box_to_drawing(empty);
    EXPECT_EQ(empty.width, 0.005F);
}

} // namespace
} // namespace scrivlet::preview

namespace scrivlet::preview {
namespace {

// The preview renders on the UI thread while an export renders in the
// background: both must get the same images from one shared cache.
TEST(RenderMathSvgThreads, ConcurrentCallersAgree)
{
    const std::vector<std::string> formulas = {"x^2", "\\frac{a}{b}", "\\sqrt{x}", "\\sum_{i=1}^n i", "\\text{速度}",
        "\\left( \\frac{1}{2} \\right)", "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "\\int_0^1 f", "\\hat{x}",
        "\\overbrace{a+b}^{n}"};
    // A cache of its own keeps the expected images independent of what the threads store.
    auto reference = PreviewRenderCache::create();
    std::vector<std::string> expected;
    for (const std::string& f : formulas)
        expected.push_back(*render_math_svg(f, true, 18.0F, reference)->svg);

    auto shared = PreviewRenderCache::create();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Thread t starts at formula t, and 20 rounds over 10 formulas visit each one
                // twice, so threads meet on the same keys both before and after they are cached.
                const std::size_t i = static_cast<std::size_t>(round + t) % formulas.size();
                auto svg = render_math_svg(formulas[i], true, 18.0F, shared);
                if (!svg || *svg->svg != expected[i])
                    ++mismatches;
            }
        });
    }
    // Joining comes before the checks because the threads use the local variables by reference.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(shared->lock()->math().size(), formulas.size());
}

} // namespace
} // namespace scrivlet::preview
