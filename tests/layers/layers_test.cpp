// The folders form layers; a file may include its own layer or a lower one,
// and the layers below the kit build without Qt. The order is written in the
// README's developer section.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string_view folder;
    int level;
};

constexpr int kLastQtFreeLevel = 2;

// The first folder that holds a path names its layer, so a subfolder comes
// before its parent: the side bar sits below the shell that uses it.
constexpr std::array kLayers{
    Layer{"src/util", 0},        Layer{"src/platform", 0},     Layer{"src/bigtext", 0},
    Layer{"engine", 1},          Layer{"libs", 1},             Layer{"src/io", 1},
    Layer{"src/settings", 1},    Layer{"src/markup", 2},       Layer{"src/text", 2},
    Layer{"src/kit", 3},         Layer{"src/document", 4},     Layer{"src/preview", 5},
    Layer{"src/export", 5},      Layer{"src/app/keymap", 6},   Layer{"src/app/settings", 6},
    Layer{"src/app/sidebar", 7}, Layer{"src/app", 8},          Layer{"src/tray", 8},
    Layer{"src/main", 9},
};

std::optional<int> level_of(std::string_view path)
{
    for (const Layer& layer : kLayers) {
        if (path.starts_with(layer.folder)
            && (path.size() == layer.folder.size() || path[layer.folder.size()] == '/'))
            return layer.level;
    }
    return std::nullopt;
}

struct Include {
    std::string file;
    int line;
    std::string target;
    bool angled;
};

std::vector<Include> includes_of(const fs::path& root, const fs::path& file)
{
    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    std::ifstream in(file);
    std::string text;
    const std::string relative = fs::relative(file, root).generic_string();
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch match;
        if (std::regex_search(text, match, include_line))
            found.push_back({relative, line, match[2].str(), match[1].str() == "<"});
    }
    return found;
}

std::vector<Include> project_includes()
{
    const fs::path root = SCRIVLET_SOURCE_DIR;
    std::vector<Include> all;
    for (const char* top : {"src", "engine", "libs"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            auto found = includes_of(root, entry.path());
            all.insert(all.end(), found.begin(), found.end());
        }
    }
    return all;
}

bool is_qt_header(const Include& include)
{
    const std::string_view name = include.target;
    return name.starts_with("Q") || name.starts_with("Qt") || name.starts_with("qt");
}

TEST(Layers, EverySourceFolderHasALayer)
{
    for (const Include& include : project_includes())
        EXPECT_TRUE(level_of(include.file).has_value()) << include.file << " lies in no layer";
}

TEST(Layers, IncludesPointDownAndTheCoreStaysFreeOfQt)
{
    for (const Include& include : project_includes()) {
        const auto from = level_of(include.file);
        if (!from)
            continue;
        if (*from <= kLastQtFreeLevel) {
            EXPECT_FALSE(is_qt_header(include)) << include.file << ":" << include.line << " includes " << include.target;
        }
        if (include.angled)
            continue;
        const auto to = level_of(include.target);
        if (to) {
            EXPECT_LE(*to, *from) << include.file << ":" << include.line << " includes the higher " << include.target;
        }
    }
}

} // namespace
