#pragma once

#include "src/preview/render_cache.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::preview {

// The diagram cache folder: "mermaid" inside the profile's cache folder.
std::filesystem::path mermaid_cache_folder();

// Renders one diagram to a PNG in the diagram cache, or finds it there, and
// returns its path with the diagram's size. Blocking and CPU-heavy: call it
// from background work only. Errors are plain texts (the diagram parser's,
// the rasteriser's or the operating system's). A render whose `stop` is
// requested while it waits for its turn fails with "已取消".
tl::expected<MermaidPng, std::string> render_mermaid_png(
    std::string_view source, bool dark, const std::stop_token& stop = {});

} // namespace scrivlet::preview
