#pragma once

#include "src/io/file/read_text_file.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace scrivlet::sidebar {

// Whether a highlight scope `name` is `key` itself or one of its
// dot-separated refinements ("entity.name.struct.x" for "entity.name.struct").
// Byte-wise and case-sensitive.
bool scope_prefix_match(std::string_view name, std::string_view key);

// A link target of the preview that names a heading by its anchor.
struct HeadingLinkTarget {
    std::string anchor;
    bool operator==(const HeadingLinkTarget&) const = default;
};

// The heading target of the text after "#" of a link, as its own copy.
HeadingLinkTarget heading_link_target(std::string_view anchor);

// The click handler of a link element of the HTML preview: each click hands
// the shared `open_link` a fresh copy of the target captured at render time.
std::function<void()> html_link_click(
    std::string target, std::shared_ptr<const std::function<void(std::string)>> open_link);

} // namespace scrivlet::sidebar
