// Prints one "name: value unit" line per figure; --quick uses smaller inputs.

#include "src/document/table/csv_table.h"
#include "src/text/find/find_pattern.h"
#include "src/text/format/format_text.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// What the work creates and drops inside its own call is freed before the clock is read again, so
// that cost is part of the figure.
double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Adds whole lines until the size is reached, so the text may run over bytes by less than one
// line.
std::string prose(std::size_t bytes)
{
    static const std::string line = "The quick brown fox jumps over the lazy dog; 敏捷的棕色狐狸跳过了懒狗。\n";
    std::string text;
    while (text.size() < bytes)
        text += line;
    return text;
}

// The header comes on top of the row count. The last field holds a comma inside quotes, so a
// reader has to honour quoting to find four columns.
std::string csv_rows(std::size_t rows)
{
    std::string text = "id,name,city,comment\n";
    for (std::size_t i = 0; i < rows; ++i)
        text += std::to_string(i) + ",name " + std::to_string(i) + ",北京,\"quoted, with comma\"\n";
    return text;
}

std::string json_array(std::size_t items)
{
    std::string text = "[";
    // The comma goes before every item but the first, so none trails at the end, and zero items
    // give "[]".
    for (std::size_t i = 0; i < items; ++i)
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"tags\":[\"a\",\"b\"],\"ok\":true}";
    return text + "]";
}

} // namespace

int main(int argc, char** argv)
{
    using namespace scrivlet;
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::size_t text_bytes = quick ? 2 * 1024 * 1024 : 10 * 1024 * 1024;

    const std::string text = prose(text_bytes);
    const auto literal = find::FindPattern::build("lazy", {});
    std::size_t found = 0;
    const double literal_ms = milliseconds([&] { found = find::find_all(*literal, text)->matches.size(); });
    // The size is part of the name, 2 or 10, so figures from quick and full runs are not mixed up.
    std::printf("find_literal_%zu_mib: %.1f ms (%zu matches listed)\n", text_bytes >> 20, literal_ms, found);

    // Matches whole words that end in s; in the English half of each line that is "jumps".
    const auto regex = find::FindPattern::build("\\b\\w+s\\b", {.use_regex = true});
    const double regex_ms = milliseconds([&] { found = find::find_all(*regex, text)->matches.size(); });
    std::printf("find_regex_%zu_mib: %.1f ms (%zu matches listed)\n", text_bytes >> 20, regex_ms, found);

    // The result is dropped and text is const, so this measures the building of the replaced text
    // alone.
    const double replace_ms = milliseconds([&] { (void)literal->replace_all(text, "busy", false); });
    std::printf("replace_all_literal_%zu_mib: %.1f ms\n", text_bytes >> 20, replace_ms);

    // Built outside the timed part and used again for the CSV formatting below, so both figures
    // are about the same input.
    const std::string table_text = csv_rows(quick ? 20000 : 100000);
    const double table_ms = milliseconds([&] { (void)build_csv_table(table_text); });
    std::printf("csv_table_%zu_rows: %.1f ms\n", quick ? 20000UL : 100000UL, table_ms);

    const std::string json = json_array(quick ? 10000 : 50000);
    const double json_ms = milliseconds([&] { (void)format::format_text("json", json); });
    // The name carries the size in whole KiB, so it changes when json_array writes different
    // items.
    std::printf("format_json_%zu_kib: %.1f ms\n", json.size() >> 10, json_ms);

    const double csv_ms = milliseconds([&] { (void)format::format_text("csv", table_text); });
    std::printf("format_csv_%zu_kib: %.1f ms\n", table_text.size() >> 10, csv_ms);
    return 0;
}
