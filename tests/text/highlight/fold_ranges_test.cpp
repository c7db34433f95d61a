/*
 * Runs compute_fold_ranges over two tables of short texts and compares the whole result with the
 * zero-based line pairs each row expects, so the order of the ranges is checked too. The first
 * table deals with braces, quotes and line comments, the second with markup tags and their mix
 * with braces. PrintTo makes a failed comparison readable, and the row's name says which text it
 * was.
 */
#include "src/text/highlight/fold_ranges.h"

#include <gtest/gtest.h>

#include <vector>

using scrivlet::compute_fold_ranges;
using scrivlet::FoldRange;

namespace {

using Ranges = std::vector<FoldRange>;

struct Case {
    const char* name;
    const char* language;
    const char* text;
    Ranges expected;
};

} // namespace

namespace scrivlet {
// GoogleTest looks this up through the namespace of its argument, so it has to stand in scrivlet;
// in the unnamed namespace above it would not be picked up.
void PrintTo(const FoldRange& range, std::ostream* os)
{
    *os << "(" << range.start_line << ", " << range.end_line << ")";
}
} // namespace scrivlet

TEST(FoldRanges, Braces)
{
    const Case cases[] = {
        {"empty", "c", "", {}},
        {"same line", "c", "a { b }\nc\nd", {}},
        {"neighbouring lines", "c", "a {\n}", {}},
        {"lines 0 and 2", "c", "a {\n b\n}", {{0, 2}}},
        {"crlf lines", "c", "a {\r\n b\r\n}\r\n", {{0, 2}}},
        {"first closing wins", "c", "{{\n\n\n}\n\n}", {{0, 3}}},
        {"inner before outer", "c", "{\n {\n\n }\n\n}", {{0, 5}, {1, 3}}},
        {"double quotes", "c", "x = \"{\"\n\n}", {}},
        {"single quotes", "c", "x = '{'\n\n}", {}},
        {"back quotes", "js", "x = `{`\n\n}", {}},
        {"escaped quote", "c", "x = \"\\\"{\"\n\n}", {}},
        {"hash comment", "python", "# {\n\n}", {}},
        {"slash comment", "c", "// {\n\n}", {}},
        {"slash then brace counts", "c", "/{\n\n}", {{0, 2}}},
        {"block comment opener is no comment", "c", "/* {\n\n}", {{0, 2}}},
        {"quote open at line end", "c", "\"abc\n{\n\n}", {{1, 3}}},
        {"heading in markdown", "markdown", "# Title {\n\n}", {}},
        {"unmatched closers ignored", "c", "}\n{\n\n}", {{1, 3}}},
        {"unclosed produce nothing", "c", "{\n\n\n", {}},
        {"tags outside markup", "c", "<div>\n\n</div>", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compute_fold_ranges(c.language, c.text), c.expected) << c.name;
}

TEST(FoldRanges, Tags)
{
    const Case cases[] = {
        {"div", "html", "<html>\n<div>\n\n\n</div>", {{1, 4}}},
        {"p on next line", "html", "<p>\n</p>", {}},
        {"void element", "html", "<br>\n\n</br>", {}},
        {"self closing", "xml", "<item/>\n\n</item>", {}},
        {"case insensitive names", "html", "<DIV>\n\n</div>", {{0, 2}}},
        {"stray end tag", "html", "<ul>\n</li>\n\n</ul>", {{0, 3}}},
        {"end tag closes inner elements", "html", "<div>\n<span>\n\n</div>\n\n</span>", {{0, 3}}},
        {"script never folds", "html", "<script>\n<div>\n\n</div>\n</script>", {}},
        {"style pre textarea", "html", "<style>\n\n</style>\n<pre>\n\n</pre>\n<textarea>\n\n</textarea>", {}},
        {"raw text name is exact", "html", "<body>\n<script>\n</SCRIPT>\n<p>\n\n</p>\n</script>\n</body>", {{0, 7}}},
        {"tag spanning lines uses closing line", "html", "<div\n class=\"a\">\n\n</div>", {{1, 3}}},
        {"quoted angle bracket", "html", "<div title=\"a>b\">\n\n</div>", {{0, 2}}},
        {"comment skipped", "html", "<div>\n<!-- <p>\n\n</p> -->\n</div>", {{0, 4}}},
        {"cdata skipped", "xml", "<a>\n<![CDATA[<b>\n\n</b>]]>\n</a>", {{0, 4}}},
        {"unterminated comment stops tags", "html", "<div>\n{\n\n}\n<!--\n</div>", {{1, 3}}},
        {"end tag without its bracket closes at the end", "html", "<div>\n\n</div", {{0, 2}}},
        {"tag running to an empty last line", "html", "<div>\n\n</div\n", {{0, 3}}},
        {"comment over lines ends on a later line", "html", "<div>\n<!-- a\n<p>\n-->\n</div>", {{0, 4}}},
        {"brace range wins on same line", "html", "<div> {\n\n}\n\n</div>", {{0, 2}}},
        {"vue", "vue", "<template>\n\n</template>", {{0, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compute_fold_ranges(c.language, c.text), c.expected) << c.name;
}
