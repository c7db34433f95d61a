// Timings of the folder tree on a generated folder: the first listing of a
// wide folder, a redraw's walk of an expanded tree from the cache, the rows
// shown by that walk against those of one folder opened or closed in it,
// and a filter that must search every folder. Prints "name: value unit"
// lines; --quick makes the tree smaller.

#include "src/app/sidebar/folder_tree.h"
#include "src/app/sidebar/folder_tree_view.h"

#include <QApplication>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace scrivlet::sidebar;

namespace {

template <typename Work>
double milliseconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int wide = quick ? 2000 : 10000;
    const int folders = quick ? 40 : 200;
    const int files_per_folder = quick ? 50 : 500;
    const fs::path root = fs::temp_directory_path() / ("scrivlet-bench-tree-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "wide");
    for (int i = 0; i < wide; ++i)
        std::ofstream(root / "wide" / ("file-" + std::to_string(i) + ".md"));
    std::set<fs::path> expanded;
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / "deep" / ("group-" + std::to_string(f % 10)) / ("folder-" + std::to_string(f));
        fs::create_directories(folder);
        expanded.insert(folder);
        expanded.insert(folder.parent_path());
        for (int i = 0; i < files_per_folder; ++i)
            std::ofstream(folder / ("note-" + std::to_string(i) + ".txt"));
    }

    DirCache cache;
    std::printf("first_listing_%d_files: %.2f ms\n", wide, milliseconds([&] { cache.listing(root / "wide"); }));
    std::size_t rows = 0;
    cache.listing(root / "deep");
    visible_tree_rows(cache, root / "deep", expanded, std::nullopt, true); // fill the cache
    const double walk =
        milliseconds([&] { rows = visible_tree_rows(cache, root / "deep", expanded, std::nullopt, true).size(); });
    std::printf("cached_walk_%zu_rows: %.2f ms\n", rows, walk);
    FolderTreeModel model;
    // A view as the tree's: the rows it lays out again after each change.
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(300, 600);
    view.show();
    const auto laid_out = [&] { return milliseconds([] { QApplication::processEvents(); }); };
    laid_out();
    const fs::path deep = root / "deep";
    const double shown =
        milliseconds([&] { model.set_rows(visible_tree_rows(cache, deep, expanded, std::nullopt, true)); });
    std::printf("walk_and_model_reset_%zu_rows: %.2f ms\n", rows, shown);
    std::printf("view_layout_after_reset_%zu_rows: %.2f ms\n", rows, laid_out());
    // A folder in the middle closed and opened again, as two clicks do.
    const int middle = folders / 2;
    const fs::path folder = deep / ("group-" + std::to_string(middle % 10)) / ("folder-" + std::to_string(middle));
    const double toggled = milliseconds([&] {
        expanded.erase(folder);
        model.update_folders({folder}, {cache, cache, deep, expanded, true});
        expanded.insert(folder);
        model.update_folders({folder}, {cache, cache, deep, expanded, true});
    });
    std::printf("one_folder_closed_and_opened_in_%zu_rows: %.2f ms\n", model.rows().size(), toggled);
    std::printf("view_layout_after_one_folder_in_%zu_rows: %.2f ms\n", model.rows().size(), laid_out());
    DirCache cold;
    const double filtered =
        milliseconds([&] { rows = visible_tree_rows(cold, root / "deep", {}, std::string("absent"), true).size(); });
    std::printf("cold_filter_miss_%d_files: %.2f ms\n", folders * files_per_folder, filtered);
    fs::remove_all(root);
    return 0;
}
