#include "src/tray/pending_paths_task.h"

#include <QObject>
#include <spdlog/spdlog.h>

#include "src/kit/executor.h"
#include "src/tray/tray_state.h"

namespace scrivlet::tray {
namespace {

// Lives as a child of the shell, so it ends with it.
class PendingPathsTask : public QObject {
public:
    PendingPathsTask(QObject& shell, PathBatchReceiver receiver, OpenPathsCallback open_paths)
        : QObject(&shell),
          receiver_(std::move(receiver)),
          open_paths_(std::move(open_paths))
    {
        // Runs on the host thread; the receiver drops it before this object goes.
        receiver_.set_wakeup([this] { kit::post_to_ui(this, [this] { drain(); }); });
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }

private:
    void drain()
    {
        // Opening may run a nested event loop (a confirmation); the outer
        // drain then takes the next batch, so batches never interleave.
        if (draining_)
            return;
        draining_ = true;
        while (auto batch = receiver_.try_receive()) {
            spdlog::info("paths handed over by another instance: {}", batch->size());
            for (const auto& path : *batch)
                spdlog::debug("handed-over path: {}", path.string());
            open_paths_(*batch);
        }
        draining_ = false;
    }

    PathBatchReceiver receiver_;
    OpenPathsCallback open_paths_;
    bool draining_ = false;
};

} // namespace

bool start_pending_paths_task(QObject& shell, OpenPathsCallback open_paths)
{
    PENDING_OPEN_CHANNEL.create();
    auto receiver = PENDING_OPEN_CHANNEL.take_receiver();
    if (!receiver)
        return false;
    new PendingPathsTask(shell, std::move(*receiver), std::move(open_paths));
    return true;
}

} // namespace scrivlet::tray
