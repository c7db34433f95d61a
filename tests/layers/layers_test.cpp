// The folders form layers; a file may include its own layer or a lower one,
// and every folder of the lowest three layers but the kit builds and links
// without Qt. The order is written in the README's developer section.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string_view folder;
    int level;
    bool qt = false;
};

constexpr int last_qt_free_level = 2;

// The first folder that holds a path names its layer, so a subfolder comes
// before its parent: the side bar sits below the shell that uses it.
constexpr std::array layer_table{
    Layer{"src/util", 0},
    Layer{"src/platform", 0},
    Layer{"src/bigtext", 0},
    Layer{"engine", 1},
    Layer{"libs", 1},
    Layer{"src/io", 1},
    Layer{"src/settings", 1},
    // The widgets need only the operating-system layer beneath them.
    Layer{"src/kit", 1, true},
    Layer{"src/markup", 2},
    Layer{"src/text", 2},
    Layer{"src/document", 3},
    Layer{"src/preview", 4},
    Layer{"src/export", 4},
    Layer{"src/app/keymap", 5},
    Layer{"src/app/settings", 5},
    Layer{"src/app/sidebar", 6},
    Layer{"src/app", 7},
    Layer{"src/tray", 7},
    Layer{"src/main", 8},
};

constexpr std::array source_roots{"src", "engine", "libs"};

const Layer* layer_of(std::string_view path)
{
    for (const Layer& layer : layer_table) {
        if (path.starts_with(layer.folder) && (path.size() == layer.folder.size() || path[layer.folder.size()] == '/'))
            return &layer;
    }
    return nullptr;
}

std::optional<int> level_of(std::string_view path)
{
    const Layer* layer = layer_of(path);
    return layer ? std::optional(layer->level) : std::nullopt;
}

bool is_qt_free(std::string_view path)
{
    const Layer* layer = layer_of(path);
    return layer && layer->level <= last_qt_free_level && !layer->qt;
}

bool is_skipped_folder(const fs::path& path)
{
    const auto name = path.filename();
    return name == "node_modules" || name == "third_party";
}

// Every file below the source roots whose name passes `wanted`, skipping
// fetched third-party trees.
template <typename Wanted>
std::vector<fs::path> source_files(const fs::path& root, Wanted wanted)
{
    std::vector<fs::path> files;
    for (const char* top : source_roots) {
        if (!fs::is_directory(root / top))
            continue;
        for (auto it = fs::recursive_directory_iterator(root / top); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && is_skipped_folder(it->path())) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && wanted(it->path()))
                files.push_back(it->path());
        }
    }
    return files;
}

struct Include {
    std::string file;
    int line;
    std::string target;
    // Where the target lies in the repository, as the compiler finds it;
    // empty for a system or third-party header.
    std::string resolved;
};

// A quoted name is looked up beside the including file first; any name is
// then looked up from the repository root, which is on the include path. So
// `<src/app/x.h>` and `"../app/x.h"` are project includes like any other.
std::string resolve(const fs::path& root, const fs::path& file, const std::string& target, bool quoted)
{
    std::vector<fs::path> candidates;
    if (quoted)
        candidates.push_back(file.parent_path() / target);
    candidates.push_back(root / target);
    for (const fs::path& candidate : candidates) {
        if (!fs::is_regular_file(candidate))
            continue;
        const std::string relative = fs::relative(candidate.lexically_normal(), root).generic_string();
        return relative.starts_with("..") ? std::string() : relative;
    }
    return {};
}

std::vector<Include> includes_of(const fs::path& root, const fs::path& file)
{
    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    std::ifstream in(file);
    std::string text;
    const std::string relative = fs::relative(file, root).generic_string();
    for (int line = 1; std::getline(in, text); ++line) {
        std::smatch match;
        if (!std::regex_search(text, match, include_line))
            continue;
        const std::string target = match[2].str();
        found.push_back({relative, line, target, resolve(root, file, target, match[1].str() == "\"")});
    }
    return found;
}

std::vector<Include> project_includes(const fs::path& root)
{
    std::vector<Include> all;
    const auto is_cpp = [](const fs::path& path) { return path.extension() == ".h" || path.extension() == ".cpp"; };
    for (const fs::path& file : source_files(root, is_cpp)) {
        auto found = includes_of(root, file);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

bool is_qt_header(const Include& include)
{
    const std::string_view name = include.target;
    return name.starts_with("Q") || name.starts_with("Qt") || name.starts_with("qt");
}

// One message per include that breaks the order: Qt in the core, directly
// or through the kit's headers, or a project header from a higher layer
// however its path is written.
std::vector<std::string> include_violations(const fs::path& root)
{
    std::vector<std::string> violations;
    for (const Include& include : project_includes(root)) {
        const auto from = level_of(include.file);
        if (!from)
            continue;
        const std::string where = include.file + ":" + std::to_string(include.line) + " includes ";
        if (is_qt_free(include.file) && is_qt_header(include))
            violations.push_back(where + "Qt's " + include.target);
        const Layer* to = layer_of(include.resolved);
        if (to && to->qt && is_qt_free(include.file))
            violations.push_back(where + "the Qt layer's " + include.target);
        if (to && to->level > *from)
            violations.push_back(where + "the higher " + include.target);
    }
    return violations;
}

// --- CMake links --------------------------------------------------------

struct CmakeCall {
    std::string command;
    std::vector<std::string> arguments;
};

std::string without_comments(std::istream& in)
{
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        text += line.substr(0, hash) + '\n';
    }
    return text;
}

// The calls of a CMake file with their arguments split on white space;
// enough for the project's own files, which quote no library names.
std::vector<CmakeCall> cmake_calls(const fs::path& file)
{
    std::ifstream in(file);
    const std::string text = without_comments(in);
    static const std::regex call_start(R"(([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    std::vector<CmakeCall> calls;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call_start); it != std::sregex_iterator(); ++it) {
        const std::size_t open = it->position() + it->length();
        int depth = 1;
        std::size_t close = open;
        for (; close < text.size() && depth > 0; ++close) {
            if (text[close] == '(')
                ++depth;
            else if (text[close] == ')')
                --depth;
        }
        std::istringstream body(text.substr(open, close - open - 1));
        CmakeCall call{(*it)[1].str(), {}};
        for (std::string word; body >> word;)
            call.arguments.push_back(word);
        calls.push_back(std::move(call));
    }
    return calls;
}

struct CmakeTarget {
    std::string folder;
    bool uses_qt = false;
    std::vector<std::string> links;
};

bool is_link_keyword(std::string_view word)
{
    return word == "PUBLIC" || word == "PRIVATE" || word == "INTERFACE" || word == "PUBLIC_LIBS"
        || word == "PRIVATE_LIBS";
}

void add_links(CmakeTarget& target, const std::vector<std::string>& words, std::size_t from)
{
    for (std::size_t i = from; i < words.size(); ++i) {
        if (!is_link_keyword(words[i]))
            target.links.push_back(words[i]);
    }
}

// The project's libraries by name, with what each links: those made by
// scrivlet_library (QT marks one built with Qt), and the links added by
// target_link_libraries, also to imported targets such as the editor widget.
std::map<std::string, CmakeTarget> cmake_targets(const fs::path& root)
{
    std::vector<fs::path> files =
        source_files(root, [](const fs::path& path) { return path.filename() == "CMakeLists.txt"; });
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "cmake")) {
        if (entry.path().extension() == ".cmake")
            files.push_back(entry.path());
    }
    std::map<std::string, CmakeTarget> targets;
    for (const fs::path& file : files) {
        const std::string folder = fs::relative(file.parent_path(), root).generic_string();
        for (const CmakeCall& call : cmake_calls(file)) {
            if (call.arguments.empty())
                continue;
            const std::string& name = call.arguments.front();
            if (call.command == "scrivlet_library") {
                CmakeTarget& target = targets[name];
                target.folder = folder;
                // Only the words before SOURCES are flags; a source may be named QT.
                for (std::size_t i = 1; i < call.arguments.size() && call.arguments[i] != "SOURCES"; ++i)
                    target.uses_qt = target.uses_qt || call.arguments[i] == "QT";
                const auto links = std::find_if(call.arguments.begin(), call.arguments.end(), is_link_keyword);
                add_links(target, call.arguments, links - call.arguments.begin());
            } else if (call.command == "add_library") {
                targets[name].folder = folder;
            } else if (call.command == "target_link_libraries") {
                add_links(targets[name], call.arguments, 1);
            }
        }
    }
    return targets;
}

bool is_qt_target(std::string_view name)
{
    return name.starts_with("Qt6::") || name.starts_with("Qt::") || name.starts_with("Qt5::");
}

// The chain of links from `name` to Qt, or empty when it links none.
std::vector<std::string> path_to_qt(
    const std::map<std::string, CmakeTarget>& targets, const std::string& name, std::set<std::string>& seen)
{
    if (is_qt_target(name))
        return {name};
    if (!seen.insert(name).second)
        return {};
    const auto target = targets.find(name);
    if (target == targets.end())
        return {};
    if (target->second.uses_qt)
        return {name, "QT"};
    for (const std::string& link : target->second.links) {
        auto rest = path_to_qt(targets, link, seen);
        if (rest.empty())
            continue;
        rest.insert(rest.begin(), name);
        return rest;
    }
    return {};
}

// One message per library of a Qt-free folder that links Qt, directly or
// through another library.
std::vector<std::string> qt_link_violations(const fs::path& root)
{
    const auto targets = cmake_targets(root);
    std::vector<std::string> violations;
    for (const auto& [name, target] : targets) {
        if (!is_qt_free(target.folder))
            continue;
        std::set<std::string> seen;
        const auto chain = path_to_qt(targets, name, seen);
        if (chain.empty())
            continue;
        std::string message = target.folder + " links Qt:";
        for (const std::string& step : chain)
            message += " " + step;
        violations.push_back(message);
    }
    return violations;
}

// A loop in the links of the project's libraries, as the chain that closes
// it ("a b a"), or empty when the links form none.
std::vector<std::string> link_loop(const std::map<std::string, CmakeTarget>& targets)
{
    enum class Mark { Unseen, OnPath, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> loop;
    std::function<bool(const std::string&)> visit = [&](const std::string& name) {
        const auto target = targets.find(name);
        if (target == targets.end() || marks[name] == Mark::Done)
            return false;
        if (marks[name] == Mark::OnPath) {
            loop.assign(std::find(path.begin(), path.end(), name), path.end());
            loop.push_back(name);
            return true;
        }
        marks[name] = Mark::OnPath;
        path.push_back(name);
        for (const std::string& link : target->second.links) {
            if (visit(link))
                return true;
        }
        path.pop_back();
        marks[name] = Mark::Done;
        return false;
    };
    for (const auto& [name, target] : targets) {
        if (visit(name))
            break;
    }
    return loop;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

// --- The tree itself ----------------------------------------------------

const fs::path source_root = SCRIVLET_SOURCE_DIR;

TEST(Layers, EverySourceFolderHasALayer)
{
    for (const Include& include : project_includes(source_root))
        EXPECT_TRUE(level_of(include.file).has_value()) << include.file << " lies in no layer";
}

TEST(Layers, IncludesPointDownAndTheCoreStaysFreeOfQt)
{
    const auto violations = include_violations(source_root);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST(Layers, TheCoreLinksNoQt)
{
    // The check reads the project's own library names; an empty reading would pass anything.
    const auto targets = cmake_targets(source_root);
    ASSERT_TRUE(targets.contains("scrivlet_util") && targets.contains("scrivlet_kit"));
    ASSERT_TRUE(targets.at("scrivlet_kit").uses_qt);
    const auto violations = qt_link_violations(source_root);
    EXPECT_TRUE(violations.empty()) << joined(violations);
}

TEST(Layers, TheLibrariesLinkWithoutALoop)
{
    const auto loop = link_loop(cmake_targets(source_root));
    EXPECT_TRUE(loop.empty()) << "the links loop through:\n" << joined(loop);
}

// --- The checks catch what they are for -------------------------------

class LayersFixture : public ::testing::Test {
protected:
    LayersFixture() : root_(fs::temp_directory_path() / ("scrivlet-layers-" + std::to_string(std::random_device{}())))
    {
        fs::create_directories(root_ / "cmake");
    }
    ~LayersFixture() override { fs::remove_all(root_); }

    void write(const std::string& path, const std::string& text)
    {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }

    fs::path root_;
};

TEST_F(LayersFixture, AnUpwardIncludeFailsHoweverItsPathIsWritten)
{
    write("src/app/shell.h", "");
    write("src/util/same.h", "");
    write("src/util/quoted.cpp", "#include \"src/app/shell.h\"\n");
    write("src/util/angled.cpp", "#include <src/app/shell.h>\n");
    write("src/util/relative.cpp", "#include \"../app/shell.h\"\n");
    write("src/util/fine.cpp", "#include \"same.h\"\n#include <string>\n#include \"../util/same.h\"\n");
    write("src/app/down.cpp", "#include <src/util/same.h>\n#include \"../util/same.h\"\n");

    const std::string violations = joined(include_violations(root_));

    for (const char* file : {"quoted.cpp", "angled.cpp", "relative.cpp"})
        EXPECT_NE(violations.find(std::string("src/util/") + file + ":1 includes the higher"), std::string::npos)
            << file << " passed:\n"
            << violations;
    EXPECT_EQ(violations.find("fine.cpp"), std::string::npos) << violations;
    EXPECT_EQ(violations.find("down.cpp"), std::string::npos) << violations;
}

// The kit shares a level with Qt-free folders and sits below others: Qt
// reaches none of them through it.
TEST_F(LayersFixture, QtInTheCoreFailsDirectlyOrThroughTheKit)
{
    write("src/kit/widget.h", "#include <QWidget>\n#include \"../platform/fd.h\"\n");
    write("src/platform/fd.h", "");
    write("src/io/direct.cpp", "#include <QString>\n");
    write("src/text/through_kit.cpp", "#include \"src/kit/widget.h\"\n");
    write("src/document/view.cpp", "#include <QWidget>\n#include <src/kit/widget.h>\n");

    const std::string violations = joined(include_violations(root_));

    EXPECT_NE(violations.find("src/io/direct.cpp:1 includes Qt's QString"), std::string::npos) << violations;
    EXPECT_NE(violations.find("src/text/through_kit.cpp:1 includes the Qt layer's"), std::string::npos) << violations;
    EXPECT_EQ(violations.find("src/kit/widget.h:"), std::string::npos) << violations;
    EXPECT_EQ(violations.find("src/document/view.cpp:"), std::string::npos) << violations;
}

TEST_F(LayersFixture, ACoreLibraryLinkingQtFailsDirectlyOrThroughAnother)
{
    write("cmake/Deps.cmake",
        "add_library(Dep::Widget UNKNOWN IMPORTED)\n"
        "target_link_libraries(Dep::Widget INTERFACE Qt6::Widgets)\n");
    write("src/kit/CMakeLists.txt", "scrivlet_library(kit QT SOURCES a.cpp PUBLIC_LIBS util)\n");
    write("src/util/CMakeLists.txt",
        "# Qt6::Core in a comment links nothing\n"
        "scrivlet_library(util SOURCES a.cpp PUBLIC_LIBS fmt::fmt)\n"
        "scrivlet_library(direct SOURCES a.cpp PRIVATE_LIBS util Qt6::Core)\n"
        "scrivlet_library(through_kit SOURCES a.cpp PUBLIC_LIBS kit)\n"
        "scrivlet_library(through_import\n  SOURCES a.cpp)\n"
        "target_link_libraries(through_import PRIVATE Dep::Widget)\n");

    const std::string violations = joined(qt_link_violations(root_));

    EXPECT_NE(violations.find("direct Qt6::Core"), std::string::npos) << violations;
    EXPECT_NE(violations.find("through_kit kit QT"), std::string::npos) << violations;
    EXPECT_NE(violations.find("through_import Dep::Widget Qt6::Widgets"), std::string::npos) << violations;
    EXPECT_EQ(violations.find(": util"), std::string::npos) << violations;
    EXPECT_EQ(violations.find("kit links"), std::string::npos) << violations;
}

TEST_F(LayersFixture, ALoopOfLinksFailsThroughAnyNumberOfLibraries)
{
    write("src/util/CMakeLists.txt",
        "scrivlet_library(base SOURCES a.cpp PUBLIC_LIBS fmt::fmt)\n"
        "scrivlet_library(first SOURCES a.cpp PUBLIC_LIBS base second)\n"
        "scrivlet_library(second SOURCES a.cpp PRIVATE_LIBS base)\n");
    write("src/kit/CMakeLists.txt", "scrivlet_library(third QT SOURCES a.cpp PUBLIC_LIBS base)\n");
    EXPECT_TRUE(link_loop(cmake_targets(root_)).empty());

    write("src/kit/CMakeLists.txt",
        "scrivlet_library(third QT SOURCES a.cpp PUBLIC_LIBS base)\n"
        "target_link_libraries(third PRIVATE first)\n");
    write("src/util/CMakeLists.txt",
        "scrivlet_library(base SOURCES a.cpp PUBLIC_LIBS fmt::fmt)\n"
        "scrivlet_library(first SOURCES a.cpp PUBLIC_LIBS base second)\n"
        "scrivlet_library(second SOURCES a.cpp PRIVATE_LIBS base third)\n");
    const auto loop = link_loop(cmake_targets(root_));
    ASSERT_EQ(loop.size(), 4U) << joined(loop);
    EXPECT_EQ(loop.front(), loop.back());
    EXPECT_NE(std::find(loop.begin(), loop.end(), "third"), loop.end()) << joined(loop);
}

} // namespace
