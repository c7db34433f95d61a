#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace scrivlet::platform {

// Fills `out` from the kernel's random source.
void fill_secure_random(std::span<std::byte> out);

// `length` characters drawn uniformly from [A-Za-z0-9].
std::string random_alphanumeric(std::size_t length);

} // namespace scrivlet::platform
