/*
 * Runs one export from a copied request to the finished bytes of an HTML page or a PDF, and
 * proposes the file name. For a PDF, the images and a monospace font are loaded first and passed
 * to the typesetter in its settings; HTML goes straight to the page builder. The stop token
 * travels along both ways.
 */
#include "src/export/export_job.h"

#include "src/export/embedded_files.h"
#include "src/export/markdown_html.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/util/utf8.h"

#include <cmark-gfm.h>

#include <fstream>
#include <iterator>

namespace scrivlet::exporting {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<std::string> usable_mono_font()
{
    for (const auto& candidate : mono_font_candidates) {
        std::error_code error;
        // With an error code the check does not throw, so a path that is absent or cannot be
        // examined is passed over.
        if (!std::filesystem::is_regular_file(candidate, error))
            continue;
        auto bytes = read_whole_file(candidate);
        // A file that reads but fails check_font() does not end the search; the next candidate is
        // tried. Without any usable one the PDF settings carry no monospace font.
        if (bytes && check_font(*bytes))
            return bytes;
    }
    return std::nullopt;
}

std::string without_nul(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The replacement character takes more bytes than the NUL it stands for, so the result can
        // outgrow the reserved size.
        if (c == '\0')
            utf8::append(out, utf8::replacement_character);
        else
            out += c;
    }
    return out;
}

tl::expected<std::string, std::string> export_pdf(const ExportRequest& request, std::stop_token stop)
{
    PdfSettings settings;
    settings.stop = std::move(stop);
    settings.title = request.title;
    settings.language = "zh";
    settings.page_numbers = true;
    settings.images = collect_export_images(request.markdown_text, request.folder);
    settings.mono_font = usable_mono_font();
    return render_markdown_pdf(without_nul(request.markdown_text), settings);
}

} // namespace

const std::vector<std::filesystem::path> mono_font_candidates{
    "C:\\Windows\\Fonts\\consola.ttf",
    "/System/Library/Fonts/SFNSMono.ttf",
    "/Library/Fonts/Courier New.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
};

ExportFormatInfo export_format_info(ExportFormat format)
{
    if (format == ExportFormat::Pdf)
        return {"导出为 PDF", "PDF", "pdf"};
    return {"导出为 HTML", "HTML", "html"};
}

std::string default_export_file_name(std::string_view display_name, ExportFormat format)
{
    const std::filesystem::path name = std::filesystem::path(std::string(display_name)).filename();
    std::string stem = utf8::to_valid(name.string());
    // filename() drops folders but returns ".." as a name, which would otherwise lose only its
    // last full stop below.
    if (stem == "..")
        stem.clear();
    // "notes.tar.gz" becomes "notes.tar", and ".profile" stays whole because its full stop is at
    // position 0.
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
    if (stem.empty())
        stem = "导出";
    return stem + "." + std::string(export_format_info(format).extension);
}

std::vector<PdfImage> collect_export_images(
    std::string_view markdown_text, const std::optional<std::filesystem::path>& folder)
{
    std::vector<PdfImage> images;
    if (!folder)
        return images;
    const markdown::DocumentNode document = markdown::parse_markdown(markdown_to_parse(markdown_text));
    cmark_iter* iter = cmark_iter_new(document.get());
    for (auto event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        // The iterator visits an image node on entering and on leaving; taking only the first
        // keeps each image from being read twice.
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_IMAGE)
            continue;
        const char* url = cmark_node_get_url(node);
        std::string address = url ? url : "";
        // The address is stored as the document writes it, not as the resolved path, because the
        // typesetter matches images by it. An image used twice is listed twice.
        if (auto image = read_local_image(address, folder))
            images.push_back({std::move(address), std::move(image->bytes)});
    }
    cmark_iter_free(iter);
    return images;
}

tl::expected<std::string, std::string> run_export_job(const ExportRequest& request, std::stop_token stop)
{
    if (request.export_format == ExportFormat::Pdf)
        return export_pdf(request, stop);
    std::string page = markdown_to_html(request.markdown_text, request.folder, request.title, request.dark, stop);
    // The page comes back as a plain string with no room for an error, so the token is asked
    // afterwards and a stop discards the page, even a complete one.
    if (stop.stop_requested())
        return tl::unexpected(std::string(stopped_text));
    return page;
}

} // namespace scrivlet::exporting
