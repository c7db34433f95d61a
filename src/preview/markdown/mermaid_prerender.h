#pragma once

#include "src/preview/render_cache.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::preview {

// Starts one background render for each Mermaid diagram of `text` that the
// cache does not know yet, marking it pending first so that no diagram is
// rendered twice. Each finished render stores its PNG (drawn at `scale`
// device pixels per diagram pixel) or its error and then calls `remeasure`
// on the UI thread while `context` lives. Returns how many renders were
// started.
int prerender_mermaid(std::string_view text, bool dark, const std::shared_ptr<PreviewRenderCache>& cache,
    QObject* context, const std::function<void()>& remeasure, int scale = 1);
// The same for diagram sources already found.
int prerender_mermaid_sources(std::vector<std::string> sources, bool dark,
    const std::shared_ptr<PreviewRenderCache>& cache, QObject* context, const std::function<void()>& remeasure,
    int scale = 1);

} // namespace scrivlet::preview
