#include "src/preview/markdown/mermaid_prerender.h"

#include "src/kit/executor.h"
#include "src/kit/exit_work.h"
#include "src/markup/markdown/markdown_tree.h"
#include "src/preview/markdown/preview_nodes.h"
#include "src/preview/mermaid/mermaid_cache_key.h"
#include "src/preview/mermaid/render_mermaid_png.h"

#include <chrono>

#include <spdlog/spdlog.h>

namespace scrivlet::preview {

namespace {

void store_state(const std::shared_ptr<PreviewRenderCache>& cache, const MermaidCacheKey& key,
    const tl::expected<MermaidPng, std::string>& result)
{
    if (auto guard = cache->lock()) {
        if (result)
            guard->mermaid()[key] = *result;
        else
            guard->mermaid()[key] = MermaidFailed{result.error()};
    }
}

tl::expected<DrawnMermaid, std::string> logged_render(
    std::string_view source, bool dark, int scale, const std::stop_token& stop)
{
    const std::size_t bytes = source.size();
    const auto begun = std::chrono::steady_clock::now();
    spdlog::info("diagram layout begun ({} bytes)", bytes);
    auto drawn = mermaid_render_job(source, dark, scale, stop);
    spdlog::info("diagram layout ended after {} ms ({} bytes, {})",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count(), bytes,
        drawn ? "drawn" : "refused");
    return drawn;
}

void forget_pending(const std::shared_ptr<PreviewRenderCache>& cache, const MermaidCacheKey& key)
{
    if (auto guard = cache->lock())
        guard->mermaid().erase(key);
}

} // namespace

int prerender_mermaid(std::string_view text, bool dark, const std::shared_ptr<PreviewRenderCache>& cache,
    QObject* context, const std::function<void()>& remeasure, int scale)
{
    return prerender_mermaid_sources(markdown::find_mermaid_sources(text), dark, cache, context, remeasure, scale);
}

int prerender_mermaid_sources(std::vector<std::string> sources, bool dark,
    const std::shared_ptr<PreviewRenderCache>& cache, QObject* context, const std::function<void()>& remeasure,
    int scale)
{
    if (!cache)
        return 0;
    int started = 0;
    for (std::string& source : sources) {
        MermaidCacheKey key = mermaid_cache_key(source, dark, scale);
        {
            auto guard = cache->lock();
            if (!guard || guard->mermaid().contains(key))
                continue;
            guard->mermaid().emplace(key, MermaidPending{});
        }
        ++started;
        // A render whose view went before it ended is dropped with its
        // pending mark, so the next view that shows the diagram renders it.
        // The layout and the drawing cannot be interrupted, so neither
        // closing the view nor quitting waits for them. A quit during the
        // short write of the picture may leave its temporary file in the
        // cache folder; the picture itself is whole or absent.
        const std::stop_token view_gone = kit::lifetime_token(context);
        kit::spawn_left_at_exit(
            context,
            [cache, source = std::move(source), key, dark, scale, view_gone](const std::stop_token&) mutable {
                if (view_gone.stop_requested()) {
                    forget_pending(cache, key);
                    return false;
                }
                auto drawn = logged_render(source, dark, scale, view_gone);
                if (view_gone.stop_requested()) {
                    forget_pending(cache, key);
                    return false;
                }
                store_state(cache, key, drawn ? store_mermaid_png(*drawn) : tl::unexpected(drawn.error()));
                return true;
            },
            [remeasure](bool stored) {
                if (stored)
                    remeasure();
            });
    }
    return started;
}

} // namespace scrivlet::preview
