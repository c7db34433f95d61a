#include "src/tray/tray.h"

#include <algorithm>
#include <memory>

#include <QPointer>
#include <QWidget>
#include <spdlog/spdlog.h>

#include "src/kit/executor.h"
#include "src/kit/first_paint.h"
#include "src/tray/host_name.h"
#include "src/tray/host_server.h"
#include "src/tray/main_window_commands.h"
#include "src/tray/tray_icon.h"
#include "src/tray/tray_state.h"
#include "src/util/openable_path.h"

namespace scrivlet::tray {
namespace {

// The host server and the icon, owned by the main window, so both end
// before the application object. The server's handlers run on its thread
// and reach the UI thread only by posting to this object, which outlives
// the server. The icon waits for the window's first paint: loading its
// image and asking the display server for a notification area would
// otherwise hold the first frame back.
class TrayHost : public QObject {
public:
    explicit TrayHost(QWidget& main_window) : QObject(&main_window), main_window_(&main_window)
    {
        kit::after_first_paint(this, [this] { icon_ = std::make_unique<TrayIcon>(main_window_, this); });
        auto socket_path = tray_host_socket_path(FolderUse::CreateMissing);
        if (!socket_path) {
            spdlog::warn("no hand-over host: {}", socket_path.error());
            return;
        }
        auto server = TrayHostServer::start(*socket_path,
            HostHandlers{
                [this](PathBatch batch) { return take_paths(std::move(batch)); },
                [this] { post_show(); },
            });
        if (!server) {
            spdlog::warn("no hand-over host: {}", server.error());
            return;
        }
        server_ = std::move(*server);
    }

private:
    // The batch goes to the window whole, so that it can say why a path
    // did not open; the sender hears "accepted" only when one will.
    bool take_paths(PathBatch batch)
    {
        const bool any_openable = std::any_of(batch.begin(), batch.end(),
            [](const std::filesystem::path& path) { return path.is_absolute() && check_openable(path).has_value(); });
        const auto sender = PENDING_OPEN_CHANNEL.sender();
        const bool taken = sender && sender->send(std::move(batch));
        post_show();
        return taken && any_openable;
    }

    void post_show()
    {
        kit::post_to_ui(this, [this] { show_main_window(main_window_); });
    }

    QPointer<QWidget> main_window_;
    std::unique_ptr<TrayIcon> icon_;
    // Last, so that its thread has stopped before anything it posts to goes.
    std::unique_ptr<TrayHostServer> server_;
};

} // namespace

void start_tray_thread(QWidget& main_window)
{
    if (TRAY_THREAD_STARTED.exchange(true))
        return;
    new TrayHost(main_window);
}

void connect_shell_to_tray(QWidget& main_window, QObject& shell, bool close_to_tray, OpenPathsCallback open_paths)
{
    start_pending_paths_task(shell, std::move(open_paths));
    CLOSE_TO_TRAY.store(close_to_tray);
    start_tray_thread(main_window);
}

} // namespace scrivlet::tray
