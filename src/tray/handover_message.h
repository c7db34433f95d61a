#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace scrivlet::tray {

// The messages a later start sends to the running instance's host. Each is
// a header, the code (64 bits) and the byte length of the data (32 bits),
// both little-endian, followed by the data; a path batch is answered with a
// 64-bit little-endian reply, non-zero meaning accepted.

// The path batch: the four-character code "SVOP", first letter highest.
inline constexpr std::uint64_t open_paths_code = 0x53564F50;
// The show request: no data and no reply.
inline constexpr std::uint64_t show_main_code = 0x8003;

inline constexpr std::size_t header_size = 12;
inline constexpr std::size_t reply_size = 8;
// Far above any command line; a larger batch is refused unread.
inline constexpr std::size_t max_batch_bytes = 4 * 1024 * 1024;

struct MessageHeader {
    std::uint64_t code = 0;
    std::uint32_t length = 0;

    bool operator==(const MessageHeader&) const = default;
};

std::array<std::byte, header_size> encode_header(const MessageHeader& header);
MessageHeader decode_header(std::span<const std::byte, header_size> bytes);

std::array<std::byte, reply_size> encode_reply(std::uint64_t reply);
std::uint64_t decode_reply(std::span<const std::byte, reply_size> bytes);

// UTF-16LE code units: each path's text followed by one NUL unit, then one
// more NUL unit. Bytes of a path that are not UTF-8 become U+FFFD.
std::vector<std::byte> encode_path_batch(std::span<const std::filesystem::path> paths);

// The paths of a batch, in order, up to the first empty piece; a last piece
// without its NUL is left out, and so is an odd last byte. Unpaired
// surrogates become U+FFFD.
std::vector<std::filesystem::path> decode_path_batch(std::span<const std::byte> data);

} // namespace scrivlet::tray
