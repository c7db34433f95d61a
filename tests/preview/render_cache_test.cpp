/*
 * Tests the cache that formula and diagram rendering share: how a font size becomes part of a key,
 * how entries stay apart, and how the lock behaves. Access goes through a guard that holds the
 * lock while the maps are used. If an exception ends a guard, later lock calls return an empty
 * one.
 */
#include "src/preview/render_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace scrivlet::preview {
namespace {

// The key is the size in hundredths, rounded to nearest. Zero, negative sizes and NaN give 0, and
// sizes too large for the key stop at the largest 32-bit value, since converting them directly
// would be undefined.
TEST(MathSizeKey, RoundsAndSaturates)
{
    struct Case {
        float size;
        std::uint32_t key;
    };
    const Case cases[] = {
        {15.0F, 1500},
        {15.004F, 1500},
        {15.006F, 1501},
        {16.0F, 1600},
        {0.005F, 1},
        {0.0F, 0},
        {-3.0F, 0},
        {std::nanf(""), 0},
        {1e30F, std::numeric_limits<std::uint32_t>::max()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(math_size_key(c.size), c.key) << c.size;
}

TEST(PreviewRenderCache, KeysAreDistinctByEveryField)
{
    auto cache = PreviewRenderCache::create();
    {
        auto guard = cache->lock();
        ASSERT_TRUE(guard);
        guard->math()[{"x", 1500, true}] = tl::make_unexpected(std::string("a"));
        guard->math()[{"x", 1500, false}] = tl::make_unexpected(std::string("b"));
        guard->math()[{"x", 1501, true}] = tl::make_unexpected(std::string("c"));
        guard->mermaid()[{"graph TD", false}] = MermaidPending{};
        guard->mermaid()[{"graph TD", true}] = MermaidFailed{"bad"};
    }
    // The first guard ended with the inner block, so the entries are read back under a new lock.
    auto guard = cache->lock();
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->math().size(), 3u);
    EXPECT_EQ(guard->math().at({"x", 1500, false}).error(), "b");
    EXPECT_TRUE(std::holds_alternative<MermaidFailed>(guard->mermaid().at({"graph TD", true})));
    EXPECT_TRUE(std::holds_alternative<MermaidPending>(guard->mermaid().at({"graph TD", false})));
}

TEST(PreviewRenderCache, ExceptionWhileHoldingPoisonsForGood)
{
    auto cache = PreviewRenderCache::create();
    try {
        auto guard = cache->lock();
        ASSERT_TRUE(guard);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    // Unwinding has destroyed the guard before the handler runs, so the poison is already set
    // here.
    EXPECT_FALSE(cache->lock());
    EXPECT_FALSE(cache->lock()); // refused again, and the mutex was released
}

TEST(PreviewRenderCache, GuardsSerialiseWriters)
{
    auto cache = PreviewRenderCache::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([cache, t] {
            for (std::uint32_t i = 0; i < 500; ++i) {
                auto guard = cache->lock();
                // Thread t writes the keys t, t + 4, t + 8 and so on, so no two threads share one.
                // 4 times 500 gives 2000 entries, and a lost insert would show as a smaller count.
                guard->math()[{"f", i * 4 + static_cast<std::uint32_t>(t), false}] =
                    MathSvg{std::make_shared<const std::string>("<svg/>"), 1, 1, 0};
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cache->lock()->math().size(), 2000u);
}

} // namespace
} // namespace scrivlet::preview
