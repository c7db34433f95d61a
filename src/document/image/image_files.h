#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

class QImage;

namespace scrivlet::image {

// The extension a picked file keeps in the assets folder: the text after the
// last dot of its name in ASCII lower case (empty for a name ending in a
// dot); "png" when the name has no such dot or the text is not UTF-8.
std::string picked_image_extension(const std::filesystem::path& picked);

// Writes the picture as a new 8-bit RGBA PNG file named by
// unique_image_name in `folder`, which is created when missing. Gives the
// new file's path.
tl::expected<std::filesystem::path, std::string> save_png_image(
    const QImage& image, const std::filesystem::path& folder);

// Copies the picked file into `folder` (created when missing) under a new
// unique_image_name with the picked file's extension. Only regular files
// are copied. Gives the new file's path.
tl::expected<std::filesystem::path, std::string> copy_picked_image(
    const std::filesystem::path& picked, const std::filesystem::path& folder);

} // namespace scrivlet::image
