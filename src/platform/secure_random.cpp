/*
 * Draws random bytes from the kernel and maps them to letters and digits. A failure other than an
 * interruption ends the process, so callers never receive a partly filled buffer.
 */
#include "src/platform/secure_random.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/random.h>

namespace scrivlet::platform {

void fill_secure_random(std::span<std::byte> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (got < 0 && errno != EINTR)
            std::abort(); // getrandom cannot fail on a supported kernel
    }
}

std::string random_alphanumeric(std::size_t length)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string result;
    result.reserve(length);
    std::byte buffer[64];
    while (result.size() < length) {
        fill_secure_random(buffer);
        for (std::byte b : buffer) {
            const auto value = static_cast<unsigned>(b);
            // Rejection sampling keeps every character equally likely.
            if (value >= 248)
                continue;
            // 248 is 4 times 62, so each character has exactly four byte values: 14, 76, 138 and
            // 200 all give 'O'. Keeping 248 to 255 would favour the first eight characters.
            result.push_back(alphabet[value % alphabet.size()]);
            if (result.size() == length)
                break;
        }
    }
    return result;
}

} // namespace scrivlet::platform
