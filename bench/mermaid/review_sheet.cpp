// Renders each diagram file given on the command line in both themes into an
// output folder, with an index page that shows them side by side.
//   mermaid_review_sheet OUTPUT_DIR FILE.mmd...

#include "libs/mermaid/mermaid.h"
#include "src/preview/mermaid/svg_rasterizer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace scrivlet;

// Exits with 2 when the folder or the files are missing from the command line, with 1 when any
// rendering failed, and with 0 otherwise. A failure doesn't stop the run.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: mermaid_review_sheet OUTPUT_DIR FILE.mmd...\n";
        return 2;
    }
    const fs::path output = argv[1];
    fs::create_directories(output);
    std::ofstream index(output / "index.html");
    index << "<!doctype html><meta charset=\"utf-8\"><title>Diagram review</title>"
             "<style>body{font:14px sans-serif}td{vertical-align:top;padding:8px}</style><table>\n";
    // Counts renderings, not files: a diagram that fails in both themes adds 2.
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const fs::path input = argv[i];
        std::ifstream file(input, std::ios::binary);
        std::stringstream source;
        source << file.rdbuf();
        index << "<tr><th colspan=2 align=left>" << input.filename().string() << "</th></tr><tr>";
        // Dark comes first, so it fills the left column under the heading that spans both.
        for (const bool dark : {true, false}) {
            const auto& theme = dark ? mermaid::dark_theme() : mermaid::light_theme();
            // An input a.mmd gives a-dark.png and a-light.png.
            const auto name = input.stem().string() + (dark ? "-dark.png" : "-light.png");
            auto svg = mermaid::render_svg(source.str(), theme);
            // The message takes the picture's cell, so the other theme stays in its own column.
            if (!svg) {
                std::cerr << input.string() << ": " << svg.error() << "\n";
                index << "<td><pre>" << svg.error() << "</pre></td>";
                ++failures;
                continue;
            }
            auto png = preview::rasterize_svg_to_png({svg->svg, theme.background, svg->width, svg->height});
            if (!png) {
                std::cerr << input.string() << ": " << png.error() << "\n";
                ++failures;
                continue;
            }
            // The temporary stream closes at the end of this statement, so the picture is written
            // out before the index names it. The bare file name is enough as a link, since both
            // lie in the same folder.
            std::ofstream(output / name, std::ios::binary) << *png;
            index << "<td><img src=\"" << name << "\"></td>";
        }
        index << "</tr>\n";
    }
    index << "</table>\n";
    std::cout << "review sheet: " << (output / "index.html").string() << "\n";
    return failures == 0 ? 0 : 1;
}
