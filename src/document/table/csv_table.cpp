/*
 * Reads CSV text into a header and rows, then works out one width per column from the header and
 * the first rows. Each width is the larger of a cheap estimate by character count and, where a
 * measure is supplied, the real width in the cell's font.
 */
#include "src/document/table/csv_table.h"

#include "src/text/csv/csv_reader.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <cmath>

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
    // decode_next() moves i past the code point it reads, which is why the loop has no step of its
    // own.
    for (std::size_t i = 0; i < text.size();)
        width += utf8::decode_next(text, i) >= 0x2E80 ? 2 : 1;
    return width;
}

CsvTable build_csv_table(std::string_view text, const CsvMeasure& measure)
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
        // Checked after a further record was read, so a text with exactly the limit's number of
        // rows does not count as truncated.
        if (table.rows.size() == csv_row_limit) {
            table.truncated = true;
            break;
        }
        table.rows.push_back(std::move(**record));
    }

    const std::size_t first_row = table.rows.empty() ? 0 : table.rows.front().size();
    // Later rows do not add columns: with 2 headers, a first row of 3 fields and a tenth of 5, the
    // table has 3.
    const std::size_t columns = std::min(std::max(table.headers.size(), first_row), csv_column_limit);
    std::vector<float> estimated(columns, 0.0f);
    std::vector<float> measured(columns, 0.0f);
    const auto widen = [&](std::size_t column, const std::string& field, const CsvTextWidth& width_of) {
        const float estimate = static_cast<float>(csv_display_width(field)) * character_width + cell_allowance;
        estimated[column] = std::max(estimated[column], estimate);
        // A field the estimate already puts at the widest column is cut
        // there whatever its font; measuring it would cost for nothing.
        if (width_of && estimate < max_column_width)
            measured[column] = std::max(measured[column], std::ceil(width_of(field)) + cell_allowance);
    };
    for (std::size_t j = 0; j < columns && j < table.headers.size(); ++j)
        widen(j, table.headers[j], measure.header);
    // Wider fields after the sampled rows do not widen their column, which bounds the measuring
    // for a long table.
    const std::size_t sampled = std::min(table.rows.size(), csv_width_sample_rows);
    for (std::size_t r = 0; r < sampled; ++r) {
        const auto& row = table.rows[r];
        for (std::size_t k = 0; k < row.size() && k < columns; ++k)
            widen(k, row[k], measure.cell);
    }
    table.column_widths.reserve(columns);
    // "abc" is estimated at 3 * 7.2 + 24 = 45.6 px, so a column with nothing wider is raised to
    // 60.
    for (std::size_t j = 0; j < columns; ++j)
        table.column_widths.push_back(
            std::clamp(std::max(estimated[j], measured[j]), min_column_width, max_column_width));
    return table;
}

} // namespace scrivlet
