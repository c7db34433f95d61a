// Time from process start to a 1 MiB Markdown document shown in the main
// window. Prints "name: value unit" lines; --quick runs once.

#include "src/app/main_window.h"
#include "src/document/text_document.h"

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Milliseconds since the kernel started this process.
double ms_since_process_start()
{
    std::ifstream stat("/proc/self/stat");
    // The whole line is read first, because the command name may itself hold spaces or
    // parentheses. Cutting at the last closing parenthesis keeps such a name from shifting the
    // fields.
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Field 22 (starttime) follows the command name in parentheses.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    // The cut text begins at field 3, so twenty reads leave field 22 in `field`.
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    // starttime counts clock ticks since boot: at 100 ticks a second, 12345 becomes 123.45 s, in
    // steps of 10 ms.
    const double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    // CLOCK_BOOTTIME includes time spent suspended, as starttime does. CLOCK_MONOTONIC would leave
    // that time out and give too small a result.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start_s) * 1000.0;
}

fs::path write_document(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path path = folder / "bench.md";
    std::ofstream out(path, std::ios::binary);
    const std::string block = "## 小节标题\n\n这是一段用于计时的 Markdown 正文，带有 **粗体**、`代码` 和 "
                              "[链接](https://example.org)。\n\n- 列表项一\n- 列表项二\n\n";
    std::size_t written = 0;
    // Only whole blocks are written, so the file ends at 1 MiB or less than one block past it.
    while (written < 1024 * 1024) {
        out << block;
        written += block.size();
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path root = fs::temp_directory_path() / ("scrivlet-bench-shell-" + std::to_string(::getpid()));
    fs::remove_all(root);
    setenv("SCRIVLET_PROFILE_DIR", (root / "profile").c_str(), 1);
    const fs::path document = write_document(root / "docs");
    // Writing the document falls before this reading, so its cost is part of both process-start
    // figures.
    const double before_app = ms_since_process_start();

    QApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    auto window = scrivlet::create_main_window({{document}, std::nullopt});
    const qint64 created_ms = timer.elapsed();
    window->show();
    // Painting is forced here instead of waiting for the event loop, so the times below include
    // it.
    window->render();
    window->repaint();
    app.processEvents();
    const double shown = ms_since_process_start();
    const qint64 window_ms = timer.elapsed();
    // With no tab or several, `text` stays null and the run counts as failed.
    const scrivlet::TextDocument* text =
        window->shell().tab_count() == 1 ? window->shell().active_document()->text_document() : nullptr;
    const bool opened = text && text->editor()->isVisible();

    std::printf("process_start_to_file_setup: %.1f ms\n", before_app);
    std::printf("start_to_shown_1mib_markdown: %.1f ms\n", shown);
    std::printf("window_create_open_show: %lld ms\n", static_cast<long long>(window_ms));
    std::printf("window_create_open: %lld ms\n", static_cast<long long>(created_ms));
    std::printf("document_shown: %d\n", opened ? 1 : 0);
    // The window must go before `app` does, and here it also goes before its files are removed.
    window.reset();
    fs::remove_all(root);
    return opened ? 0 : 1;
}
