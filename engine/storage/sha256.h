/*
 * Declares an incremental SHA-256 hasher that keeps its OpenSSL state behind a pointer, so
 * including code needs no OpenSSL headers.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace scrivlet::engine {

using Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    void update(const Digest& digest) { update(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)); }
    // Call this once and last: the context is not initialised again for further updates.
    Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

Digest sha256(std::string_view bytes);

// 64 lowercase hexadecimal digits.
std::string to_hex(const Digest& digest);

} // namespace scrivlet::engine
