/*
 * Lays out and renders the .mmd samples found under MERMAID_FIXTURES. One test checks the geometry
 * of the finished scene in two themes, the other feeds shortened copies of the same samples to
 * render_svg. Both go through the same two helpers, so a sample put into that directory joins both
 * tests without a change here.
 */
#include "libs/mermaid/mermaid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace scrivlet::mermaid {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> fixtures()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(MERMAID_FIXTURES)) {
        if (entry.path().extension() == ".mmd")
            files.push_back(entry.path());
    }
    // The directory iterator gives no fixed order; sorting makes runs and their failure output
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::string read(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every example renders in both themes, inside its canvas, with no node or
// label drawn over another.
TEST(Fixtures, RenderWithoutOverlapsInBothThemes)
{
    const auto files = fixtures();
    // Without this floor an empty directory would let the loops pass with nothing checked.
    ASSERT_GE(files.size(), 20u);
    for (const auto& file : files) {
        const auto source = read(file);
        for (const auto* theme : {&dark_theme(), &light_theme()}) {
            const auto scene = layout_diagram(source, *theme);
            ASSERT_TRUE(scene) << file << ": " << scene.error();
            EXPECT_FALSE(scene->node_boxes.empty()) << file;
            std::vector<Box> boxes = scene->node_boxes;
            boxes.insert(boxes.end(), scene->label_boxes.begin(), scene->label_boxes.end());
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                // Half a unit of slack on each side; below, j starts at i + 1, so a box never
                // meets itself.
                EXPECT_GE(boxes[i].x, -0.5) << file;
                EXPECT_GE(boxes[i].y, -0.5) << file;
                EXPECT_LE(boxes[i].right(), scene->width + 0.5) << file;
                EXPECT_LE(boxes[i].bottom(), scene->height + 0.5) << file;
                for (std::size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << file << ": boxes " << i << " and " << j;
            }
        }
    }
}

// Every cut of every example either renders or fails with a message.
TEST(Fixtures, TruncatedSourcesNeverCrash)
{
    for (const auto& file : fixtures()) {
        const auto source = read(file);
        // Cuts fall at bytes 0, 5, 10 and so on, so the empty source is tried and a multi-byte
        // character may be split.
        for (std::size_t cut = 0; cut < source.size(); cut += 5) {
            const auto result = render_svg(std::string_view(source).substr(0, cut), light_theme());
            if (!result) {
                EXPECT_FALSE(result.error().empty()) << file << " cut at " << cut;
            }
        }
    }
}

} // namespace
} // namespace scrivlet::mermaid
