/*
 * Checks how a picture is taken from clipboard data, whether it arrives as an encoded PNG, as a
 * raw bitmap or as an image object set by a program. Bitmaps are assembled byte by byte from a
 * sample picture, so header fields, row order and alpha are under the tests' control. The decoded
 * result is then compared with that same sample. The expected pictures are in RGBA8888, the format
 * the sample is made in.
 */
#include "src/document/image/clipboard_image.h"

#include "tests/document/image/image_fixtures.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <cstdint>

using namespace scrivlet;
using image::clipboard_image;
using image::decode_clipboard_bitmap;

namespace {

// Writes the low byte first, as bitmap headers require: 32 is stored as 0x20 0x00. The array must
// already reach past `at + 1`, since the writes overwrite bytes and do not append.
void put_u16(QByteArray& bytes, int at, std::uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Low byte first again, four bytes: 138 becomes 0x8A 0x00 0x00 0x00.
void put_u32(QByteArray& bytes, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 32-bit bitmap as clipboards hold it: a version 5 header declaring plain
// RGB with an alpha mask and no colour masks, the alpha in the fourth byte.
QByteArray clipboard_bitmap(const QImage& picture, bool top_down)
{
    const int width = picture.width();
    const int height = picture.height();
    // The 14-byte file header plus the 124-byte version 5 header, so the pixels begin at byte 138.
    const int header = 14 + 124;
    // Zero-filling leaves every header field not written below at 0, among them the compression
    // and the three colour masks. Four bytes a pixel keep each row a multiple of four, so no row
    // padding is needed.
    QByteArray bytes(header + width * height * 4, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put_u32(bytes, 10, header);
    put_u32(bytes, 14, 124);
    put_u32(bytes, 18, static_cast<std::uint32_t>(width));
    // A negative height marks rows stored from the top down. The cast keeps its two's complement
    // bits, so -3 is written as 0xFFFFFFFD.
    put_u32(bytes, 22, static_cast<std::uint32_t>(top_down ? -height : height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, 32);
    put_u32(bytes, 34, static_cast<std::uint32_t>(width * height * 4));
    // The alpha mask sits 52 bytes into the version 5 header and claims the highest byte of each
    // pixel, which is the fourth one in memory.
    put_u32(bytes, 14 + 52, 0xFF000000U);
    put_u32(bytes, 14 + 56, 0x73524742U); // sRGB
    for (int row = 0; row < height; ++row) {
        // In bottom-up order the first stored row is the last of the picture: with height 3, row 0
        // takes y = 2.
        const int y = top_down ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const QColor colour = picture.pixelColor(x, y);
            // With width 4, the pixel at row 1, x 2 lands at 138 + 6 * 4 = 162.
            const int at = header + (row * width + x) * 4;
            // Blue comes first, then green, red and alpha.
            bytes[at] = static_cast<char>(colour.blue());
            bytes[at + 1] = static_cast<char>(colour.green());
            bytes[at + 2] = static_cast<char>(colour.red());
            bytes[at + 3] = static_cast<char>(colour.alpha());
        }
    }
    return bytes;
}

} // namespace

// The PNG is encoded from 16-bit channels to prove the reduction to 8 bits. The bitmap has another
// size, 2 × 2 against 5 × 3, so choosing it would fail the comparison.
TEST(ClipboardImageTest, PngEntryComesFirstAndBecomesEightBitRgba)
{
    const QImage picture = test::sample_picture(5, 3);
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), test::encode(picture.convertToFormat(QImage::Format_RGBA64), "png"));
    mime.setData(QStringLiteral("image/bmp"), clipboard_bitmap(test::sample_picture(2, 2), false));
    const auto read = clipboard_image(&mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->format(), QImage::Format_RGBA8888);
    EXPECT_EQ(*read, picture);
}

TEST(ClipboardImageTest, PaletteAndGreyPngsExpandToRgba)
{
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(128);
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), test::encode(grey, "png"));
    const auto read = clipboard_image(&mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelColor(3, 3), QColor(128, 128, 128, 255));

    const QImage indexed = test::sample_picture(3, 3).convertToFormat(QImage::Format_Indexed8);
    // Setting the same type again replaces the grey PNG, so the next read sees only the indexed
    // one.
    mime.setData(QStringLiteral("image/png"), test::encode(indexed, "png"));
    ASSERT_TRUE(clipboard_image(&mime));
    EXPECT_EQ(*clipboard_image(&mime), indexed.convertToFormat(QImage::Format_RGBA8888));
}

// A PNG entry that is present settles the matter: if it cannot be decoded the result is empty,
// even with a good bitmap beside it.
TEST(ClipboardImageTest, UndecodablePngDoesNotFallBackToTheBitmap)
{
    QMimeData mime;
    mime.setData(QStringLiteral("image/png"), QByteArray("not a png"));
    mime.setData(QStringLiteral("image/bmp"), clipboard_bitmap(test::sample_picture(2, 2), false));
    EXPECT_FALSE(clipboard_image(&mime));
}

TEST(ClipboardImageTest, BitmapKeepsItsAlphaAndRowOrderPlaysNoPart)
{
    const QImage picture = test::sample_picture(4, 3);
    const auto bottom_up = decode_clipboard_bitmap(clipboard_bitmap(picture, false));
    const auto top_down = decode_clipboard_bitmap(clipboard_bitmap(picture, true));
    ASSERT_TRUE(bottom_up);
    ASSERT_TRUE(top_down);
    EXPECT_EQ(*bottom_up, picture);
    EXPECT_EQ(*top_down, picture);
    // Equal pictures should also encode to the same bytes, so the saved PNG does not depend on the
    // row order of the source.
    EXPECT_EQ(test::encode(*bottom_up, "png"), test::encode(*top_down, "png"));

    QMimeData mime;
    mime.setData(QStringLiteral("image/bmp"), clipboard_bitmap(picture, false));
    ASSERT_TRUE(clipboard_image(&mime));
    // At (2, 1) the sample's alpha is 255 - 30 * 3 = 165, so a reader that dropped the alpha and
    // returned 255 would be caught.
    EXPECT_EQ(clipboard_image(&mime)->pixelColor(2, 1).alpha(), picture.pixelColor(2, 1).alpha());
}

// Text alone and a null pointer both give no picture.
TEST(ClipboardImageTest, NoPictureWithoutADecodableImageEntry)
{
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_FALSE(clipboard_image(&text));
    EXPECT_FALSE(clipboard_image(nullptr));

    const QByteArray bitmap = clipboard_bitmap(test::sample_picture(2, 2), false);
    // 60 bytes end inside the 138-byte header, "BM" is the signature alone, and `mid(14)` drops
    // the file header so that the data no longer starts with the signature.
    EXPECT_FALSE(decode_clipboard_bitmap(bitmap.left(60)));
    EXPECT_FALSE(decode_clipboard_bitmap(QByteArray("BM")));
    EXPECT_FALSE(decode_clipboard_bitmap(bitmap.mid(14)));
}

// `setImageData` stores an image object and no PNG or bitmap bytes, so this covers the path that
// has nothing to decode.
TEST(ClipboardImageTest, PictureSetByAProgramIsTaken)
{
    const QImage picture = test::sample_picture(3, 2);
    QMimeData mime;
    mime.setImageData(picture);
    const auto read = clipboard_image(&mime);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, picture);
}
