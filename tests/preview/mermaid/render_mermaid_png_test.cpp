/*
 * Covers the way from diagram text to a PNG file on disk: the cache key and file name made from
 * source and theme, the render call that writes or reuses that file, and the rasterizer that turns
 * SVG into PNG bytes. Tests that render point the profile variable at a temporary folder, so they
 * can count the files left there. Written images are read back with cairo to compare their size
 * and corner pixel with what the code reported.
 */
#include "src/preview/mermaid/mermaid_cache_key.h"
#include "src/preview/mermaid/render_mermaid_png.h"
#include "src/preview/mermaid/svg_rasterizer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace scrivlet::preview {
namespace {

namespace fs = std::filesystem;

constexpr char diagram[] = "graph TD\nA[开始] --> B{ok?}\nB -->|yes| C\n";

// Points the profile at a fresh folder for the test's lifetime.
class ProfileFolder {
public:
    // Process id and counter keep folders apart between test processes and within one. The first
    // removal clears what an earlier process with the same id may have left. The variable applies
    // to the whole process, so create this before starting threads and keep it until they are
    // joined.
    ProfileFolder()
    {
        root_ = fs::temp_directory_path()
            / ("mermaid-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("SCRIVLET_PROFILE_DIR", root_.c_str(), 1);
    }
    ~ProfileFolder()
    {
        ::unsetenv("SCRIVLET_PROFILE_DIR");
        fs::remove_all(root_);
    }
    const fs::path& root() const { return root_; }

private:
    static inline int counter_ = 0;
    fs::path root_;
};

struct Pixel {
    int width = 0;
    int height = 0;
    std::uint32_t top_left = 0; // premultiplied ARGB
};

// A failed load still yields a surface object, one with an error status and no pixel data. The
// check reports it without ending the test, and the null test then leaves the pixel at 0. Flushing
// is required before the pixels are read directly.
Pixel decode(const fs::path& path)
{
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    EXPECT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_flush(surface.get());
    Pixel pixel{cairo_image_surface_get_width(surface.get()), cairo_image_surface_get_height(surface.get()), 0};
    if (const auto* data = cairo_image_surface_get_data(surface.get()))
        pixel.top_left = *reinterpret_cast<const std::uint32_t*>(data);
    return pixel;
}

// Only carriage returns and line feeds at the end are dropped. A leading line break and a space
// before the final break stay, because they belong to the source that is hashed.
TEST(MermaidCacheKey, TrimsOnlyTrailingLineBreaks)
{
    EXPECT_EQ(mermaid_cache_key("graph TD\nA-->B\r\n\n\r", true).source, "graph TD\nA-->B");
    EXPECT_EQ(mermaid_cache_key("\r\n", false).source, "");
    EXPECT_EQ(mermaid_cache_key("\ngraph TD \n", false).source, "\ngraph TD ");
    // The trimming carries over to the file name: a final line break shares the PNG, while a
    // trailing space gets another one.
    EXPECT_EQ(mermaid_png_file_name(mermaid_cache_key("graph TD\nA-->B\n", false)),
        mermaid_png_file_name(mermaid_cache_key("graph TD\nA-->B", false)));
    EXPECT_NE(mermaid_png_file_name(mermaid_cache_key("graph TD\nA-->B ", false)),
        mermaid_png_file_name(mermaid_cache_key("graph TD\nA-->B", false)));
}

// The fixed names pin the naming scheme. If it changed, images already on disk would no longer be
// found. An empty source still gives a name of the normal form.
TEST(MermaidCacheKey, FileNameIsTheDigestOfSourceAndThemeByte)
{
    EXPECT_EQ(mermaid_png_file_name(mermaid_cache_key("graph TD\nA-->B\n", true)),
        "6ab1a04cc0d59eb2fc46d634f9711320ea3ad30d6b3c25c36295017cc1e68fa7.png");
    EXPECT_EQ(mermaid_png_file_name(mermaid_cache_key("graph TD\nA-->B", false)),
        "adfbedc4c2ac11c8f2b2c729956ed0ea451ca7df09fc5ed69f35b5f9982f8d00.png");
    const std::regex form("[0-9a-f]{64}\\.png");
    EXPECT_TRUE(std::regex_match(mermaid_png_file_name(mermaid_cache_key("", false)), form));
}

TEST(RenderMermaidPng, WritesThemedPngIntoTheProfileCache)
{
    ProfileFolder profile;
    for (const bool dark : {true, false}) {
        const auto png = render_mermaid_png(diagram, dark);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(
            png->path, profile.root() / "cache" / "mermaid" / mermaid_png_file_name(mermaid_cache_key(diagram, dark)));
        const auto pixel = decode(png->path);
        // The reported size is a float and the image has whole pixels, so the two agree only after
        // rounding.
        EXPECT_EQ(pixel.width, static_cast<int>(std::lround(png->width)));
        EXPECT_EQ(pixel.height, static_cast<int>(std::lround(png->height)));
        EXPECT_GT(png->width, 40.0F);
        // The corner lies outside the drawing and shows the background, opaque in both themes.
        EXPECT_EQ(pixel.top_left, dark ? 0xFF333333u : 0xFFFFFFFFu);
    }
    // Two themes leave exactly two files, so the images do not overwrite each other and no
    // temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(profile.root() / "cache" / "mermaid"), fs::directory_iterator()), 2);
}

TEST(RenderMermaidPng, ReusesAnyExistingFileAndRewritesAMissingOne)
{
    ProfileFolder profile;
    const auto first = render_mermaid_png(diagram, false);
    ASSERT_TRUE(first) << first.error();
    // An empty or truncated file at the path counts as cached.
    std::ofstream(first->path, std::ios::trunc).flush();
    // The added line break is trimmed from the key, so this call reaches the emptied file. Its
    // size is still 0 afterwards, which shows that it was not rewritten, and the equal width
    // cannot have come from the PNG.
    const auto second = render_mermaid_png(std::string(diagram) + "\r\n", false);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->path, first->path);
    EXPECT_EQ(second->width, first->width);
    EXPECT_EQ(fs::file_size(first->path), 0u);

    fs::remove(first->path);
    ASSERT_TRUE(render_mermaid_png(diagram, false));
    EXPECT_GT(fs::file_size(first->path), 100u);
}

TEST(RenderMermaidPng, InvalidDiagramsFailWithoutWriting)
{
    ProfileFolder profile;
    const std::pair<std::string, std::string> cases[] = {
        {"graph TD\nA --> [x]", "Parse error on line 2"},
        {"mindmap\n  root", "Unknown diagram type \"mindmap\""},
        {"", "No diagram type detected"},
    };
    for (const auto& [source, text] : cases) {
        const auto png = render_mermaid_png(source, true);
        ASSERT_FALSE(png) << source;
        EXPECT_NE(png.error().find(text), std::string::npos) << png.error();
    }
    const auto folder = profile.root() / "cache" / "mermaid";
    // Either outcome is fine: the folder was never made, or it was made and holds nothing.
    // Existence is tested first because is_empty throws on a missing path.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

// A relative profile path would depend on the current directory, so the folder falls back to
// XDG_CACHE_HOME. Only the path is computed here.
TEST(RenderMermaidPng, RelativeProfileFolderIsIgnored)
{
    const auto cache_home = fs::temp_directory_path() / ("mermaid-xdg-" + std::to_string(::getpid()));
    ::setenv("SCRIVLET_PROFILE_DIR", "relative/profile", 1);
    ::setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
    EXPECT_EQ(mermaid_cache_folder(), cache_home / "glyph-desk" / "mermaid");
    ::unsetenv("SCRIVLET_PROFILE_DIR");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(RenderMermaidPng, CacheFolderThatCannotBeCreatedIsAnError)
{
    ProfileFolder profile;
    // The stream is a temporary, so the file exists before the render starts. A regular file named
    // cache makes it impossible to create a folder below it.
    std::ofstream(profile.root() / "cache") << "a file where the folder belongs";
    const auto png = render_mermaid_png(diagram, true);
    ASSERT_FALSE(png);
    EXPECT_FALSE(png.error().empty());
}

TEST(RenderMermaidPng, ManyRendersAtOnceAllFinish)
{
    ProfileFolder profile;
    std::vector<std::thread> threads;
    std::atomic<int> succeeded = 0;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([i, &succeeded] {
            // i and i + 6 give the same source and the same parity, hence the same theme. Twelve
            // threads therefore ask for six images, two threads racing for each.
            const auto source = "graph LR\nA" + std::to_string(i % 6) + " --> B";
            if (render_mermaid_png(source, i % 2 == 0))
                ++succeeded;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(succeeded, 12);
    EXPECT_EQ(std::distance(fs::directory_iterator(profile.root() / "cache" / "mermaid"), fs::directory_iterator()), 6);
}

// Malformed SVG and an oversized canvas must both come back as errors. At four bytes a pixel,
// 600000000 by 10 would need 24 GB.
TEST(SvgRasterizer, ReportsBadInputAndHugeCanvases)
{
    const auto broken = rasterize_svg_to_png({"<svg", "#fff"});
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().empty());

    const auto huge =
        rasterize_svg_to_png({"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600000000\" height=\"10\"/>", "#fff"});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "Failed to allocate pixmap");
}

TEST(SvgRasterizer, FillsTheBackgroundOnlyForHexColours)
{
    struct Case {
        std::string background;
        std::uint32_t pixel;
    };
    // Three digits are doubled, so #abc becomes AABBCC, and spaces around the colour are ignored.
    // Eight digits carry their own alpha, here 0. A colour name is not hex and leaves the canvas
    // transparent.
    const Case cases[] = {{"#abc", 0xFFAABBCC}, {" #123456 ", 0xFF123456}, {"#00000000", 0}, {"white", 0}};
    const auto path = fs::temp_directory_path() / ("mermaid-raster-" + std::to_string(::getpid()) + ".png");
    for (const auto& c : cases) {
        const auto png = rasterize_svg_to_png({"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", c.background, 3, 2});
        ASSERT_TRUE(png) << png.error();
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // decode opens the file.
        std::ofstream(path, std::ios::binary) << *png;
        const auto pixel = decode(path);
        EXPECT_EQ(pixel.width, 3);
        EXPECT_EQ(pixel.height, 2);
        EXPECT_EQ(pixel.top_left, c.pixel) << c.background;
    }
    fs::remove(path);
}

} // namespace
} // namespace scrivlet::preview
