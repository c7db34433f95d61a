#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace scrivlet::large_view {

// Carries work from background threads to an object on the UI thread. The
// owner detaches it before it dies; the mutex makes a post and the detach
// exclude each other, so a post never reaches a destroyed object, and work
// posted earlier is discarded by Qt with its receiver.
class UiRelay {
public:
    explicit UiRelay(QObject* target) : target_(target) {}

    static std::shared_ptr<UiRelay> create(QObject* target) { return std::make_shared<UiRelay>(target); }

    // Runs `work` on the target's thread at its next event-loop turn; does
    // nothing once detached.
    void post(std::function<void()> work);
    void detach();

private:
    std::mutex mutex_;
    QObject* target_;
};

} // namespace scrivlet::large_view
