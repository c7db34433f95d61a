/*
 * Turns clipboard data into an RGBA image, trying PNG, then BMP, then an image object. Bitmap data
 * takes an extra step before decoding: its header may be patched in memory so that the decoder
 * keeps the alpha channel. Each route ends in as_rgba, which turns a failed decode into nullopt.
 */
#include "src/document/image/clipboard_image.h"

#include <QMimeData>

#include <cstdint>

namespace scrivlet::image {
namespace {

// The info header starts right after this file header, so the offsets below are added to 14.
constexpr int file_header_size = 14;
// From the start of the bitmap's info header.
constexpr int bit_count_offset = 14;
constexpr int compression_offset = 16;
constexpr int red_mask_offset = 40;
constexpr int green_mask_offset = 44;
constexpr int blue_mask_offset = 48;
constexpr int alpha_mask_offset = 52;
// The smallest info header that carries the four masks (version 4).
constexpr std::uint32_t masked_header_size = 108;

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;

// BMP fields are little-endian, so the bytes are gathered from the highest down: 6C 00 00 00 gives
// 108. The cast to uint8_t keeps a negative char from spreading its sign bits over the value. The
// caller checks the bounds.
std::uint32_t read_u32(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

std::uint16_t read_u16(const QByteArray& bytes, int at)
{
    return static_cast<std::uint16_t>(
        static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

void write_u32(QByteArray& bytes, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Clipboard bitmaps of 32 bits keep their alpha in the fourth byte while
// declaring plain RGB; reading them as bit fields keeps it.
void mark_alpha_bitfields(QByteArray& bitmap)
{
    const int info = file_header_size;
    // Makes every later access in range: the furthest, the alpha mask, ends at byte 14 + 52 + 4 =
    // 70, well inside the 122 bytes required here.
    if (bitmap.size() < info + static_cast<int>(masked_header_size))
        return;
    // The header states its own size in its first field. In a shorter header the mask offsets
    // could fall on palette or pixel data, which must not be read as masks or overwritten.
    if (read_u32(bitmap, info) < masked_header_size)
        return;
    // Only a bitmap that declares alpha in the top byte is changed; others go to the decoder as
    // they came.
    if (read_u16(bitmap, info + bit_count_offset) != 32 || read_u32(bitmap, info + compression_offset) != bi_rgb
        || read_u32(bitmap, info + alpha_mask_offset) != 0xFF000000U)
        return;
    write_u32(bitmap, info + compression_offset, bi_bitfields);
    const bool no_colour_masks = read_u32(bitmap, info + red_mask_offset) == 0
        && read_u32(bitmap, info + green_mask_offset) == 0 && read_u32(bitmap, info + blue_mask_offset) == 0;
    // Masks are filled in only when all three are zero; a single non-zero one leaves the header's
    // own layout. With these values the pixel bytes 11 22 33 80 read as blue 11, green 22, red 33
    // and alpha 80.
    if (no_colour_masks) {
        write_u32(bitmap, info + red_mask_offset, 0x00FF0000U);
        write_u32(bitmap, info + green_mask_offset, 0x0000FF00U);
        write_u32(bitmap, info + blue_mask_offset, 0x000000FFU);
    }
}

std::optional<QImage> as_rgba(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace

std::optional<QImage> decode_clipboard_bitmap(QByteArray bitmap)
{
    // A bitmap too short for patching but with a valid signature still goes on to the decoder.
    if (bitmap.size() < file_header_size || !bitmap.startsWith("BM"))
        return std::nullopt;
    mark_alpha_bitfields(bitmap);
    return as_rgba(QImage::fromData(bitmap, "BMP"));
}

std::optional<QImage> clipboard_image(const QMimeData* mime)
{
    if (!mime)
        return std::nullopt;
    const QString png = QStringLiteral("image/png");
    if (mime->hasFormat(png))
        return as_rgba(QImage::fromData(mime->data(png), "PNG"));
    const QString bmp = QStringLiteral("image/bmp");
    if (mime->hasFormat(bmp))
        return decode_clipboard_bitmap(mime->data(bmp));
    if (mime->hasImage())
        return as_rgba(qvariant_cast<QImage>(mime->imageData()));
    return std::nullopt;
}

} // namespace scrivlet::image
