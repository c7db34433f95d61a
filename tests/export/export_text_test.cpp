/*
 * Pins down the small text helpers behind an exported page: HTML escaping, base64 data URIs, MIME
 * types looked up from a path, and colours converted from HSL to hex. Each test calls one pure
 * function on literal input and compares the complete result or its length. Nothing is shared
 * between the tests, so they can run in any order.
 */
#include "src/export/export_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scrivlet::exporting {
namespace {

TEST(EscapeHtml, EscapesTheFiveCharactersAndNothingElse)
{
    // The input's own &amp; comes out as &amp;amp;, so escaping is not idempotent and text must
    // pass through it exactly once.
    EXPECT_EQ(escape_html("a&b<c>\"d'e é &amp;"), "a&amp;b&lt;c&gt;&quot;d&#39;e é &amp;amp;");
}

TEST(DataUri, UsesPaddedStandardBase64)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, encoded] : cases)
        EXPECT_EQ(data_uri(bytes, "image/png"), "data:image/png;base64," + std::string(encoded)) << bytes;
}

TEST(DataUri, LongInputHasNoLineBreaks)
{
    const std::string bytes(10000, 'x');
    const std::string uri = data_uri(bytes, "a/b");
    EXPECT_EQ(uri.find('\n'), std::string::npos);
    // Base64 writes four characters for every started group of three bytes: (10000 + 2) / 3 is
    // 3334 in integer division, giving 13336 characters after the prefix.
    EXPECT_EQ(uri.size(), std::string("data:a/b;base64,").size() + (bytes.size() + 2) / 3 * 4);
}

TEST(ImageMimeType, FollowsTheExtensionTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "image/png"},
        {"a.PNG", "image/png"},
        {"a.jpg", "image/jpeg"},
        {"a.Jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.svg", "image/svg+xml"},
        {"a.bmp", "image/bmp"},
        {"a.ico", "image/x-icon"},
        {"noext", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"a.tiff", "application/octet-stream"},
        {"dir/a.b.png", "image/png"},
    };
    for (const auto& [path, mime] : cases)
        EXPECT_EQ(image_mime_type(path), mime) << path;
}

TEST(CssHexColor, ConvertsHslBySector)
{
    // Alpha does not reach the result: the green row has alpha 0.2 and still gives #00ff00.
    const std::pair<Hsla, const char*> cases[] = {
        {{0.0F, 1.0F, 0.5F, 1.0F}, "#ff0000"}, {{1.0F / 6.0F, 1.0F, 0.5F, 1.0F}, "#ffff00"},
        {{1.0F / 3.0F, 1.0F, 0.5F, 0.2F}, "#00ff00"}, {{0.5F, 1.0F, 0.5F, 1.0F}, "#00ffff"},
        {{2.0F / 3.0F, 1.0F, 0.5F, 1.0F}, "#0000ff"}, {{5.0F / 6.0F, 1.0F, 0.5F, 1.0F}, "#ff00ff"},
        {{0.0F, 0.0F, 1.0F, 1.0F}, "#ffffff"}, {{0.0F, 0.0F, 0.0F, 1.0F}, "#000000"},
        {{0.0F, 0.0F, 0.5F, 1.0F}, "#808080"}, // 127.5 rounds away from zero
        {{0.25F, 0.5F, 2.0F, 1.0F}, "#ffffff"}, // channels clamp to 0..1
        {{std::nanf(""), 0.0F, 0.25F, 1.0F}, "#400040"}, // x is not a number: that channel is 0
    };
    for (const auto& [color, hex] : cases)
        EXPECT_EQ(css_hex_color(color), hex) << color.h << " " << color.s << " " << color.l;
}

} // namespace
} // namespace scrivlet::exporting
