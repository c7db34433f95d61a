/*
 * Checks the large-view rules as plain functions: each test passes literal values and compares the
 * result, without creating a window. The tests share no state, so their order does not matter. The
 * longer ones walk a table of cases and print the text concerned on failure.
 */
#include "src/document/large_view/large_view_rules.h"

#include <gtest/gtest.h>

using namespace scrivlet::large_view;

TEST(LargeViewRules, RowsFollowTheWindowHeight)
{
    // The results fit the height less 150 px, at least 120, cut into 20 px rows rounded up, plus
    // 20: 870 leaves 720, so 36 + 20 = 56, and 271 leaves 121, so 7 + 20 = 27.
    EXPECT_EQ(rows_to_draw(870), 56u);
    EXPECT_EQ(rows_to_draw(200), 26u);
    EXPECT_EQ(rows_to_draw(270), 26u); // 120 px of rows is still the minimum
    EXPECT_EQ(rows_to_draw(271), 27u);
}

TEST(LargeViewRules, EstimateIsOneLinePerEightyBytes)
{
    EXPECT_EQ(estimated_line_total(80'000'000), 1'000'000u);
    // Fewer than 80 bytes, even none, still count as one line.
    EXPECT_EQ(estimated_line_total(79), 1u);
    EXPECT_EQ(estimated_line_total(0), 1u);
}

TEST(LargeViewRules, LineNumbersAcceptOnlyPositiveDecimals)
{
    // White space around the number, U+3000 included, is dropped and a single plus is allowed. The
    // largest 64-bit value passes; one more yields no value instead of wrapping round.
    const struct {
        const char* text;
        std::optional<std::uint64_t> line;
    } cases[] = {
        {"15", 15},
        {"+15", 15},
        {"  42 ", 42},
        {"\u3000"
         "7\t",
            7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"4x", std::nullopt},
        {"", std::nullopt},
        {"++1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_line_number(QString::fromUtf8(c.text)), c.line) << c.text;
}

TEST(LargeViewRules, StepsWrapAtBothEnds)
{
    EXPECT_EQ(step_match(2, 3, 1), 0u);
    EXPECT_EQ(step_match(0, 3, -1), 2u);
    EXPECT_EQ(step_match(0, 3, 1), 1u);
    EXPECT_EQ(step_match(0, 1, 1), 0u);
    EXPECT_EQ(step_match(0, 1, -1), 0u);
}

TEST(LargeViewRules, CounterShowsPositionRunningOrNothing)
{
    // The index counts from zero and is shown from one. The running flag changes the text only
    // while there are no matches.
    EXPECT_EQ(match_counter_text(3, 1, false), QStringLiteral("2/3"));
    EXPECT_EQ(match_counter_text(3, 0, true), QStringLiteral("1/3"));
    EXPECT_EQ(match_counter_text(0, 0, true), QStringLiteral("搜索中…"));
    EXPECT_EQ(match_counter_text(0, 0, false), QStringLiteral("0/0"));
}

TEST(LargeViewRules, CopyNameKeepsTheStem)
{
    EXPECT_EQ(copy_file_name("/logs/app.log"), QStringLiteral("app-副本.txt"));
    // A leading dot belongs to the stem, not to an extension.
    EXPECT_EQ(copy_file_name("/data/.env"), QStringLiteral(".env-副本.txt"));
    EXPECT_EQ(copy_file_name("/data/README"), QStringLiteral("README-副本.txt"));
    // A path ending in a slash has no file name, so "copy" stands in for the stem.
    EXPECT_EQ(copy_file_name("/data/"), QStringLiteral("copy-副本.txt"));
}

TEST(LargeViewRules, FailuresReadInTheUsersWordsWithoutTheirCause)
{
    using scrivlet::large_file::Error;
    using scrivlet::large_file::Failure;
    const struct {
        Error error;
        const char* text;
    } cases[] = {
        {Error{Failure::EmptyQuery}, "查找内容为空"},
        {Error{Failure::FileChanged}, "文件已被其他程序修改，操作已停止"},
        {Error{Failure::ReadFailed, {}, "unexpected end of file"}, "读取文件失败"},
        {Error{Failure::LineTooLong}, "行过长，无法显示"},
        {Error{Failure::SpillTruncated, {}, "truncated spill file"}, "读取排序临时文件失败"},
        {Error{Failure::OpenFailed, std::make_error_code(std::errc::no_such_file_or_directory), "/data/a.log"},
            "无法打开文件: /data/a.log"},
        {Error{.failure = Failure::LineOutOfRange, .line = 5, .count = 5}, "行号越界：5 >= 5"},
        {Error{Failure::NotUtf8}, "仅支持 UTF-8 文本，无法安全写回该编码"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(c.error), QString::fromUtf8(c.text)) << c.text;
}
