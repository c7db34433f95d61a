/*
 * Small text builders for exported pages: HTML escaping, base64 data URIs, image MIME types by
 * file extension, and CSS hex colours from HSL values. The functions keep no state and do not
 * depend on one another, apart from the colour code's use of channel_byte().
 */
#include "src/export/export_text.h"

#include "src/util/path_helpers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

namespace scrivlet::exporting {
namespace {

int channel_byte(double value)
{
    // clamp() lets NaN through, and converting NaN to int is undefined, so it is caught first.
    if (std::isnan(value))
        return 0;
    const double scaled = std::clamp(value, 0.0, 1.0) * 255.0;
    return std::clamp(static_cast<int>(std::round(scaled)), 0, 255);
}

} // namespace

std::string escape_html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the input means the '&' of an entity just written is not escaped again.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string data_uri(std::string_view bytes, std::string_view mime)
{
    std::string out = "data:";
    out += mime;
    out += ";base64,";
    // A multiple of three, so that base64 padding can appear only after the last block. 4000 bytes
    // go as 3072 and 928, giving 4096 and 1240 characters.
    constexpr std::size_t block = 3 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::size_t length = std::min(block, bytes.size() - at);
        const std::size_t written = out.size();
        // The extra byte is for the terminating NUL that EVP_EncodeBlock writes; the resize after
        // the call cuts it off.
        out.resize(written + 4 * ((length + 2) / 3) + 1);
        const int encoded = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
            reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(length));
        out.resize(written + static_cast<std::size_t>(encoded));
    }
    return out;
}

std::string image_mime_type(const std::filesystem::path& path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> types{{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},
    }};
    if (const auto extension = path_extension(path)) {
        for (const auto& [name, mime] : types) {
            if (*extension == name)
                return std::string(mime);
        }
    }
    return "application/octet-stream";
}

std::string css_hex_color(const Hsla& color)
{
    const double h = color.h;
    const double s = color.s;
    const double l = color.l;
    // Hue is a fraction of a full turn. For h 0.5, s 1, l 0.25: c and x are 0.5, m is 0 and the
    // sector is 3, so red is 0 and the others 127.5, rounded to 128: "#008080".
    const double c = (1.0 - std::abs(2.0 * l - 1.0)) * s;
    const double x = c * (1.0 - std::abs(std::fmod(6.0 * h, 2.0) - 1.0));
    const double m = l - c / 2.0;
    const double sector_value = std::floor(6.0 * h);
    // Clamped before the cast, since a double outside int's range has no defined conversion.
    // Sector 6 is a hue of exactly 1, the same red as 0; sector 5 and hues outside the turn keep
    // the initial r, g and b.
    const int sector = std::isnan(sector_value) ? 0 : static_cast<int>(std::clamp(sector_value, -1.0, 7.0));
    double r = c;
    double g = 0;
    double b = x;
    switch (sector) {
    case 0:
    case 6:
        r = c;
        g = x;
        b = 0;
        break;
    case 1:
        r = x;
        g = c;
        b = 0;
        break;
    case 2:
        r = 0;
        g = c;
        b = x;
        break;
    case 3:
        r = 0;
        g = x;
        b = c;
        break;
    case 4:
        r = x;
        g = 0;
        b = c;
        break;
    default: break;
    }
    return fmt::format("#{:02x}{:02x}{:02x}", channel_byte(r + m), channel_byte(g + m), channel_byte(b + m));
}

} // namespace scrivlet::exporting
