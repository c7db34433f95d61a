/*
 * Checks how pictures are stored in an assets folder, either encoded from memory as PNG or copied
 * byte for byte from a picked file. Both ways create the folder when needed and choose the first
 * free name in the series image, image-1, image-2. The extension of a copy comes from the picked
 * file's name and not from its content. Each test works in a folder of its own made by the
 * fixtures.
 */
#include "src/document/image/image_files.h"

#include "tests/document/image/image_fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using image::copy_picked_image;
using image::picked_image_extension;
using image::save_png_image;

// A name without an extension, such as `.hidden` or `..`, falls back to png, and so does an
// extension that is not valid UTF-8. A trailing dot is different: the extension exists but is
// empty, and it stays empty.
TEST(PickedImageExtensionTest, LowerCasedOrPng)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Photo.JPG", "jpg"},
        {"/p/a.b.WebP", "webp"},
        {"/p/noext", "png"},
        {"/p/.hidden", "png"},
        {"/p/ends.", ""},
        {"/p/..", "png"},
        {"/p/x.\xff\xfe", "png"},
        {"/p/图.Gif", "gif"},
    };
    for (const auto& [picked, extension] : cases)
        EXPECT_EQ(picked_image_extension(picked), extension) << picked;
}

TEST(SavePngImageTest, WritesFreshRgbaPngsUnderFreeNames)
{
    // Only the parent exists at this point, so the first save must create `assets` itself.
    const fs::path assets = test::fresh_folder("save-png") / "assets";
    const QImage picture = test::sample_picture(6, 4);

    // RGB888 has no alpha channel, yet the file must still be written as RGBA.
    const auto first = save_png_image(picture.convertToFormat(QImage::Format_RGB888), assets);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, assets / "image.png");
    const std::string bytes = test::read_bytes(*first);
    // In a PNG, 8 bytes of signature, 8 of chunk length and type and 8 of width and height come
    // before the bit depth at index 24 and the colour type at 25. The size check keeps both reads
    // within the string.
    ASSERT_GT(bytes.size(), 26U);
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 6) << "colour type RGBA";

    // Occupies the next name by hand, so the following save has to skip it and take `image-2.png`.
    // With the first picture that makes the three entries counted at the end.
    test::write_bytes(assets / "image-1.png", "taken");
    const auto third = save_png_image(picture, assets);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, assets / "image-2.png");
    EXPECT_EQ(QImage(QString::fromStdString(third->string())).convertToFormat(QImage::Format_RGBA8888), picture);

    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(assets), fs::directory_iterator()), 3);
}

// A regular file holds the folder's name, so creating the folder fails and the save must report
// that as an error.
TEST(SavePngImageTest, FailsWhenTheFolderCannotBeMade)
{
    const fs::path root = test::fresh_folder("save-png-blocked");
    test::write_bytes(root / "assets", "a file where the folder should be");
    EXPECT_FALSE(save_png_image(test::sample_picture(2, 2), root / "assets"));
}

TEST(CopyPickedImageTest, CopiesUnderTheLowerCasedExtension)
{
    const fs::path root = test::fresh_folder("copy-picked");
    const fs::path assets = root / "assets";
    // The contents are not real pictures; copying has to succeed without decoding them.
    test::write_bytes(root / "Photo.JPG", "jpeg bytes");
    test::write_bytes(root / "noext", "whatever");

    EXPECT_EQ(copy_picked_image(root / "Photo.JPG", assets).value(), assets / "image.jpg");
    EXPECT_EQ(test::read_bytes(assets / "image.jpg"), "jpeg bytes");
    EXPECT_EQ(copy_picked_image(root / "noext", assets).value(), assets / "image.png");
    // A file already in the folder is copied again under a new name.
    EXPECT_EQ(copy_picked_image(assets / "image.jpg", assets).value(), assets / "image-1.jpg");
    EXPECT_EQ(test::read_bytes(assets / "image-1.jpg"), "jpeg bytes");
}

TEST(CopyPickedImageTest, RefusesWhatIsNotARegularFile)
{
    const fs::path root = test::fresh_folder("copy-refused");
    fs::create_directories(root / "folder.png");
    // Opening a pipe for reading normally blocks until a writer appears, so the file type has to
    // be checked without such an open, or this test would hang.
    ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
    EXPECT_FALSE(copy_picked_image(root / "folder.png", root / "assets"));
    EXPECT_FALSE(copy_picked_image(root / "pipe.png", root / "assets"));
    EXPECT_FALSE(copy_picked_image(root / "missing.png", root / "assets"));
    // A refused copy must not leave an empty or partial target behind.
    EXPECT_FALSE(fs::exists(root / "assets" / "image.png"));
}
