#include "src/document/large_view/ui_relay.h"

#include <QMetaObject>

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

} // namespace scrivlet::large_view
