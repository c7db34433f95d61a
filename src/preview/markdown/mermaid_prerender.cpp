#include "src/preview/markdown/mermaid_prerender.h"

#include "src/kit/executor.h"
#include "src/markup/markdown/markdown_tree.h"
#include "src/preview/markdown/preview_nodes.h"
#include "src/preview/mermaid/mermaid_cache_key.h"

namespace scrivlet::preview {

int prerender_mermaid(std::string_view text, bool dark, const std::shared_ptr<PreviewRenderCache>& cache,
    QObject* context, const std::function<void()>& remeasure)
{
    return prerender_mermaid_sources(markdown::find_mermaid_sources(text), dark, cache, context, remeasure);
}

int prerender_mermaid_sources(std::vector<std::string> sources, bool dark,
    const std::shared_ptr<PreviewRenderCache>& cache, QObject* context, const std::function<void()>& remeasure)
{
    if (!cache)
        return 0;
    int started = 0;
    for (std::string& source : sources) {
        MermaidCacheKey key = mermaid_cache_key(source, dark);
        {
            auto guard = cache->lock();
            if (!guard || guard->mermaid().contains(key))
                continue;
            guard->mermaid().emplace(key, MermaidPending{});
        }
        ++started;
        // A render goes into the shared cache even when the document closed
        // meanwhile: it stays valid for its source. One that has not begun
        // when the view goes never begins, and its pending mark goes, so
        // that closing a document of many diagrams or quitting waits for
        // the few under way only.
        kit::spawn_in_background(
            context,
            [cache, source = std::move(source), key = std::move(key), dark, stop = kit::lifetime_token(context)](
                const std::stop_token&) mutable {
                auto result = stop.stop_requested() ? tl::unexpected(std::string("已取消"))
                                                    : mermaid_render_job(std::move(source), dark, stop);
                if (auto guard = cache->lock()) {
                    if (result)
                        guard->mermaid()[key] = *result;
                    else if (stop.stop_requested())
                        guard->mermaid().erase(key);
                    else
                        guard->mermaid()[key] = MermaidFailed{result.error()};
                }
                return true;
            },
            [remeasure](bool) { remeasure(); });
    }
    return started;
}

} // namespace scrivlet::preview
