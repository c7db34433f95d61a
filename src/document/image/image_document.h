#pragma once

#include <cstdint>
#include <filesystem>

namespace scrivlet {
class DocumentView;
}

namespace scrivlet::image {

struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture's size from its file header, read by the decoder of the
// format that the extension names (the content does not choose it); 0 × 0
// for SVG, an unknown extension, a missing file or a header the decoder
// rejects. No pixels are decoded.
ImageDimensions read_image_dimensions(const std::filesystem::path& path);

// Gives an image document its viewer, in fit mode, owned by the document.
void attach_image_view(DocumentView& document);

} // namespace scrivlet::image
