#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::exporting {

// A page or a PDF never embeds a single image larger than this.
inline constexpr std::uintmax_t max_embedded_image_bytes = 20 * 1024 * 1024;

// Whether the bytes start like one of the image formats a browser shows
// (PNG, JPEG, GIF, WebP, BMP, ICO, TIFF, AVIF) or hold an SVG root element.
bool looks_like_image(std::string_view bytes);

// The whole content of `path` when it is a regular file (links followed) of
// at most max_embedded_image_bytes that looks like an image; nothing otherwise.
// FIFOs and devices are refused without blocking.
std::optional<std::string> read_embeddable_image(const std::filesystem::path& path);

// A local image address as the document writes it, resolved against the
// document folder (an absolute address stands alone). Remote and data
// addresses ("http://", "https://", "data:", case-sensitive) are not local.
std::optional<std::filesystem::path> local_image_path(
    std::string_view address, const std::optional<std::filesystem::path>& folder);

// A local image as the preview finds it: the address as written, then with
// its %XX escapes decoded ("a%20b.png" names "a b.png"), a "file://" address
// as the path it names; the first that reads as an embeddable image.
struct LocalImage {
    std::filesystem::path path;
    std::string bytes;
};
std::optional<LocalImage> read_local_image(
    std::string_view address, const std::optional<std::filesystem::path>& folder);

// Addresses whose scheme runs code or opens inline content when followed
// (javascript:, vbscript:, data:), read the way a browser reads a scheme:
// leading control characters and blanks skipped, tabs and line breaks
// ignored, ASCII case folded.
bool is_script_address(std::string_view address);

} // namespace scrivlet::exporting
