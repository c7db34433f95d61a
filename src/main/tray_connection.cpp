#include "src/main/tray_connection.h"

#include "src/app/main_window.h"
#include "src/tray/close_hook.h"
#include "src/tray/tray.h"
#include "src/tray/tray_state.h"

namespace scrivlet {

void connect_main_window_to_tray(MainWindow& window)
{
    AppShell& shell = window.shell();
    // The task is a child of the shell, so the shell outlives every call.
    tray::connect_shell_to_tray(window, shell, shell.settings().close_to_tray,
        [&shell](const tray::PathBatch& batch) { shell.open_handed_over_paths(batch); });
    window.set_close_hook([&window] { return tray::on_main_window_should_close(&window); });
}

} // namespace scrivlet
