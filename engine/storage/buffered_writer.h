#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "engine/errors.h"

namespace scrivlet::engine {

// Buffers small writes to a descriptor's current position; writes at least
// as large as the buffer go straight through.
class BufferedWriter {
public:
    static constexpr std::size_t default_capacity = 8192;

    explicit BufferedWriter(int fd, std::size_t capacity = default_capacity);

    tl::expected<void, EngineError> write(std::string_view bytes);
    tl::expected<void, EngineError> flush();
    std::uint64_t written() const { return written_; }

private:
    int fd_;
    std::size_t capacity_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

} // namespace scrivlet::engine
