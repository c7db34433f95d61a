#pragma once

#include <cstddef>
#include <functional>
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

// The pixel width a text takes in the font a cell draws it in.
using CsvTextWidth = std::function<float(std::string_view)>;

// How wide header fields and data fields are drawn; either may be empty.
struct CsvMeasure {
    CsvTextWidth header;
    CsvTextWidth cell;
};

// Column widths allow 7.2 px per display unit of the widest sampled field,
// and at least that field's measured width, so a short field is never cut;
// both plus the cells' padding, kept within 60 to 320 px.
CsvTable build_csv_table(std::string_view text, const CsvMeasure& measure = {});

// Display width of a text in character cells: 2 for each code point at or
// above U+2E80 (CJK, kana, Hangul, full-width forms), 1 for any other.
std::size_t csv_display_width(std::string_view text);

} // namespace scrivlet
