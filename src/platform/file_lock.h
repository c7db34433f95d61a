#pragma once

#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::platform {

// Takes an exclusive lock on the whole file without waiting. Another holder
// gives std::errc::operation_would_block. The lock goes with the open file
// description: closing the descriptor releases it.
tl::expected<void, std::error_code> try_lock_exclusive(int fd);

} // namespace scrivlet::platform
