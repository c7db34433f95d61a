/*
 * Tests the choices made when an export embeds images: which bytes count as an image, which files
 * may be read, which addresses mean a local file and which addresses would run script. The first
 * two work on content, so the reading tests use real files in a temporary folder. The last two
 * judge address strings alone, and the paths they use need not exist.
 */
#include "src/export/embedded_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace scrivlet::exporting {
namespace {

namespace fs = std::filesystem;

const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of the image";

class EmbeddedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart; the removal clears what
        // an earlier process with the same id left.
        root_ = fs::temp_directory_path() / ("scrivlet-embed-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path write(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its path is returned.
        std::ofstream(root_ / name, std::ios::binary) << bytes;
        return root_ / name;
    }

    fs::path root_;
};

TEST(LooksLikeImage, KnowsTheCommonSignatures)
{
    // Samples containing zero bytes carry an explicit length, since a literal would otherwise end
    // at the first zero. The literal split after \x1c keeps the "f" of "ftyp" from being read as
    // another hex digit.
    const std::string accepted[] = {
        png_bytes,
        "\xFF\xD8\xFF\xE0 jpeg",
        "GIF89a...",
        "GIF87a...",
        std::string("RIFF\0\0\0\0WEBPVP8 ", 16),
        "BM....",
        std::string("\0\0\1\0\1\0", 6),
        std::string("II*\0", 4),
        std::string("\0\0\0\x1c"
                    "ftypavif",
            12),
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
        "\xEF\xBB\xBF  <svg width=\"1\"/>",
    };
    for (const auto& bytes : accepted)
        EXPECT_TRUE(looks_like_image(bytes)) << bytes;
    // RIFF with WAVE is sound: the container's name alone is not enough.
    const std::string refused[] = {
        "", "hello", "<html><body>no</body></html>", "%PDF-1.4", std::string("RIFF\0\0\0\0WAVE", 12)};
    for (const auto& bytes : refused)
        EXPECT_FALSE(looks_like_image(bytes)) << bytes;
}

TEST_F(EmbeddedFiles, ReadsOnlyRegularImageFilesUpToTheCap)
{
    EXPECT_EQ(read_embeddable_image(write("a.png", png_bytes)), png_bytes);
    // The content decides, not the .png in the name.
    EXPECT_FALSE(read_embeddable_image(write("text.png", "just words")));
    EXPECT_FALSE(read_embeddable_image(root_ / "missing.png"));
    EXPECT_FALSE(read_embeddable_image(root_)); // a folder

    const fs::path fifo = root_ / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_embeddable_image(fifo)); // refused, and no hang waiting for a writer

    const fs::path big = write("big.png", png_bytes);
    // Resizing keeps the signature at the front, so only the size, one byte over the cap, can
    // refuse this file; exactly at the cap it is accepted.
    fs::resize_file(big, max_embedded_image_bytes + 1);
    EXPECT_FALSE(read_embeddable_image(big));
    fs::resize_file(big, max_embedded_image_bytes);
    EXPECT_EQ(read_embeddable_image(big)->size(), max_embedded_image_bytes);

    fs::create_symlink(root_ / "a.png", root_ / "link.png");
    EXPECT_EQ(read_embeddable_image(root_ / "link.png"), png_bytes);
}

TEST(LocalImagePath, JoinsRelativeAddressesAndSkipsRemoteOnes)
{
    const fs::path folder = "/docs";
    EXPECT_EQ(local_image_path("img/a.png", folder), fs::path("/docs/img/a.png"));
    EXPECT_EQ(local_image_path("/abs/a.png", folder), fs::path("/abs/a.png"));
    // The percent sign stays as it is: the address is joined without decoding.
    EXPECT_EQ(local_image_path("a%20b.png", folder), fs::path("/docs/a%20b.png"));
    EXPECT_EQ(local_image_path("HTTP://x/a.png", folder), fs::path("/docs/HTTP://x/a.png"));
    for (const char* remote : {"http://x/a.png", "https://x/a.png", "data:image/png;base64,AA=="})
        EXPECT_FALSE(local_image_path(remote, folder)) << remote;
    // Without a folder a relative address has nothing to be joined to.
    EXPECT_FALSE(local_image_path("a.png", std::nullopt));
}

TEST(IsScriptAddress, ReadsTheSchemeLikeABrowser)
{
    // Case, leading blanks and control characters, and tabs or line breaks inside the scheme must
    // not hide it.
    for (const char* address : {"javascript:alert(1)", "JavaScript:x", " \x01javascript:x", "java\tscript:x",
             "jav\nascript:x", "vbscript:msgbox", "data:text/html,<script>", "DATA:x"})
        EXPECT_TRUE(is_script_address(address)) << address;
    // A space inside the word is not skipped as a tab is, and a leading "#" or "./" means that no
    // scheme follows.
    for (const char* address :
        {"https://x", "mailto:a@b", "#javascript:x", "./javascript:x", "notes.md", "java script:x", ""})
        EXPECT_FALSE(is_script_address(address)) << address;
}

} // namespace
} // namespace scrivlet::exporting
