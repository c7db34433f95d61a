/*
 * Checks typeset() by measuring the draw lists it returns. Source goes through set(), which
 * records a failed parse and hands back an empty list; glyphs() and count_rules() then reduce that
 * list to its glyphs in list order and a tally of rules. Lengths are in units of the font size and
 * y grows downward from the top of the box, so the baseline lies at y = list.height and a smaller
 * y sits higher. Several tests pick glyphs by index, so a change in the order of items breaks them
 * even if the picture stays the same.
 */
#include "libs/texmath/math_font.h"
#include "libs/texmath/symbols.h"
#include "libs/texmath/texmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace scrivlet::texmath {
namespace {

DrawList set(const std::string& source, bool display = true)
{
    // The EXPECT below does not stop the test; a failed parse is recorded with its message and the
    // caller goes on with an empty list.
    auto list = typeset(source, display);
    EXPECT_TRUE(list) << source << ": " << (list ? "" : list.error());
    return list ? *list : DrawList{};
}

std::vector<GlyphItem> glyphs(const DrawList& list)
{
    // Copies the glyphs in list order and drops the other item kinds, so an index here is a
    // position among glyphs, not in list.items.
    std::vector<GlyphItem> out;
    for (const DrawItem& item : list.items)
        if (const auto* g = std::get_if<GlyphItem>(&item))
            out.push_back(*g);
    return out;
}

std::size_t count_rules(const DrawList& list)
{
    return static_cast<std::size_t>(std::count_if(
        list.items.begin(), list.items.end(), [](const DrawItem& i) { return std::holds_alternative<RuleItem>(i); }));
}

float total(const DrawList& list)
{
    return list.height + list.depth;
}

std::uint32_t glyph_of(char32_t c)
{
    // value() is taken unchecked, so the character must be one the math font has.
    return (*MathFont::instance())->glyph_for(c).value();
}

TEST(TexLayout, FractionStandsTallerThanItsParts)
{
    const DrawList a = set("a");
    const DrawList fraction = set("\\frac{a}{b}");
    EXPECT_GT(fraction.height, a.height);
    EXPECT_GT(fraction.depth, set("b").depth);
    EXPECT_EQ(count_rules(fraction), 1u);
    // Numerator above the rule, denominator below the baseline.
    const auto g = glyphs(fraction);
    // The indexing below needs both glyphs: g[0] is the numerator, g[1] the denominator.
    // fraction.height is the y of the baseline, so the two checks place them on opposite sides of
    // it.
    ASSERT_EQ(g.size(), 2u);
    EXPECT_LT(g[0].y, fraction.height);
    EXPECT_GT(g[1].y, fraction.height);
    // Display style sets the parts larger than text style.
    EXPECT_GT(total(fraction), total(set("\\frac{a}{b}", false)));
    EXPECT_GT(glyphs(fraction)[0].scale, glyphs(set("\\frac{a}{b}", false))[0].scale);
    // \binom has no rule and gets parentheses.
    EXPECT_EQ(count_rules(set("\\binom{n}{k}")), 0u);
    // Two letters and two parentheses make four; more are allowed because a parenthesis may be
    // built from several pieces.
    EXPECT_GE(glyphs(set("\\binom{n}{k}")).size(), 4u);
}

TEST(TexLayout, ScriptsShiftUpAndDownAndShrink)
{
    const DrawList sup = set("x^2");
    const DrawList sub = set("x_2");
    const auto sup_glyphs = glyphs(sup);
    const auto sub_glyphs = glyphs(sub);
    ASSERT_EQ(sup_glyphs.size(), 2u);
    ASSERT_EQ(sub_glyphs.size(), 2u);
    // The height of a list is also the y of its baseline. Each formula needs its own, since a
    // superscript raises the top of the box and so moves the baseline down.
    const float baseline_sup = sup.height;
    const float baseline_sub = sub.height;
    EXPECT_LT(sup_glyphs[1].y, baseline_sup - 0.2F);
    EXPECT_GT(sub_glyphs[1].y, baseline_sub + 0.1F);
    EXPECT_LT(sup_glyphs[1].scale, 1.0F);
    EXPECT_GT(sup_glyphs[1].x, sup_glyphs[0].x);

    // Both at once keep the minimum gap between them.
    const auto both = glyphs(set("x_i^2")); // base, superscript, subscript
    ASSERT_EQ(both.size(), 3u);
    EXPECT_LT(both[1].y, both[2].y);
    // Both scripts start near the right edge of the base; the tolerance leaves room for a small
    // sideways shift between them.
    EXPECT_NEAR(both[1].x, both[2].x, 0.1F);
    // Script of script shrinks further; cramped styles raise superscripts less.
    const auto nested = glyphs(set("x^{y^z}"));
    EXPECT_LT(nested[2].scale, nested[1].scale);
    const DrawList in_denominator = set("\\frac{1}{x^2}");
    const auto d = glyphs(in_denominator);
    // Glyph 0 is the numerator 1, so the raise is measured from x at index 1 to its superscript at
    // index 2. It comes out positive because the higher glyph has the smaller y.
    const float cramped_raise = d[1].y - d[2].y;
    const float normal_raise = sup_glyphs[0].y - sup_glyphs[1].y;
    EXPECT_LT(cramped_raise, normal_raise);
}

TEST(TexLayout, BigOperatorsTakeLimitsInDisplayStyle)
{
    const DrawList display = set("\\sum_{i=1}^{n} i", true);
    const DrawList inline_ = set("\\sum_{i=1}^{n} i", false);
    const auto dg = glyphs(display);
    const auto ig = glyphs(inline_);
    // Display: the larger variant, with the limits stacked above and below.
    EXPECT_NE(dg[0].glyph, ig[0].glyph);
    const GlyphItem& op = dg[0];
    // The limits are found by position instead of index: the glyph with the smallest y is the
    // upper limit, the one with the largest y belongs to the lower limit.
    const GlyphItem& upper = *std::min_element(dg.begin(), dg.end(), [](auto& a, auto& b) { return a.y < b.y; });
    const GlyphItem& lower = *std::max_element(dg.begin(), dg.end(), [](auto& a, auto& b) { return a.y < b.y; });
    // Metrics such as height, depth and advance are stored unscaled and must be multiplied by the
    // glyph's scale. This expression is the top edge of the operator, and the next one is its
    // bottom edge.
    EXPECT_LT(upper.y, op.y - op.height * op.scale);
    EXPECT_GT(lower.y, op.y + op.depth * op.scale);
    // A lower limit that starts left of the operator's right edge is stacked under it, not set
    // beside it as a script.
    EXPECT_LT(lower.x, op.x + op.advance);
    // Inline: scripts to the right.
    EXPECT_GT(ig[1].x, ig[0].x + ig[0].advance * ig[0].scale - 0.01F);
    // Integrals keep their scripts beside them even in display style.
    const auto integral = glyphs(set("\\int_0^1 x"));
    EXPECT_GT(integral[1].x, integral[0].x + 0.2F);
}

TEST(TexLayout, DelimitersGrowThroughVariantsThenAssemblies)
{
    const std::uint32_t paren = glyph_of('(');
    const auto small = glyphs(set("\\left( x \\right)"));
    EXPECT_EQ(small.front().glyph, paren);

    // Fractions nested in both halves make the content too tall for the base parenthesis, so
    // another glyph has to be chosen.
    const auto medium = glyphs(set("\\left( \\frac{\\frac{a}{b}}{\\frac{c}{d}} \\right)"));
    EXPECT_NE(medium.front().glyph, paren);
    EXPECT_GT(medium.front().height * medium.front().scale, small.front().height);

    std::string rows = "\\left( \\begin{matrix}";
    // Twelve rows are meant to outgrow the single-glyph variants and force a parenthesis assembled
    // from pieces.
    for (int i = 0; i < 12; ++i)
        rows += "x \\\\ ";
    rows += "\\end{matrix} \\right)";
    const DrawList tall = set(rows);
    const auto tall_glyphs = glyphs(tall);
    // 12 cells plus an assembly of several pieces on each side.
    EXPECT_GE(tall_glyphs.size(), 12u + 2 * 3u);
    std::set<std::uint32_t> distinct;
    for (const GlyphItem& g : tall_glyphs)
        distinct.insert(g.glyph);
    // The letter x accounts for one glyph id, so the parentheses must contribute at least three
    // more. One oversized glyph on each side would give only three in total.
    EXPECT_GE(distinct.size(), 4u);
    // The delimiters cover the content.
    EXPECT_GT(total(tall), 12 * 1.0F);

    // \big and friends step up in size.
    float previous = 0;
    for (const char* size : {"\\big(", "\\Big(", "\\bigg(", "\\Bigg("}) {
        const auto g = glyphs(set(size));
        // Full vertical extent of the first piece, height plus depth, at its drawn scale.
        // Comparing it with the previous size demands a strict increase over the four commands.
        const float extent = (g.front().height + g.front().depth) * g.front().scale;
        EXPECT_GT(extent, previous) << size;
        previous = extent;
    }
}

TEST(TexLayout, RadicalCoversItsBodyWithARule)
{
    const DrawList root = set("\\sqrt{x}");
    EXPECT_EQ(count_rules(root), 1u);
    EXPECT_GT(root.height, set("x").height);
    const DrawList tall = set("\\sqrt{\\frac{a}{b}}");
    EXPECT_GT(total(tall), total(set("\\frac{a}{b}")));
    // The taller body must select a different radical glyph, not the same sign with a longer rule.
    EXPECT_NE(glyphs(tall).front().glyph, glyphs(root).front().glyph);
    // The degree sits small and raised in the crook of the sign.
    const auto indexed = glyphs(set("\\sqrt[3]{x}")); // degree, sign, body
    ASSERT_EQ(indexed.size(), 3u);
    EXPECT_LT(indexed[0].scale, 0.6F);
    // The right edge of the degree, with its advance scaled, has to end before the body begins.
    EXPECT_LT(indexed[0].x + indexed[0].advance * indexed[0].scale, indexed[2].x);
    // Compares bottom edges: the degree must end at least 0.3 above the foot of the sign, since y
    // grows downward.
    EXPECT_LT(indexed[0].y + indexed[0].depth * indexed[0].scale, indexed[1].y + indexed[1].depth - 0.3F);
}

TEST(TexLayout, SpacingFollowsAtomClasses)
{
    // Braces turn the plus into an ordinary atom, which loses the medium space on both sides.
    EXPECT_GT(set("a+b").width, set("a{+}b").width); // binary vs ordinary
    // In TeX a relation has 5 mu on each side and a binary operator 4 mu, a difference of 2/18 or
    // about 0.11 over both sides. The slack of 0.05 allows for unequal glyph widths.
    EXPECT_GT(set("a=b").width, set("a+b").width - 0.05F); // relations get thick spaces
    // Taking a away from a-b leaves the minus, b and the binary spacing. A leading minus has no
    // left operand and so no such spacing, which makes -b narrower than that remainder.
    EXPECT_LT(set("-b").width, set("a-b").width - set("a").width + 0.01F); // unary minus
    // A quad is one em; 0.9 leaves a margin.
    EXPECT_GT(set("a\\quad b").width, set("ab").width + 0.9F);
    EXPECT_LT(set("a\\!b").width, set("ab").width);
}

// The space from the end of one glyph's advance to the start of the next.
float gap_after(const DrawList& list, char32_t first, char32_t second)
{
    // Takes the first occurrence of each character, searched separately, so both should occur once
    // and in this order. A missing glyph is recorded as a failure and yields 0.
    const auto g = glyphs(list);
    const auto a = std::find_if(g.begin(), g.end(), [&](const GlyphItem& i) { return i.glyph == glyph_of(first); });
    const auto b = std::find_if(g.begin(), g.end(), [&](const GlyphItem& i) { return i.glyph == glyph_of(second); });
    EXPECT_TRUE(a != g.end() && b != g.end());
    return a != g.end() && b != g.end() ? b->x - (a->x + a->advance * a->scale) : 0.0F;
}

TEST(TexLayout, ItalicCorrectionComesBeforeTheSpaceThatFollows)
{
    // TeXbook Appendix G rule 17, then the atom spacing of chapter 18:
    // a thick space (5 mu) before a relation, a thin one from "\,".
    const MathFont& font = **MathFont::instance();
    // The code points are the mathematical italic V and F, which is how plain letters in a formula
    // are drawn; searching for the ASCII letters would find nothing.
    const float italic_v = font.metrics(glyph_of(U'\U0001D449')).italic;
    const float italic_f = font.metrics(glyph_of(U'\U0001D439')).italic;
    // Both corrections must be far larger than the 0.002 tolerance below, or a layout that dropped
    // them could still pass.
    ASSERT_GT(italic_v, 0.05F);
    ASSERT_GT(italic_f, 0.05F);
    // A mu is 1/18 em, so the expected gap is the italic correction plus 5/18, about 0.278. The
    // thin space in the next check adds 3/18, about 0.167.
    EXPECT_NEAR(gap_after(set("V = IR"), U'\U0001D449', U'='), italic_v + 5.0F / 18.0F, 0.002F);
    EXPECT_NEAR(gap_after(set("\\vec{F}\\,dx"), U'\U0001D439', U'\U0001D451'), italic_f + 3.0F / 18.0F, 0.002F);
    // A superscript takes the correction itself; it is not added twice.
    EXPECT_NEAR(set("V^2").width, set("V^{2}").width, 0.001F);
}

TEST(TexLayout, VerticalDotsFollowPlainTeX)
{
    // Three periods 4pt apart under a 6pt kern, at 10pt.
    const DrawList dots = set("\\vdots");
    const auto g = glyphs(dots);
    ASSERT_EQ(g.size(), 3U);
    for (std::size_t i = 0; i < g.size(); ++i) {
        EXPECT_EQ(g[i].glyph, glyph_of(U'.'));
        // 4pt at a 10pt size is 0.4. The list starts with the lowest period, so the offsets from
        // it are 0, -0.4 and -0.8.
        EXPECT_NEAR(g[i].y - g[0].y, -0.4F * static_cast<float>(i), 0.001F);
    }
    // Two steps of 0.4 and the 0.6 kern give 1.4, to which the height of the top period is added.
    EXPECT_NEAR(dots.height, 1.4F + g[0].height, 0.01F);
}

TEST(TexLayout, DotsFollowTheAmsmathRule)
{
    // Centred between binary operators and relations, and before a big
    // operator; on the baseline before anything else.
    constexpr char32_t centred = 0x22EF;
    constexpr char32_t low = 0x2026;
    // The last two entries use the explicit commands where the rule for \dots would choose the
    // other form, so they show that \ldots and \cdots ignore their neighbours.
    const std::pair<const char*, char32_t> cases[] = {
        {"x_1 + \\dots + x_n", centred},
        {"x_1 = \\dots = x_n", centred},
        {"a_1 \\dots \\leq b", centred},
        {"x_1 \\times \\dots \\times x_n", centred},
        {"\\dots \\int f", centred},
        {"x_1, \\dots, x_n", low},
        {"f(x_1 \\dots)", low},
        {"1 \\dots n", low},
        {"x \\dots", low},
        {"a + \\ldots + b", low},
        {"a, \\cdots, b", centred},
    };
    for (const auto& [source, expected] : cases) {
        const auto g = glyphs(set(source));
        const bool drawn =
            std::any_of(g.begin(), g.end(), [&](const GlyphItem& i) { return i.glyph == glyph_of(expected); });
        EXPECT_TRUE(drawn) << source;
    }
}

TEST(TexLayout, AccentsAndBarsSitAbove)
{
    const DrawList hat = set("\\hat{x}");
    const auto g = glyphs(hat);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_GT(hat.height, set("x").height);
    const DrawList wide = set("\\widehat{xyz}");
    EXPECT_GT(glyphs(wide).back().advance, g[0].advance);
    EXPECT_EQ(count_rules(set("\\overline{AB}")), 1u);
    EXPECT_GT(set("\\underline{x}").depth, set("x").depth);
    const DrawList brace = set("\\overbrace{a+b+c}^{n}");
    // The extra 0.3 stands for the brace and the n above it; the content alone would give no
    // increase.
    EXPECT_GT(brace.height, set("a+b+c").height + 0.3F);
}

TEST(TexLayout, MatricesAlignCells)
{
    const DrawList m = set("\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}");
    const auto g = glyphs(m);
    ASSERT_GE(g.size(), 6u);
    // a and c share a column, a and b a row.
    const auto find = [&](char32_t c) {
        // The layout does not draw plain ASCII letters, so each letter is first mapped through the
        // Normal variant to the character whose glyph appears in the list. The result of the
        // search is dereferenced directly, so call this for letters of the matrix.
        const std::uint32_t id = glyph_of(apply_variant(c, MathVariant::Normal));
        return *std::find_if(g.begin(), g.end(), [id](const GlyphItem& i) { return i.glyph == id; });
    };
    EXPECT_NEAR(find('a').y, find('b').y, 1e-4);
    EXPECT_LT(find('a').y, find('c').y);
    EXPECT_LT(find('a').x, find('b').x);
    // The left cells differ in width, a against cc, so the equals signs line up only if the column
    // is aligned, not by chance.
    const DrawList aligned = set("\\begin{aligned} a &= b \\\\ cc &= d \\end{aligned}");
    const std::uint32_t equals = glyph_of('=');
    std::vector<float> equal_x;
    for (const GlyphItem& item : glyphs(aligned))
        if (item.glyph == equals)
            equal_x.push_back(item.x);
    ASSERT_EQ(equal_x.size(), 2u);
    EXPECT_NEAR(equal_x[0], equal_x[1], 1e-4);
}

TEST(TexLayout, ColourAndStyleReachTheItems)
{
    const auto g = glyphs(set("a\\color{red}{b}"));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].color, (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(g[1].color, (Rgba{255, 0, 0, 255}));
    // The colour must end with its braces: the base is red while its superscript returns to the
    // default black.
    const auto scripted = glyphs(set("\\textcolor{red}{x}^2"));
    ASSERT_EQ(scripted.size(), 2u);
    EXPECT_EQ(scripted[0].color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(scripted[1].color, (Rgba{0, 0, 0, 255}));
    const auto blue = glyphs(*typeset("x", true, Rgba{0, 0, 255, 255}));
    EXPECT_EQ(blue[0].color, (Rgba{0, 0, 255, 255}));
}

TEST(TexLayout, TextTheMathFontLacksComesFromTheTextFace)
{
    // The text face depends on the fonts installed on the machine and can be null, in which case
    // there is nothing to compare.
    if (!(*MathFont::instance())->text_face())
        GTEST_SKIP() << "no CJK font installed";
    const auto g = glyphs(set("\\text{速度 v}"));
    // Four characters give three glyphs because the space moves the position without adding an
    // item. Index 2 is therefore the v, which the math font has.
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].face, static_cast<std::uint8_t>(FaceId::Text));
    EXPECT_EQ(g[2].face, static_cast<std::uint8_t>(FaceId::Math));
    EXPECT_GT(g[0].advance, 0.8F); // a full-width character
}

} // namespace
} // namespace scrivlet::texmath
