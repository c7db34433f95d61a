/*
 * Tests the JSON writer: the text chosen for floats, the layout of nested containers and the
 * escaping of strings. Floats are checked against fixed texts and by reading random values back.
 * The writer is driven by a sequence of calls, and take then hands over the finished text.
 */
#include "src/settings/json_text_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

using namespace scrivlet::json;

TEST(FormatFloat, ShortestTextInPlainOrExponentForm)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {14.0f, "14.0"},
        {220.0f, "220.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {12.5f, "12.5"},
        {-3.25f, "-3.25"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {100.0f, "100.0"},
        {16777216.0f, "16777216.0"},
        {123456789.0f, "123456790.0"},
        {0.000001f, "0.000001"},
        {0.0000015f, "0.0000015"},
        {9.999999e12f, "9999999000000.0"},
        {1e13f, "1e+13"},
        {1.5e-7f, "1.5e-7"},
        {-1.5e-7f, "-1.5e-7"},
        {9.9e-7f, "9.9e-7"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

TEST(FormatFloat, ReadsBackToTheSameFloat)
{
    // The fixed seed repeats the same bit patterns on each run.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t pattern = bits(random);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value))
            continue;
        const std::string text = format_float(value);
        float back = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), back);
        // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(TextWriter, LaysOutNestedContainers)
{
    TextWriter writer;
    writer.begin_object();
    writer.key("a");
    writer.begin_array();
    writer.unsigned_value(1);
    writer.begin_object();
    writer.end_object();
    writer.begin_array();
    writer.end_array();
    writer.end_array();
    writer.key("b");
    writer.begin_object();
    writer.key("c");
    // JSON has no NaN, so null is written in its place.
    writer.float_value(NAN);
    writer.end_object();
    writer.end_object();
    EXPECT_EQ(writer.take(),
        "{\n"
        "  \"a\": [\n"
        "    1,\n"
        "    {},\n"
        "    []\n"
        "  ],\n"
        "  \"b\": {\n"
        "    \"c\": null\n"
        "  }\n"
        "}");
}

TEST(TextWriter, EscapesQuotesBackslashesAndControlCharacters)
{
    TextWriter writer;
    writer.string_value("q\"b\\ \b\f\n\r\t \x01\x1f\x7f \xE4\xB8\xAD");
    EXPECT_EQ(writer.take(), "\"q\\\"b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f \xE4\xB8\xAD\"");
}
