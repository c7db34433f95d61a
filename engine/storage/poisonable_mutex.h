#pragma once

#include <exception>
#include <mutex>
#include <optional>

namespace scrivlet::engine {

// A mutex that stays poisoned once a holder left it by an exception: the data
// it guards may be half updated, so every later holder is refused.
class PoisonableMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonableMutex& mutex)
            : mutex_(&mutex),
              lock_(mutex.mutex_),
              exceptions_(std::uncaught_exceptions())
        {
        }
        Guard(Guard&&) noexcept = default;
        Guard& operator=(Guard&&) noexcept = default;
        ~Guard()
        {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
                mutex_->poisoned_ = true;
        }

    private:
        PoisonableMutex* mutex_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // The guard, or nothing when the mutex is poisoned (then it is released at once).
    std::optional<Guard> lock()
    {
        Guard guard(*this);
        if (poisoned_)
            return std::nullopt;
        return guard;
    }

    void poison_for_testing()
    {
        std::lock_guard lock(mutex_);
        poisoned_ = true;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
};

} // namespace scrivlet::engine
