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

// The texts of the status bar for a document; each kind fills them.
struct StatusTexts {
    std::string left;
    std::string right;
    // "索引构建中 38%" while a large file's line index is being built, or
    // "行排序中 12%" while a write-back rewrites it, or "副本保存中 40%"
    // while a copy of it is saved.
    std::string index_progress;
    // The tooltip of the "表格已截断" badge; empty while the badge is hidden.
    std::string csv_truncated_tip;
};

// "索引构建中 38%": whole percent, halves to even.
std::string progress_text(std::string_view what, float progress);

// "已保存" or "未保存".
std::string saved_text(const DocumentView& document);

} // namespace scrivlet
