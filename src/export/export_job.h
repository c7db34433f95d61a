#pragma once

#include "src/export/pdf_typesetter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::exporting {

enum class ExportFormat { Html = 0, Pdf = 1 };

// The save dialog's title, its one filter's name, and the extension.
struct ExportFormatInfo {
    std::string_view dialog_title;
    std::string_view filter_name;
    std::string_view extension;
};
ExportFormatInfo export_format_info(ExportFormat format);

// A copy of what the export needs, taken when the command starts.
struct ExportRequest {
    std::string markdown_text;
    std::string title;
    std::optional<std::filesystem::path> folder;
    bool dark = false;
    ExportFormat export_format = ExportFormat::Html;
};

// The proposed target name: the display name without its last extension
// (a name whose only full stop leads keeps it), or "导出" without a stem,
// then "." and the format's extension.
std::string default_export_file_name(std::string_view display_name, ExportFormat format);

// Every local image of the document in document order, with its bytes, as
// the PDF typesetter matches them by address; remote, data and unreadable
// images are left out, and nothing without a folder.
std::vector<PdfImage> collect_export_images(
    std::string_view markdown_text, const std::optional<std::filesystem::path>& folder);

// The monospace fonts tried in this order for PDF code.
extern const std::vector<std::filesystem::path> mono_font_candidates;

// The exported file's bytes, or the error text. Blocking: background only;
// asked to stop, it ends early with the error `stopped_text`.
tl::expected<std::string, std::string> run_export_job(const ExportRequest& request, std::stop_token stop = {});

} // namespace scrivlet::exporting
