#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace scrivlet::kit {

// Unsubscribes when dropped, so a subscriber that goes away is never called.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset()
    {
        if (cancel_)
            std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

// Typed events from an entity to its subscribers, delivered synchronously on
// the emitting (UI) thread in subscription order.
template <typename Event>
class EventSource {
public:
    using Handler = std::function<void(const Event&)>;

    [[nodiscard]] Subscription subscribe(Handler handler)
    {
        const int id = next_id_++;
        handlers_->emplace(id, std::move(handler));
        std::weak_ptr<Handlers> weak = handlers_;
        return Subscription([weak, id] {
            if (auto handlers = weak.lock())
                handlers->erase(id);
        });
    }

    void send(const Event& event) const
    {
        // A handler may unsubscribe itself or others: walk a snapshot of ids.
        std::vector<int> ids;
        for (const auto& [id, handler] : *handlers_)
            ids.push_back(id);
        for (int id : ids) {
            const auto it = handlers_->find(id);
            if (it != handlers_->end())
                it->second(event);
        }
    }

private:
    using Handlers = std::map<int, Handler>;
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    int next_id_ = 0;
};

} // namespace scrivlet::kit
