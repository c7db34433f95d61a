#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <spdlog/spdlog.h>

#include "src/app/main_window.h"
#include "src/kit/executor.h"
#include "src/main/fatal.h"
#include "src/main/launch_request.h"
#include "src/main/logging.h"
#include "src/main/qt_log_bridge.h"
#include "src/main/quit_signals.h"
#include "src/main/run_app.h"
#include "src/main/tray_connection.h"
#include "src/platform/free_memory.h"
#include "src/tray/instance_handover.h"
#include "src/util/profile_dirs.h"

namespace {

constexpr int experiment_mode_exit_status = 2;
constexpr int refused_paths_exit_status = 1;
// A quit that could keep some unsaved text nowhere says so in its status.
constexpr int lost_text_exit_status = 1;

std::optional<std::string_view> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace scrivlet;

    platform::keep_large_blocks_apart();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto request = parse_launch_arguments(arguments, environment("SCRIVLET_PROFILE_DIR"));
    if (!request) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(request.error().size()), request.error().data());
        return experiment_mode_exit_status;
    }

    for (const std::string& line : request->refused)
        std::fprintf(stderr, "scrivlet: %s\n", line.c_str());

    // A running instance of this profile takes the paths, or shows its
    // window when there are none; this start then ends before logging, with
    // status 1 when some of its arguments could not be opened.
    if (!request->engine_editor_file) {
        std::vector<std::filesystem::path> unsendable;
        const auto outcome = tray::hand_over_to_running_instance(request->paths, &unsendable);
        for (const auto& path : unsendable)
            std::fprintf(stderr, "scrivlet: 无法交给正在运行的实例打开 %s：文件名不是有效的 UTF-8\n", path.c_str());
        if (outcome != tray::HandoverOutcome::NoInstance)
            return request->refused.empty() && unsendable.empty() ? 0 : refused_paths_exit_status;
    }

    if (auto installed = install_logging(config_dir()); !installed)
        exit_fatal(installed.error());
    install_qt_log_bridge();

    // Qt sees only the program name, so no argument of ours is taken as one
    // of its options. A platform that cannot be created ends in exit_fatal.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    int status = 0;
    {
        QApplication application(qt_argc, qt_argv);

        // The window's own quit hook keeps backups, the session and
        // checkpoints. Taken from the event loop only, so in place before the
        // window shows: a signal sent as soon as the window is seen still
        // quits cleanly.
        std::unique_ptr<MainWindow> window;
        install_quit_signals([&window] {
            spdlog::info("quit signal received");
            window->quit_unattended();
        });
        window = run_app(std::move(*request));
        connect_main_window_to_tray(*window);
        application.exec();
        status = window->shell().lost_unsaved_text() ? lost_text_exit_status : 0;
        // The quit kept everything there is to keep before the event loop
        // ended. Closing the window cancels its documents' background work;
        // the jobs that write or use Qt end here, before anything they use is
        // destroyed, while work that only built a view's model is left.
        kit::begin_exit();
        window.reset();
        kit::wait_for_work_to_keep();
    }
    // The destructors of statics would wait for work left under way, or
    // find what was left unfreed: the process ends without them.
    if (kit::left_anything_at_exit()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
