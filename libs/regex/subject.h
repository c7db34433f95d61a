#pragma once

#include <cstdint>
#include <string_view>

namespace scrivlet::regex {

// A stretch of the subject's bytes. It serves the positions
// [cover_begin, cover_end) and holds at least four bytes (or up to the
// subject's ends) on both sides of each of them, so the whole characters
// before and after such a position are always inside.
struct Window {
    const std::uint8_t* bytes = nullptr;
    std::uint64_t base = 0; // subject offset of bytes[0]
    std::uint64_t size = 0;
    std::uint64_t cover_begin = 0;
    std::uint64_t cover_end = 0;
};

// The text a matcher searches, handed out window by window.
class Subject {
public:
    virtual ~Subject() = default;
    virtual std::uint64_t length() const = 0;
    // Fills the window that serves position p; false stops the search.
    virtual bool window_at(std::uint64_t p, Window& window) = 0;
    // Asked at every position that is a multiple of 4,096; false stops.
    virtual bool keep_going() { return true; }
};

// A subject held in memory as one window.
class MemorySubject final : public Subject {
public:
    explicit MemorySubject(std::string_view text) : text_(text) {}

    std::uint64_t length() const override { return text_.size(); }
    bool window_at(std::uint64_t, Window& window) override
    {
        window = {reinterpret_cast<const std::uint8_t*>(text_.data()), 0, text_.size(), 0, text_.size() + 1};
        return true;
    }

private:
    std::string_view text_;
};

} // namespace scrivlet::regex
