// The experiment mode: a file opened as an engine-backed document in the
// large editor, with its recovery point opened in the background.
#include "src/app/app_shell.h"

#include "engine/recovery/recovery_point.h"
#include "src/app/keymap/actions.h"
#include "src/document/engine_editor_document.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/factory/document_factory.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/util/profile_dirs.h"

namespace scrivlet {

void AppShell::open_engine_editor(std::filesystem::path path, bool save)
{
    auto document = make_engine_editor_document(document_source(), path);
    QPointer<EngineEditorDocument> view = document.get();
    push_tab(std::move(document), save);

    using OpenResult = tl::expected<engine::OpenedRecoveryPoint, engine::RecoveryOpenError>;
    const std::filesystem::path folder = config_dir() / "engine-recovery";
    kit::spawn_in_background(
        this,
        [path = std::move(path), folder](
            const std::stop_token&) { return std::make_shared<OpenResult>(engine::RecoveryPoint::open(path, folder)); },
        [this, view](const std::shared_ptr<OpenResult>& result) {
            // A tab closed while opening drops the result and its recovery lock.
            if (!view)
                return;
            if (!*result) {
                const QString message = QString::fromStdString(error_texts::text(result->error()));
                view->fail_engine_open(message);
                notify_window(kit::NotificationKind::Error, message);
                focus_request_ = FocusRequest{true, nullptr};
                notify();
                return;
            }
            const bool active = active_document() == view.data();
            view->install_large_editor(std::move(**result));
            notify();
            if (!active)
                return;
            // After the document area has taken the editor in at its render.
            kit::post_to_ui(this, [this, view] {
                if (!view)
                    return;
                focus_request_ = FocusRequest{false, view.data()};
                notify();
            });
        });
}

} // namespace scrivlet
