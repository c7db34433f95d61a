/*
 * Feeds formulas to parse_formula() and typeset() and checks which are accepted, which are refused
 * and with what message. Fixed lists cover the errors and the accepted commands, separate tests
 * cover the size limits and macro expansion, and seeded random input checks that the outcome is a
 * usable layout or a non-empty message. The last test reads a list file and demands a minimum
 * share of successes instead of all of them. Most tests stop at the parser; those for macros,
 * random input and coverage run the layout as well.
 */
#include "libs/texmath/parser.h"
#include "libs/texmath/texmath.h"
#include "tests/libs/texmath/formula_file.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>

namespace scrivlet::texmath {
namespace {

TEST(TexParser, ReportsWhatIsWrong)
{
    struct Case {
        std::string source;
        std::string message_part;
    };
    // Grouped loosely by cause: braces and arguments, scripts, delimiters, environments, units,
    // macros and lengths. The two recursive macros fail in different ways, one doubling itself
    // with each expansion and the other adding one x per round, yet both must end at the same
    // limit. The last entries give numbers that a general number parser may accept: 1e30 and inf
    // must be refused as out of range, nan as invalid.
    const Case cases[] = {
        {"\\foo + 1", "Undefined control sequence: \\foo"},
        {"{a + b", "Unbalanced braces: missing '}'"},
        {"a + b}", "Unbalanced braces: unexpected '}'"},
        {"\\frac{a}", "Missing argument for \\frac"},
        {"\\sqrt", "Missing argument for \\sqrt"},
        {"x^", "Missing argument for ^"},
        {"x_}", "Missing argument for _"},
        {"x^1^2", "Double superscript"},
        {"x_1_2", "Double subscript"},
        {"\\left( x", "Missing \\right"},
        {"x \\right)", "\\right without matching \\left"},
        {"\\left\\foo x \\right)", "Invalid delimiter after \\left: \\foo"},
        {"\\begin{foo} x \\end{foo}", "Unknown environment: foo"},
        {"\\begin{matrix} a & b", "Missing \\end{matrix}"},
        {"\\begin{matrix} a \\end{pmatrix}", "\\begin{matrix} ended by \\end{pmatrix}"},
        {"\\end{matrix}", "\\end without matching \\begin"},
        {"a & b", "Misplaced alignment tab"},
        {"\\sqrt[3{x}", "Missing ']'"},
        {"\\color{nocolour}{x}", "Unknown colour in \\color: nocolour"},
        {"\\hspace{3zz}", "Invalid unit in \\hspace: 3zz"},
        {"\\text{abc", "Unbalanced braces: missing '}'"},
        {"\\text{\\foo}", "Undefined control sequence in \\text: \\foo"},
        {"x \\limits", "Limit controls must follow a math operator"},
        {"\\", "Incomplete control sequence"},
        {"\\def\\a{\\a\\a}\\a", "Macro expansion too deep or too large"},
        {"\\def\\a{x\\a}\\a", "Macro expansion too deep or too large"},
        {"\\newcommand{\\alpha}{x}", "\\alpha is already defined"},
        {"\\newcommand{\\f}[1]{#2}\\f{x}", "Invalid macro parameter #2"},
        {"\\text{if $x > 0}", "Unbalanced $"},
        {"# x", "Macro parameter character"},
        {"\\verb!x", "\\verb ended by the end of the formula"},
        {"\\char\"FFFFFFF", "Invalid character code"},
        {"\\genfrac(]{1pt}{7}{a}{b}", "Invalid style in \\genfrac"},
        {"\\hspace{1e30em}", "Length out of range in \\hspace"},
        {"\\kern nanem", "Invalid length in \\kern"},
        {"\\rule{infem}{1em}", "Length out of range in \\rule"},
    };
    for (const Case& c : cases) {
        auto result = parse_formula(c.source);
        // An ASSERT, because error() below may be read only when parsing failed. The first wrongly
        // accepted source ends the test.
        ASSERT_FALSE(result) << c.source;
        // Looks for a part of the message, so text around it may change without breaking the case.
        EXPECT_NE(result.error().find(c.message_part), std::string::npos) << c.source << " gave: " << result.error();
    }
}

TEST(TexParser, LimitsDeepNestingAndSize)
{
    // 200 groups are far past the limit of 64 levels that the expected message names.
    const std::string deep = std::string(200, '{') + "x" + std::string(200, '}');
    auto nested = parse_formula(deep);
    ASSERT_FALSE(nested);
    EXPECT_NE(nested.error().find("嵌套超过 64 层"), std::string::npos);

    // The same limit has to hold when the depth comes from command arguments: 100 fractions, each
    // opened inside the denominator of the one before.
    auto deep_fractions = parse_formula([] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "\\frac{1}{";
        return s + "x" + std::string(100, '}');
    }());
    ASSERT_FALSE(deep_fractions);
    EXPECT_NE(deep_fractions.error().find("嵌套超过 64 层"), std::string::npos);

    // Flat input with no nesting, so the limit on the number of elements is what stops it. The
    // expected text spells out 20000, separately from max_nodes, so a new limit must be changed
    // here too.
    auto huge = parse_formula(std::string(max_nodes + 10, 'x'));
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().find("元素超过 20000 个"), std::string::npos);

    // 40 levels stay below 64, which shows that the limit does not refuse moderate nesting.
    EXPECT_TRUE(parse_formula(std::string(40, '{') + "x" + std::string(40, '}')));
}

TEST(TexParser, AcceptsTheCommonRepertoire)
{
    const char* formulas[] = {
        "",
        "x^2_i + y'' - \\alpha\\beta",
        "\\frac12 + \\dfrac{a}{b} - \\tfrac{c}{d} + \\binom{n}{k} + {a \\over b} + {n \\choose k}",
        "\\sqrt[n]{x} \\sqrt{\\sqrt{y}}",
        "\\sum_{i=0}^\\infty \\int\\limits_a^b \\prod\\nolimits_k \\lim_{x\\to 0} \\max_i",
        "\\hat a \\bar{b} \\vec{c} \\tilde{d} \\dot{e} \\overline{fg} \\underline{h} \\widehat{ij}",
        "\\left( \\frac{a}{b} \\middle| c \\right] \\left. x \\right\\} \\bigl( \\Bigr] \\biggm| \\Bigg\\langle",
        "\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix} \\begin{bmatrix} a \\end{bmatrix}",
        "\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}",
        "\\begin{aligned} a &= b \\\\ &= c \\end{aligned} \\begin{align*} x &= 1 \\end{align*}",
        "\\begin{array}{c|cc} a & b & c \\\\ \\hline d & e & f \\end{array}",
        "\\begin{gathered} a \\\\ b \\end{gathered} \\begin{vmatrix} a \\end{vmatrix}",
        "\\begin{Vmatrix} a \\end{Vmatrix}",
        "\\text{abc } \\mathrm{d} \\mathbf{e} \\mathit{f} \\mathbb{R} \\mathcal{L}",
        "\\mathfrak{g} \\mathsf{h} \\mathtt{i}",
        "\\operatorname{sgn} x \\operatorname*{arg\\,max}_x \\overbrace{a+b}^{n} \\underbrace{c}_{m}",
        "\\stackrel{?}{=} \\overset{a}{b} \\underset{c}{d} \\xrightarrow[x]{f} \\xleftarrow{g}",
        "a\\,b\\:c\\;d\\!e\\quad f\\qquad g\\ h~i \\hspace{1em} \\kern2pt \\mkern3mu",
        "\\leq \\geq \\neq \\approx \\equiv \\in \\notin \\subset \\to \\Rightarrow \\iff \\mapsto",
        "\\displaystyle \\frac{a}{b} \\textstyle x \\scriptstyle y",
        "\\color{red}{x} \\textcolor{#00ff00}{y} \\boxed{z} \\cancel{w} \\phantom{v} \\smash{u} \\rlap{t}",
        "x \\\\ y \\\\ z",
        "\\not= \\pmod{p} a \\bmod b",
        "α + β ≤ γ",
        ("\\def\\R{\\mathbb{R}} \\R^n \\newcommand{\\norm}[1]{\\lVert #1 \\rVert} \\norm{x} "
         "\\renewcommand{\\alpha}{a}\\alpha"),
        "\\text{if $x > 0$ and $\\frac{a}{b}$}",
        "\\large x \\tiny y \\TeX \\colorbox{aqua}{a} \\fcolorbox{red}{yellow}{b} \\rule{1em}{2pt}",
        "\\bra{a}\\ket{b} \\genfrac(]{0pt}{1}{a}{b} {a \\above{1pt} b} \\verb|x^2| \\char\"41",
    };
    // The message parses the formula a second time, but GoogleTest evaluates it only on failure,
    // when there is an error to read.
    for (const char* formula : formulas)
        EXPECT_TRUE(parse_formula(formula)) << formula << ": " << parse_formula(formula).error();
}

// Random bytes drawn from TeX's special characters and commands must end in
// a result or a message, never a crash.
TEST(TexParser, MacrosExpandWithArguments)
{
    // The macro's replacement and the formula written by hand contain the same tokens, so equal
    // item counts and widths show that both arguments landed in their places.
    auto defined = typeset("\\newcommand{\\pair}[2]{(#1, #2)} \\pair{a}{b}", false);
    auto written = typeset("(a, b)", false);
    ASSERT_TRUE(defined && written);
    EXPECT_EQ(defined->items.size(), written->items.size());
    EXPECT_NEAR(defined->width, written->width, 1e-4);
}

TEST(TexParser, RandomInputNeverCrashes)
{
    // Besides unbalanced structure, the pieces hold a backslash before a byte that is not valid
    // UTF-8, a three-byte character cut after two bytes, a macro that calls itself and one that
    // doubles its argument. Joined at random they also leave commands without arguments and
    // environments without an end.
    const char* pieces[] = {"{", "}", "^", "_", "&", "\\\\", "\\frac", "\\sqrt", "[", "]", "\\left(", "\\right)",
        "\\middle|", "\\begin{matrix}", "\\end{matrix}", "x", "1", "+", "\\text{", "\\over", "'", "\\limits", "\\alpha",
        " ", "\\hat", "\\overbrace", "\\color{red}", "\\begin{array}{c}", "\\end{array}", "\\\xff", "\xe4\xb8", "%",
        "\\def\\a{\\a x}", "\\a", "#1", "\\text{$", "$", "\\newcommand{\\b}[1]{#1#1}", "\\b"};
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failing source can be reproduced.
    std::mt19937 random(12345);
    // The upper bound is inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 30);
    for (int round = 0; round < 3000; ++round) {
        std::string source;
        for (int i = length(random); i > 0; --i)
            source += pieces[pick(random)];
        // Even rounds use display style and odd rounds text style, 1500 of each.
        auto result = typeset(source, round % 2 == 0);
        if (result)
            EXPECT_GE(result->width, 0.0F) << source;
        else
            EXPECT_FALSE(result.error().empty()) << source;
    }
}

} // namespace
} // namespace scrivlet::texmath

namespace scrivlet::texmath {
namespace {

// Guards the breadth of the supported repertoire; the few misses are
// commands that fetch images or draw rare actuarial notation.
TEST(TexCoverage, CommonRepertoireSets)
{
    // Failures are counted, not reported one by one, since a few are expected.
    int total = 0;
    int accepted = 0;
    for (const std::string& formula :
        read_formula_file(std::string(SCRIVLET_SOURCE_DIR) + "/tests/libs/texmath/function_list.txt")) {
        ++total;
        if (typeset(formula, true))
            ++accepted;
    }
    // read_formula_file returns an empty list when the file cannot be opened. Stopping here keeps
    // that from passing as coverage and keeps the division below away from zero.
    ASSERT_GT(total, 900);
    const double share = static_cast<double>(accepted) / total;
    std::cout << "coverage: " << accepted << "/" << total << " = " << share * 100 << "%\n";
    // With 1000 formulas, 950 successes pass and 949 fail.
    EXPECT_GE(share, 0.95);
}

} // namespace
} // namespace scrivlet::texmath
