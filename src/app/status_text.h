#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet {

class DocumentView;

// "0 B", "1.2 KB", "1024.0 KB", "1.00 GB": binary units, ties to even.
std::string format_file_size(std::uint64_t size);

// "Rust", "Makefile", ...; "纯文本" for every id without a name of its own.
std::string_view language_display_name(std::string_view language_id);

// The two texts of the status bar for the active document, or for none.
struct StatusTexts {
    std::string left;
    std::string right;
    // "索引构建中 38%" while a large file's line index is being built, or
    // "行排序中 12%" while a write-back rewrites it.
    std::string index_progress;
    // The tooltip of the "表格已截断" badge; empty while the badge is hidden.
    std::string csv_truncated_tip;
};
StatusTexts status_texts(const DocumentView* document);

} // namespace scrivlet
