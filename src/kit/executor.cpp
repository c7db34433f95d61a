#include "src/kit/executor.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

namespace scrivlet::kit {

Task::Task(CancelToken token, QTimer* timer) : token_(std::move(token)), timer_(timer) {}

Task::Task(Task&& other) noexcept
    : token_(std::exchange(other.token_, std::nullopt)), timer_(std::move(other.timer_))
{
    other.timer_.clear();
}

Task& Task::operator=(Task&& other) noexcept
{
    if (this != &other) {
        cancel();
        token_ = std::exchange(other.token_, std::nullopt);
        timer_ = std::move(other.timer_);
        other.timer_.clear();
    }
    return *this;
}

void Task::cancel()
{
    if (token_)
        token_->cancel();
    if (timer_)
        timer_->deleteLater();
    timer_.clear();
}

void post_to_ui(QObject* context, std::function<void()> work)
{
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

Task run_after(QObject* context, int delay_ms, std::function<void()> work)
{
    CancelToken token;
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, token, work = std::move(work)] {
        timer->deleteLater();
        if (!token.is_cancelled())
            work();
    });
    timer->start(delay_ms);
    return Task(token, timer);
}

namespace detail {

void start_on_pool(std::function<void()> job)
{
    QThreadPool::globalInstance()->start(QRunnable::create(std::move(job)));
}

} // namespace detail
} // namespace scrivlet::kit
