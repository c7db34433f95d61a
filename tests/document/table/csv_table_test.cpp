/*
 * Follows CSV text from the reader and writer up to the finished table. The reader yields records
 * one at a time, and the table takes the first as headers, the rest as rows, and derives a width
 * for each column it lays out. The tests pin down the limits on the way: columns, rows, sampled
 * rows and pixel widths. They also fix what happens when the input stops being valid UTF-8, which
 * ends reading but keeps the rows already read.
 */
#include "src/document/table/csv_table.h"
#include "src/text/csv/csv_reader.h"
#include "src/text/csv/csv_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace scrivlet {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(CsvReader, QuotesLineBreaksAndStrayQuotes)
{
    struct Case {
        std::string text;
        Rows records;
    };
    // Blank lines give no record, but a line with just a comma gives two empty fields. A quote
    // inside an unquoted field is kept as text, text after a closing quote is joined to the field,
    // and an unclosed quote runs to the end of input.
    const std::vector<Case> cases = {
        {"", {}},
        {"\n\n", {}},
        {"a,b\n\nc\n", {{"a", "b"}, {"c"}}},
        {"\"x, \"\"y\"\"\nz\",2", {{"x, \"y\"\nz", "2"}}},
        {"a\"b\",c", {{"a\"b\"", "c"}}},
        {"\"ab\"cd,e", {{"abcd", "e"}}},
        {",\r\n x ,", {{"", ""}, {" x ", ""}}},
        {"\"open", {{"open"}}},
    };
    for (const auto& c : cases) {
        csv::CsvReader reader(c.text);
        Rows records;
        // The result has two layers: the outer one is empty on an error, the inner one at the end
        // of the input, so a record takes two dereferences.
        while (auto record = reader.next()) {
            if (!*record)
                break;
            records.push_back(**record);
        }
        EXPECT_EQ(records, c.records) << c.text;
    }
    csv::CsvReader invalid("a,\xff\n");
    EXPECT_FALSE(invalid.next().has_value());
}

TEST(CsvWriter, QuotesOnlyWhenNeededAndChecksFieldCounts)
{
    csv::CsvWriter writer;
    // A leading space needs no quotes; a comma, a quote or a line break does. This first record
    // also fixes the field count for later ones.
    EXPECT_TRUE(writer.write({"a", " b", "c,d", "e\"f", "g\nh"}));
    EXPECT_EQ(writer.output(), "a, b,\"c,d\",\"e\"\"f\",\"g\nh\"\n");
    const auto mismatch = writer.write({"1", "2"});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), "CSV error: found record with 2 fields, but the previous record has 5 fields");

    csv::CsvWriter empty;
    EXPECT_TRUE(empty.write({}));
    // A bare line break would be skipped as blank on reading, so a record without fields is
    // written as one quoted empty field.
    EXPECT_EQ(empty.output(), "\"\"\n");
}

TEST(CsvTable, HeadersRowsAndColumnCount)
{
    const CsvTable empty = build_csv_table("");
    EXPECT_TRUE(empty.headers.empty());
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.column_widths.empty());
    EXPECT_FALSE(empty.truncated);

    const CsvTable single = build_csv_table("a,b,c");
    EXPECT_EQ(single.headers, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(single.rows.empty());
    EXPECT_EQ(single.column_widths.size(), 3u);

    const CsvTable ragged = build_csv_table("h\n1,2\n1,2,3,4\n");
    EXPECT_EQ(ragged.column_widths.size(), 2u) << "the first row widens, later rows do not";
    EXPECT_EQ(ragged.rows[1].size(), 4u);

    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += (i ? "," : "") + std::to_string(i);
    const CsvTable many = build_csv_table(wide);
    EXPECT_EQ(many.headers.size(), 300u);
    // Only the widths stop at 256 columns; the headers are all kept.
    EXPECT_EQ(many.column_widths.size(), 256u);
}

TEST(CsvTable, ColumnWidthsFromDisplayWidth)
{
    const CsvTable table = build_csv_table("id,name,cjk,long,empty\n"
                                           "1,abcdefghij,中文,"
        + std::string(41, 'x')
        + ",\n"
          "2,,"
          ","
        + std::string(60, 'y') + ",\n");
    ASSERT_EQ(table.column_widths.size(), 5u);
    EXPECT_FLOAT_EQ(table.column_widths[0], 60.0f);
    // The estimate is 7.2 px per display cell plus 24: ten letters give 72 + 24 = 96. The result
    // is held between 60 and 320, so "id" at 38.4 becomes 60 and sixty letters at 456 become 320.
    EXPECT_FLOAT_EQ(table.column_widths[1], 96.0f);
    EXPECT_FLOAT_EQ(table.column_widths[2], 60.0f);
    EXPECT_FLOAT_EQ(table.column_widths[3], 320.0f);
    EXPECT_FLOAT_EQ(table.column_widths[4], 60.0f);
    // Each of the two Chinese characters takes two cells: 2 + 2 + 1 = 5.
    EXPECT_EQ(csv_display_width("中文a"), 5u);
    EXPECT_NEAR(build_csv_table(std::string(41, 'x')).column_widths[0], 319.2f, 0.01f);

    std::string late = "h\n";
    for (int i = 0; i < 200; ++i)
        late += "a\n";
    late += std::string(100, 'z') + "\n";
    EXPECT_FLOAT_EQ(build_csv_table(late).column_widths[0], 60.0f) << "row 201 is not measured";
}

// A column is at least as wide as its widest sampled field measured in its
// own font, never narrower than the estimate, and within 60 to 320 px.
TEST(CsvTable, ColumnWidthsCoverTheMeasuredFields)
{
    // The first function measures headers and the second measures row fields. For "abcdefgh" the
    // estimate is only 81.6, so the measured 88 decides.
    const CsvMeasure measure{[](std::string_view text) { return 10.5f * static_cast<float>(text.size()); },
        [](std::string_view text) { return 8.0f * static_cast<float>(text.size()); }};
    const CsvTable table = build_csv_table("count,id,long\n1,abcdefgh," + std::string(40, 'x') + "\n", measure);
    ASSERT_EQ(table.column_widths.size(), 3u);
    EXPECT_FLOAT_EQ(table.column_widths[0], 77.0f) << "the bold header: ceil(52.5) + 24";
    EXPECT_FLOAT_EQ(table.column_widths[1], 88.0f) << "the widest field in its font: 64 + 24";
    EXPECT_FLOAT_EQ(table.column_widths[2], 320.0f) << "no wider than the widest column";

    // Measured alone, the column would need 1 + 24 = 25 px; the estimate for ten letters, 96, is
    // larger and wins.
    const CsvMeasure narrow{[](std::string_view) { return 1.0f; }, [](std::string_view) { return 1.0f; }};
    EXPECT_FLOAT_EQ(build_csv_table("h\nabcdefghij\n", narrow).column_widths[0], 96.0f)
        << "a narrow font keeps the estimate";
}

TEST(CsvTable, RowsStopAtTheLimit)
{
    std::string text = "h\n";
    for (std::size_t i = 0; i < csv_row_limit; ++i)
        text += "r\n";
    // The header does not count towards the limit, and a table that just fills it is not marked as
    // truncated.
    const CsvTable exact = build_csv_table(text);
    EXPECT_EQ(exact.rows.size(), csv_row_limit);
    EXPECT_FALSE(exact.truncated);
    const CsvTable over = build_csv_table(text + "last\n");
    EXPECT_EQ(over.rows.size(), csv_row_limit);
    EXPECT_TRUE(over.truncated);

    // The bad byte ends the table at its record: "ok" stays, while "after" is lost although it is
    // valid, and the truncated flag reports this.
    const CsvTable broken = build_csv_table("h\nok\nbad\xff\nafter\n");
    EXPECT_EQ(broken.rows.size(), 1u);
    EXPECT_TRUE(broken.truncated);
}

} // namespace
} // namespace scrivlet
