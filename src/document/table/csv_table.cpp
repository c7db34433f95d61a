#include "src/document/table/csv_table.h"

#include "src/text/csv/csv_reader.h"
#include "src/util/utf8.h"

#include <algorithm>

namespace scrivlet {
namespace {

constexpr float character_width = 7.2f;
constexpr float cell_allowance = 24.0f;
constexpr float min_column_width = 60.0f;
constexpr float max_column_width = 320.0f;

} // namespace

std::size_t csv_display_width(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();)
        width += utf8::decode_next(text, i) >= 0x2E80 ? 2 : 1;
    return width;
}

CsvTable build_csv_table(std::string_view text)
{
    CsvTable table;
    csv::CsvReader reader(text);
    if (auto header = reader.next(); header && *header)
        table.headers = std::move(**header);

    while (true) {
        auto record = reader.next();
        if (!record) {
            table.truncated = true;
            break;
        }
        if (!*record)
            break;
        if (table.rows.size() == csv_row_limit) {
            table.truncated = true;
            break;
        }
        table.rows.push_back(std::move(**record));
    }

    const std::size_t first_row = table.rows.empty() ? 0 : table.rows.front().size();
    const std::size_t columns = std::min(std::max(table.headers.size(), first_row), csv_column_limit);
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t j = 0; j < columns && j < table.headers.size(); ++j)
        widths[j] = csv_display_width(table.headers[j]);
    const std::size_t sampled = std::min(table.rows.size(), csv_width_sample_rows);
    for (std::size_t r = 0; r < sampled; ++r) {
        const auto& row = table.rows[r];
        for (std::size_t k = 0; k < row.size() && k < columns; ++k)
            widths[k] = std::max(widths[k], csv_display_width(row[k]));
    }
    table.column_widths.reserve(columns);
    for (const std::size_t width : widths)
        table.column_widths.push_back(
            std::clamp(static_cast<float>(width) * character_width + cell_allowance, min_column_width, max_column_width));
    return table;
}

} // namespace scrivlet
