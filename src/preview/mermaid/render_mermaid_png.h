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

// A diagram drawn for the cache: where its PNG goes and its size in diagram
// pixels; `png` holds the bytes still to write, empty when the cache held
// the file already.
struct DrawnMermaid {
    MermaidPng result;
    std::string png;
};

// Lays out and draws one diagram at `scale` device pixels per diagram pixel,
// writing nothing. Blocking and CPU-heavy: background work only. It waits
// for one of a few render turns; a draw whose `stop` is requested before its
// turn fails with "已取消". It touches nothing shared, so the program may
// end beneath it.
tl::expected<DrawnMermaid, std::string> draw_mermaid_png(
    std::string_view source, bool dark, int scale, const std::stop_token& stop = {});

// Writes a drawn diagram's PNG into the cache by a temporary file renamed
// into place, so a reader never sees half a picture.
tl::expected<MermaidPng, std::string> store_mermaid_png(const DrawnMermaid& drawn);

// Both: renders one diagram at scale 1 to a PNG in the diagram cache, or
// finds it there, and returns its path with the diagram's size. Errors are
// plain texts (the diagram parser's, the rasteriser's or the operating
// system's).
tl::expected<MermaidPng, std::string> render_mermaid_png(
    std::string_view source, bool dark, const std::stop_token& stop = {});

} // namespace scrivlet::preview
