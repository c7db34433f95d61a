#include "src/document/large_view/ui_relay.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

namespace scrivlet::large_view {

void UiRelay::post(std::function<void()> work)
{
    const std::lock_guard lock(mutex_);
    if (target_)
        QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
}

void UiRelay::detach()
{
    const std::lock_guard lock(mutex_);
    target_ = nullptr;
}

void run_on_pool(std::function<void()> job)
{
    QThreadPool::globalInstance()->start(QRunnable::create(std::move(job)));
}

} // namespace scrivlet::large_view
