#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

inline constexpr std::size_t csv_row_limit = 100000;
inline constexpr std::size_t csv_column_limit = 256;
inline constexpr std::size_t csv_width_sample_rows = 200;

// The parsed table of a CSV document, rebuilt whole from its text.
struct CsvTable {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    // One display width per column (px); its length is the column count.
    std::vector<float> column_widths;
    // Reading stopped early: more records followed, or one was unreadable.
    bool truncated = false;
};

CsvTable build_csv_table(std::string_view text);

// Display width of a text in character cells: 2 for each code point at or
// above U+2E80 (CJK, kana, Hangul, full-width forms), 1 for any other.
std::size_t csv_display_width(std::string_view text);

} // namespace scrivlet
