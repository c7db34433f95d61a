/*
 * Derives the key a diagram is cached under, the file name of its PNG, and the scale that suits a
 * screen.
 */
#include "src/preview/mermaid/mermaid_cache_key.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace scrivlet::preview {

MermaidCacheKey mermaid_cache_key(std::string_view source, bool dark, int scale)
{
    while (!source.empty() && (source.back() == '\r' || source.back() == '\n'))
        source.remove_suffix(1);
    // Clamped before narrowing to eight bits, so 300 becomes 3 and does not wrap to 44.
    return MermaidCacheKey{
        std::string(source), dark, static_cast<std::uint8_t>(std::clamp(scale, 1, max_mermaid_scale))};
}

int mermaid_scale_for(double device_pixel_ratio)
{
    // Written as a negation so that NaN gives 1 as well.
    if (!(device_pixel_ratio > 1))
        return 1;
    // The small subtraction absorbs rounding noise: 2.0000001 stays 2, while 1.25 becomes 2. The
    // limit is applied before the cast, so a huge ratio cannot overflow the int.
    return static_cast<int>(std::min<double>(std::ceil(device_pixel_ratio - 1e-6), max_mermaid_scale));
}

std::string mermaid_png_file_name(const MermaidCacheKey& key)
{
    const unsigned char theme_byte = key.dark ? 1 : 0;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(context.get(), key.source.data(), key.source.size());
    // The order of source and theme byte fixes the names on disk; changing it would leave existing
    // pictures unfound.
    EVP_DigestUpdate(context.get(), &theme_byte, 1);
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);

    static constexpr char hex[] = "0123456789abcdef";
    std::string name;
    name.reserve(length * 2 + 4);
    for (unsigned int i = 0; i < length; ++i) {
        name.push_back(hex[digest[i] >> 4]);
        name.push_back(hex[digest[i] & 0x0F]);
    }
    if (key.scale > 1)
        name += "@" + std::to_string(key.scale) + "x";
    return name + ".png";
}

} // namespace scrivlet::preview
