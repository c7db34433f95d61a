/*
 * Posting and detaching take the same lock, so once detach() has returned, later posts find a null
 * target and drop their work.
 */
#include "src/document/large_view/ui_relay.h"

#include "src/kit/executor.h"

namespace scrivlet::large_view {

void UiRelay::post(std::function<void()> work)
{
    const std::lock_guard lock(mutex_);
    if (target_)
        kit::post_to_ui(target_, std::move(work));
}

void UiRelay::detach()
{
    const std::lock_guard lock(mutex_);
    target_ = nullptr;
}

} // namespace scrivlet::large_view
