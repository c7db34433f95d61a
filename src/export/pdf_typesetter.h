#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::exporting {

// An image the document refers to, by its address exactly as written.
struct PdfImage {
    std::string address;
    std::string bytes;
};

// What the export decides about a PDF; everything else is the typesetter's
// own: US Letter pages, 72 pt margins, line height 1.7, table cells padded
// 0.55 em by 0.85 em, body text in a CJK font named explicitly.
struct PdfSettings {
    std::string title;
    std::string language = "zh";
    bool page_numbers = true;
    // The font file for monospace text; the typesetter's own when unset.
    std::optional<std::string> mono_font;
    std::vector<PdfImage> images;
    // Asked to stop, the typesetting ends between pages with an error.
    std::stop_token stop;
};

// The error of a job asked to stop.
inline constexpr char stopped_text[] = "已取消";

// Whether the typesetter can use these font file bytes; the error is an
// "invalid input: " message.
tl::expected<void, std::string> check_font(std::string_view font_bytes);

// Typesets Markdown into PDF bytes. Images are matched by their address;
// unmatched ones (remote, data, unreadable) show as an empty frame, never as
// a file looked up elsewhere. Blocking; safe on a background thread once the
// application object exists.
tl::expected<std::string, std::string> render_markdown_pdf(std::string_view markdown_text, const PdfSettings& settings);

} // namespace scrivlet::exporting
