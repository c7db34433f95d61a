/*
 * Runs small texts through format_text and the formatters beneath it and compares the whole
 * output, so spacing, quoting and line ends are pinned to the byte. expect_formats also feeds each
 * result back in; expect_fails compares the start of the message that error_texts gives for the
 * error. Besides plain layouts the cases probe the refusals: comments that would be lost, nesting,
 * output size and node counts past the limits, and a stop request. The last tests call the markup
 * formatter, the reindenter and the comment check directly.
 */
#include "src/document/error_texts/error_texts.h"
#include "src/text/format/code_reindent.h"
#include "src/text/format/format_limits.h"
#include "src/text/format/format_text.h"
#include "src/text/format/markup_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivlet::format {
namespace {

// What the user reads of a failure.
std::string failure_text(const Formatted& result)
{
    return result ? std::string() : error_texts::text(result.error());
}

struct Case {
    std::string language;
    std::string input;
    std::string expected;
};

void expect_formats(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        const auto result = format_text(c.language, c.input);
        // ASSERT_TRUE returns from this helper alone: a refused input skips the cases after it,
        // while the calling test goes on.
        ASSERT_TRUE(result.has_value()) << c.language << ": " << c.input << " -> " << failure_text(result);
        EXPECT_EQ(*result, c.expected) << c.language << ": " << c.input;
        // Formatting a formatted text changes nothing.
        EXPECT_EQ(format_text(c.language, *result).value_or("<failed>"), *result) << c.language << " again";
    }
}

void expect_fails(const std::string& language, const std::string& input, const std::string& prefix)
{
    const auto result = format_text(language, input);
    ASSERT_FALSE(result.has_value()) << language << ": " << input;
    EXPECT_TRUE(failure_text(result).starts_with(prefix)) << failure_text(result);
}

TEST(FormatText, Json)
{
    // Numbers are written anew from their value: 1e2 becomes 100.0 and 0.1e-5 becomes 0.000001,
    // while 18446744073709551615, the largest unsigned 64-bit integer, keeps its digits. Of a
    // repeated key the last value wins, at the place of the first.
    expect_formats({
        {"json", R"({"b":[1,2],"a":{}})", "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": {}\n}\n"},
        {"json", "[]", "[]\n"},
        {"json", R"({"a":1,"b":2,"a":3})", "{\n  \"a\": 3,\n  \"b\": 2\n}\n"},
        {"json", R"([1e2, 0.1, -5, 18446744073709551615, "é\u0001\"\\"])",
            "[\n  100.0,\n  0.1,\n  -5,\n  18446744073709551615,\n  \"é\\u0001\\\"\\\\\"\n]\n"},
        {"json", "[1e-7, 1e23, 5e-324, 1.7976931348623157e308, 123456.789, -0.0, 0.1e-5, 1e13, 2.5]",
            "[\n  1e-7,\n  1e+23,\n  5e-324,\n  1.7976931348623157e+308,\n  123456.789,\n  -0.0,\n  0.000001,\n"
            "  1e+13,\n  2.5\n]\n"},
    });
    expect_fails("json", "", "JSON 解析失败：");
    expect_fails("json", "{\"a\":1,}", "JSON 解析失败：");
    expect_fails("json", "[1] x", "JSON 解析失败：");
    const auto error = format_text("json", "{\n  \"a\": tru\n}");
    EXPECT_NE(failure_text(error).find(" at line 2 column "), std::string::npos) << failure_text(error);

    // The bracket that opens level 128 is the one refused, hence column 128 in the message below.
    EXPECT_TRUE(format_text("json", std::string(127, '[') + std::string(127, ']')).has_value());
    expect_fails("json", std::string(128, '[') + std::string(128, ']'),
        "JSON 解析失败：recursion limit exceeded at line 1 column 128");
    // Numbers beyond the double range are refused, not thrown out of the formatter.
    expect_fails("json", R"({"big": 1e400})", "JSON 解析失败：number overflow");
    expect_fails("json", "[-1e400]", "JSON 解析失败：number overflow");
}

TEST(FormatText, Yaml)
{
    // Quotes stay where a plain scalar would read as something else: "true" and "12" keep them,
    // 'x' loses them, and '#2' stays quoted but with double marks.
    expect_formats({
        {"yaml", "a: 1\n", "---\na: 1\n"},
        {"yaml", "b:\n    - x: 1\n      y: 2\n    - z\na: \"#1\"\nc: '#2'\nd: ~\ne: []\n",
            "---\nb:\n  - x: 1\n    y: 2\n  - z\na: \"#1\"\nc: \"#2\"\nd: ~\ne: []\n"},
        {"yaml", "s: [\"true\", \"12\", 'x', !!str 5]\nm: {k: v}\n",
            "---\ns:\n  - \"true\"\n  - \"12\"\n  - x\n  - !!str 5\nm:\n  k: v\n"},
    });
    expect_fails("yaml", "a: 1 # note\n", "YAML 含注释，格式化会丢失注释，已取消");
    // The comment check knows quotes and nothing of what stands before the #, so the fragment of
    // an unquoted URL counts as a comment.
    expect_fails("yaml", "url: http://x/#frag\n", "YAML 含注释");
    expect_fails("yaml", "", "多文档 YAML 暂不支持格式化");
    expect_fails("yaml", "a: 1\n---\nb: 2\n", "多文档 YAML 暂不支持格式化");
    expect_fails("yaml", "a: [1\n", "YAML 解析失败：");

    // Aliases are written out in full, but never one inside its own anchor
    // nor one that multiplies the document without bound.
    expect_formats({{"yaml", "a: &x [1]\nb: *x\n", "---\na:\n  - 1\nb:\n  - 1\n"}});
    expect_fails("yaml", "a: &x\n  b: *x\n", "YAML 解析失败：recursive alias at line 1 column 4");
    expect_fails("yaml", "- &x [*x]\n", "YAML 解析失败：recursive alias");
    // Each later level lists the one before ten times, so a0 stands for 10 scalars, a1 for 100 and
    // a8 for 1,000,000,000, out of a text of some five hundred bytes. The expansion has to be
    // counted as it goes, since finishing it would exhaust memory.
    std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level < 9; ++level) {
        const std::string previous = "*a" + std::to_string(level - 1);
        laughs += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i)
            laughs += (i ? ", " : "") + previous;
        laughs += "]\n";
    }
    expect_fails("yaml", laughs, "YAML 解析失败：aliases expand the document too far");
}

// Inputs that once never returned, or grew the result with the square of
// their depth, end with a refusal.
TEST(FormatText, YamlThatStoppedTheOldReaderFails)
{
    for (const char* text : {",", "- a\n- b\n,\n", "[a, b,, c]", "{a: 1,\n"})
        expect_fails("yaml", text, "YAML 解析失败：");
    expect_fails("yaml", "a: *nowhere\n", "YAML 解析失败：the referenced anchor is not defined at line 1 column 4");
}

TEST(FormatText, RefusesNestingAndResultsPastTheLimits)
{
    const auto repeat = [](std::string_view unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    const std::size_t deep = 2 * max_nesting;
    const std::string too_deep = "嵌套超过 1000 层，无法格式化";
    const std::vector<std::pair<std::string, std::string>> nested = {
        {"xml", repeat("<a>", deep) + repeat("</a>", deep)},
        {"html", repeat("<div>", deep)},
        {"sql", "select " + repeat("(", deep) + "1" + repeat(")", deep)},
        {"javascript", repeat("{\n", deep) + "x\n"},
        {"css", repeat("a {\n", deep)},
        {"yaml", repeat("[", deep) + repeat("]", deep)},
    };
    for (const auto& [language, text] : nested)
        expect_fails(language, text, too_deep);
    EXPECT_TRUE(format_text("xml", repeat("<a>", 100) + repeat("</a>", 100)).has_value());

    // Each empty element deep inside is written on a line of its own,
    // indented almost 2,000 spaces.
    const std::string wide = repeat("<a>", max_nesting - 1) + repeat("<b/>", 70'000);
    // Nesting stops one short of the limit so that the size check is the one to answer: 70,000
    // lines of about 2,000 bytes come to some 140 million bytes, from an input under 300 KB.
    expect_fails("xml", wide, "格式化结果超过 128 MB，无法格式化");

    // The sequence and two million and one numbers: one node past the cap.
    expect_fails("yaml", "[" + repeat("0,", 2'000'000) + "0]", "YAML 节点超过 2000000 个，无法格式化");

    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(format_text("javascript", "{\n  x\n}\n", stop.get_token()).has_value());
}

TEST(FormatText, Toml)
{
    // Keys and tables come out sorted, with plain values ahead of the first header, since a value
    // written after one would belong to that table. An array of one element stays on its line; two
    // elements get a line each and a trailing comma. A leading byte order mark is dropped.
    expect_formats({
        {"toml", "b = 1\na = [1, 2]\n", "a = [\n    1,\n    2,\n]\nb = 1\n"},
        {"toml", "z = 'x'\n[t]\nq = [3]\n[[items]]\nn = 1\n[[items]]\nn = 2\n[deep.inner]\nv = 1.5\n",
            "z = \"x\"\n\n[deep.inner]\nv = 1.5\n\n[[items]]\nn = 1\n\n[[items]]\nn = 2\n\n[t]\nq = [3]\n"},
        {"toml",
            "\xEF\xBB\xBF"
            "a = 2020-01-02\nb = true\n",
            "a = 2020-01-02\nb = true\n"},
    });
    expect_fails("toml", "a = 1 # note\n", "TOML 含注释，格式化会丢失注释，已取消");
    expect_fails("toml", "a = \n", "TOML 解析失败：");
    EXPECT_TRUE(format_text("toml", "a = \"#not a comment\"\n").has_value());
}

TEST(FormatText, Csv)
{
    // Quotes are kept where the field needs them: "y,z" has a comma, while "c" has nothing to
    // protect and loses them. Space after a comma is part of the field. An empty text becomes one
    // quoted empty field.
    expect_formats({
        {"csv", "a,b,\"c\"\n1, x,\"y,z\"\n", "a,b,c\n1, x,\"y,z\"\n"},
        {"csv", "", "\"\"\n"},
        {"csv", "h\n\"say \"\"hi\"\"\"\n", "h\n\"say \"\"hi\"\"\"\n"},
    });
    expect_fails("csv", "a,b,c\n1,2\n", "CSV error: found record with 2 fields, but the previous record has 3 fields");
}

TEST(FormatText, Sql)
{
    // Unlike the other formatters tested here, this one adds no final line end; the output stops
    // at the last token.
    expect_formats({
        {"sql", "SELECT a, b FROM t WHERE x = 1;\n", "select\n  a,\n  b\nfrom\n  t\nwhere\n  x = 1;"},
        {"sql", "select count(*) from t where a in (1, 2) and b = 'it''s'; select 1",
            "select\n  count(*)\nfrom\n  t\nwhere\n  a in (1, 2)\n  and b = 'it''s';\nselect\n  1"},
        {"sql", "SELECT * FROM a LEFT JOIN b ON a.id = b.id ORDER BY a.n DESC",
            "select\n  *\nfrom\n  a\n  left join b on a.id = b.id\norder by\n  a.n desc"},
    });
}

TEST(FormatText, MarkupAndCode)
{
    expect_formats({
        {"xml", "<?xml version=\"1.0\"?><a><b x=\"1\">t</b><c/></a>",
            "<?xml version=\"1.0\"?>\n<a>\n  <b x=\"1\">t</b>\n  <c/>\n</a>\n"},
        {"html", "<p>text <b>bold</b> more</p>", "<p>text <b>bold</b> more</p>\n"},
        {"javascript", "function f() {\nreturn 1;\n}\n", "function f() {\n  return 1;\n}\n"},
        {"typescript", "const a = {\nx: 1,\ny: 2\n};\n", "const a = {\n  x: 1,\n    y: 2\n};\n"},
        {"css", "a {\n\n\n\ncolor: red;\n}", "a {\n\n  color: red;\n}\n"},
    });
    expect_fails("markdown", "# x", "该格式暂不支持格式化");
    expect_fails("plaintext", "x", "该格式暂不支持格式化");
}

TEST(FormatMarkup, ReadsLikeXmlAndKeepsRawElements)
{
    EXPECT_EQ(*format_markup("", false), "\n");
    EXPECT_EQ(*format_markup("<div><br><span>x</span></div>", true), "<div>\n  <br>\n    <span>x</span>\n  </div>\n");
    // A pre that starts with text is left as it is, but one that holds elements straight away is
    // laid out like other elements, as the next case shows.
    EXPECT_EQ(*format_markup("<pre>\n  keep\n   this</pre>", true), "<pre>\n  keep\n   this</pre>\n");
    EXPECT_EQ(*format_markup("<pre><b>x</b><i>y</i></pre>", true), "<pre>\n  <b>x</b>\n  <i>y</i>\n</pre>\n");
    EXPECT_EQ(*format_markup("<p>&amp; &lt;</p>", false), "<p>\n  &amp;\n  &lt;\n</p>\n");
    EXPECT_EQ(*format_markup("<!doctype html><!-- c --><x><![CDATA[a<b]]></x>", true),
        "<!DOCTYPE html>\n<!-- c -->\n<x><![CDATA[a<b]]></x>\n");
    EXPECT_EQ(*format_markup("<a x='1>2'/>", false), "<a x='1>2'/>\n");

    // Mismatched end tags pass in HTML mode; with the flag off they are errors, as are a stray end
    // tag, an unfinished entity and an unclosed comment.
    EXPECT_TRUE(format_markup("<a></b>", true).has_value());
    for (const char* bad : {"<a></b>", "</a>", "<a>&amp</a>", "<a", "<!-- open"}) {
        const auto result = format_markup(bad, false);
        ASSERT_FALSE(result.has_value()) << bad;
        EXPECT_TRUE(failure_text(result).starts_with("XML 解析失败：")) << failure_text(result);
    }
}

TEST(ReindentCode, IndentsByBracketsAndKeepsCommentsAndTemplates)
{
    struct Line {
        std::string input;
        std::string expected;
    };
    // An open quote ends with its line, but a template or block comment runs on: in the template
    // case the lines up to the closing backtick keep their spaces, the { inside it counts for
    // nothing, and y after it is indented by the new { alone.
    const std::vector<Line> cases = {
        {"", "\n"},
        {"\n\n\na\n\n\n\nb", "\na\n\nb\n"},
        {"{{\n})\nx", "{{\n})\nx\n"},
        {"a =\nb\nc", "a =\n  b\nc\n"},
        {"/* a =\n      keep\n  */ {\nx", "/* a =\n      keep\n  */ {\nx\n"},
        {"/* c */ // d\n{\nx\n}", "/* c */ // d\n{\n  x\n}\n"},
        {"x = /*\n*/ // y\nz", "x = /*\n*/ // y\nz\n"},
        {"s = `a\n\n   {b\n`;\n{\ny\n}", "s = `a\n\n   {b\n`;\n{\n  y\n}\n"},
        {"\"{\"; // {\nx\n'it''s {\ny", "\"{\"; // {\nx\n'it''s {\ny\n"},
        {"a = 'open {\nb", "a = 'open {\nb\n"},
        {"r = /[/\n}", "r = /[/\n  }\n"},
        {"\t\tx  \r\ny", "x\ny\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reindent_code(c.input), c.expected) << c.input;

    CodeLexMode mode = CodeLexMode::Code;
    std::int32_t depth = 0;
    // The comment closes at the second star and the slash, ( takes the depth from 0 to 1, and the
    // unclosed backtick leaves the mode at Template for the line after.
    scan_code_line("a /* b **/ ( `t", mode, depth, true);
    EXPECT_EQ(mode, CodeLexMode::Template);
    EXPECT_EQ(depth, 1);
}

TEST(HashComment, OnlyOutsideQuotes)
{
    EXPECT_TRUE(has_hash_comment("a#b"));
    EXPECT_FALSE(has_hash_comment("a: \"#\"\nb: '#'\nc: \"\\\"#\""));
    EXPECT_TRUE(has_hash_comment("a: 'x''y' #"));
    EXPECT_FALSE(has_hash_comment("a: 'x''#'"));
    // An apostrophe in plain text opens a quote that runs past the line end, so it hides the #
    // until another ' closes it, as in the next case.
    EXPECT_FALSE(has_hash_comment("don't\n# hidden"));
    EXPECT_TRUE(has_hash_comment("don't\n' # shown"));
}

} // namespace
} // namespace scrivlet::format
