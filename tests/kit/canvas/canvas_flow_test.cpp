/*
 * Lays out small flows of text runs, inline boxes, images and breaks, and checks the resulting
 * lines, baselines and rectangles. The helpers build a tree and hand back plain pointers into it,
 * so the root has to stay alive while a test reads its fragments. Many widths come from advance(),
 * which measures with the font that font_for() gives for the style, so the expected break points
 * follow the font in use. A test may lay out the same tree again at another width and then reads
 * the new fragments.
 */
#include "src/kit/canvas/canvas_flow.h"
#include "src/kit/canvas/canvas_layout.h"

#include "tests/kit/canvas/flow_lines.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace scrivlet::kit::canvas {
namespace {

// At the default size a line is 16 * 1.5 = 24 pixels high.
TextRunStyle style_of(float size = 16.0F)
{
    TextRunStyle style;
    style.size = size;
    style.line_height = 1.5F;
    return style;
}

float advance(const QString& text, const TextRunStyle& style = style_of())
{
    return static_cast<float>(QFontMetricsF(font_for(style)).horizontalAdvance(text));
}

std::unique_ptr<Element> flow()
{
    auto box = Element::box();
    box->flow = true;
    box->text_style = style_of();
    return box;
}

Element* add_run(Element& parent, const QString& text, TextRunStyle style = style_of())
{
    return parent.add(Element::text_run(text, style));
}

Element* add_inline(Element& parent)
{
    auto box = Element::box();
    box->inline_box = true;
    box->text_style = style_of();
    return parent.add(std::move(box));
}

using test::lines;

TEST(CanvasFlow, AWordSplitOverElementsBreaksOnlyAsAWhole)
{
    // "xx yyyyy zz", the word in the middle made of three runs.
    auto root = flow();
    Element* before = add_run(*root, "xx yy");
    Element* middle = add_run(*add_inline(*root), "yy");
    Element* after = add_run(*root, "y zz");
    // The widths fall just short of the split word, between the two letters of the last word, and
    // just past the whole text. In the first case the run "xx yy" is itself broken, since its "yy"
    // has to move down with the rest of the word.
    const std::pair<float, std::vector<QString>> cases[] = {
        {advance("xx yyyyy") - 1, {"xx", "yyyyy zz"}},
        {advance("xx yyyyy z"), {"xx yyyyy", "zz"}},
        {advance("xx yyyyy zz") + 1, {"xx yyyyy zz"}},
    };
    for (const auto& [width, expected] : cases) {
        layout_tree(*root, width, nullptr);
        EXPECT_EQ(lines(*root), expected) << width;
        // The last fragment of this run is the one with its part of the word, whether or not "xx"
        // stayed on a line above.
        const float word_line = before->fragments.back().baseline;
        EXPECT_EQ(middle->fragments.at(0).baseline, word_line) << width;
        EXPECT_EQ(after->fragments.at(0).baseline, word_line) << width;
    }
}

TEST(CanvasFlow, CjkTextBreaksBetweenCharactersAcrossElements)
{
    auto root = flow();
    add_run(*root, QStringLiteral("中文中"));
    add_run(*add_inline(*root), QStringLiteral("文中"));
    add_run(*root, QStringLiteral("文。"));
    // There is room for four characters, with half a pixel against rounding. The line ends after
    // the first character of the inline box, so the break falls inside an element and not at its
    // edge.
    layout_tree(*root, advance(QStringLiteral("中文中文")) + 0.5F, nullptr);
    EXPECT_EQ(lines(*root), (std::vector<QString>{QStringLiteral("中文中文"), QStringLiteral("中文。")}));
}

TEST(CanvasFlow, TextAfterAnInlineElementFillsTheLineBeforeBreaking)
{
    auto root = flow();
    add_run(*root, "see ");
    Element* code = add_run(*add_inline(*root), "code");
    Element* rest = add_run(*root, " and then some more words");
    // The last run starts on the line where the inline box ended and breaks after "then", instead
    // of moving down whole.
    layout_tree(*root, advance("see code and then") + 1.0F, nullptr);
    EXPECT_EQ(lines(*root), (std::vector<QString>{"see code and then", "some more words"}));
    EXPECT_EQ(rest->fragments.at(0).baseline, code->fragments.at(0).baseline);
}

TEST(CanvasFlow, ALineHasOneBaselineAndTheHeightOfItsTallestPart)
{
    auto root = flow();
    Element* small = add_run(*root, "12 ", style_of(12));
    Element* large = add_run(*root, "Big ", style_of(24));
    Element* cjk = add_run(*root, QStringLiteral("数据 "));
    auto image = Element::image("pic.png");
    image->width = 30.0F;
    image->height = 50.0F;
    Element* atom = root->add(std::move(image));
    const float height = layout_tree(*root, 600, nullptr);
    const float baseline = small->fragments.at(0).baseline;
    EXPECT_EQ(large->fragments.at(0).baseline, baseline);
    EXPECT_EQ(cjk->fragments.at(0).baseline, baseline);
    EXPECT_FLOAT_EQ(atom->frame.bottom(), baseline) << "an image stands on the baseline";
    EXPECT_GE(height, 50.0F);
    // The largest text asks for 36 pixels, so the image with its 50 decides the height.
    EXPECT_GE(height, 24.0F * 1.5F);
}

TEST(CanvasFlow, ALineStandsOnTheMetricsOfTheApplicationFontInUse)
{
    const QFont before = QGuiApplication::font();
    // The first family comes round again, so metrics remembered from the font before it would show
    // up as a wrong baseline.
    for (const char* family : {"DejaVu Sans", "Noto Sans CJK SC", "DejaVu Sans"}) {
        QFont font = before;
        font.setFamily(QString::fromLatin1(family));
        QGuiApplication::setFont(font);
        auto root = flow();
        Element* run = add_run(*root, "text");
        layout_tree(*root, 600, nullptr);
        const QFontMetricsF metrics(font_for(style_of()));
        const float line = 16.0F * 1.5F;
        const auto ascent = static_cast<float>(metrics.ascent());
        // What the line height leaves beyond ascent and descent is split evenly above and below
        // the text. With an ascent of 15 and a descent of 4, a line of 24 leaves 5, and the
        // baseline sits at 15 + 2.5 = 17.5.
        const float above = ascent + (line - ascent - static_cast<float>(metrics.descent())) / 2.0F;
        EXPECT_FLOAT_EQ(run->fragments.at(0).baseline, above) << family;
    }
    // The application font belongs to the whole process, so without this later tests would run
    // with another one.
    QGuiApplication::setFont(before);
}

TEST(CanvasFlow, LineBreaksEmptyLinesAndBlocks)
{
    auto root = flow();
    add_run(*root, "one");
    root->add(Element::line_break(style_of()));
    // The first break ends the line of "one". The second has nothing before it and makes an empty
    // line, which puts "two" on the third.
    root->add(Element::line_break(style_of()));
    add_run(*root, "two");
    auto block = Element::box();
    block->full_width = true;
    block->height = 10.0F;
    Element* placed = root->add(std::move(block));
    Element* three = add_run(*root, "three");
    const float height = layout_tree(*root, 600, nullptr);
    EXPECT_EQ(lines(*root), (std::vector<QString>{"one", "two", "three"}));
    const float line = 16.0F * 1.5F;
    // Three lines of 24 put the block at 72 and the text after it at 82, and the fourth line ends
    // at 106.
    EXPECT_FLOAT_EQ(placed->frame.top(), 3 * line) << "the empty line takes its height";
    EXPECT_FLOAT_EQ(placed->frame.width(), 600);
    EXPECT_FLOAT_EQ(three->fragments.at(0).rect.top(), 3 * line + 10);
    EXPECT_FLOAT_EQ(height, 4 * line + 10);
}

TEST(CanvasFlow, InlineBoxEdgesTakeRoomAndEachLineGetsItsPart)
{
    auto root = flow();
    add_run(*root, "a");
    Element* box = add_inline(*root);
    box->padding = {2, 6, 2, 6};
    box->margin = {0, 3, 0, 3};
    box->background = Qt::gray;
    Element* inside = add_run(*box, "code words");
    Element* after = add_run(*root, "b");
    layout_tree(*root, 600, nullptr);
    // The left margin of 3 and the left padding of 6 lie between the outer and the inner text, and
    // the same 9 pixels follow on the right.
    EXPECT_FLOAT_EQ(inside->fragments.at(0).rect.left(), advance("a") + 3 + 6);
    EXPECT_FLOAT_EQ(after->fragments.at(0).rect.left(), inside->fragments.at(0).rect.right() + 6 + 3);
    ASSERT_EQ(box->fragments.size(), 1U);
    EXPECT_TRUE(box->fragments[0].first && box->fragments[0].last);

    // This leaves room for the box's left edge and "code ", but not for "words". Of the two parts,
    // the one flagged first holds the beginning of the box and the one flagged last its end.
    layout_tree(*root, advance("a") + 9 + advance("code ") + 1, nullptr);
    ASSERT_EQ(box->fragments.size(), 2U) << "the box breaks with its text";
    EXPECT_TRUE(box->fragments[0].first && !box->fragments[0].last);
    EXPECT_TRUE(!box->fragments[1].first && box->fragments[1].last);
    EXPECT_LT(box->fragments[0].rect.bottom(), box->fragments[1].rect.bottom());
}

TEST(CanvasFlow, TrailingSpacesHangAndLinesAlign)
{
    auto root = flow();
    root->justify = Justify::Center;
    Element* word = add_run(*root, "word ");
    layout_tree(*root, advance("word") + 40, nullptr);
    EXPECT_EQ(lines(*root), (std::vector<QString>{"word"}));
    // Half of the 40 spare pixels goes to the left. If the space counted towards the line, the
    // word would start further left.
    EXPECT_NEAR(word->fragments.at(0).rect.left(), 20, 0.01) << "the space at the end is not centred";

    layout_tree(*root, advance("word"), nullptr);
    EXPECT_EQ(word->fragments.size(), 1U) << "the hanging space needs no room";
}

TEST(CanvasFlow, AWordLongerThanALineIsCutToFit)
{
    auto root = flow();
    Element* first = add_run(*root, "a ");
    Element* word = add_run(*root, QString(200, QLatin1Char('x')));
    layout_tree(*root, 100, nullptr);
    EXPECT_EQ(first->fragments.size(), 1U);
    ASSERT_GT(word->fragments.size(), 2U);
    EXPECT_GT(word->fragments[0].baseline, first->fragments[0].baseline) << "the long word starts a line";
    for (const Fragment& fragment : word->fragments)
        EXPECT_LE(fragment.rect.width(), 100.5);
    // The last fragment ends at the length of the text, so the cuts reach its final character.
    EXPECT_EQ(word->fragments.back().end, 200);
}

TEST(CanvasFlow, CellTextsAreShapedOncePerFontToMeasureAndOncePerWidthToCut)
{
    // A table of many columns: the same few numbers on every row, each cut
    // to one digit a line in columns narrower than a digit.
    const auto cells = [](const TextRunStyle& style) {
        auto column = Element::box(Direction::Column);
        for (int row = 0; row < 12; ++row) {
            auto cell = flow();
            add_run(*cell, row % 2 == 0 ? QStringLiteral("90817") : QStringLiteral("26354"), style);
            column->add(std::move(cell));
        }
        return column;
    };
    TextRunStyle bold = style_of();
    bold.bold = true;
    TextRunStyle mono = style_of();
    mono.monospace = true;
    struct Layout {
        float width;
        std::uint64_t shaped; // measuring the two numbers in a new font, cutting them at a new width
        std::size_t lines;
    };
    for (const TextRunStyle& style : {style_of(), bold, style_of(24.0F), mono}) {
        // The counts depend on this order. At width 4 each of the two numbers is shaped once to
        // measure and once to cut, 2 + 2 = 4; width 5 needs only new cuts, 2; at 1000 the measured
        // text fits whole, 0. They also need numbers not yet shaped in these fonts, so another
        // test using the same ones could change them.
        for (const Layout& layout : {Layout{4, 4, 5}, Layout{5, 2, 5}, Layout{1000, 0, 1}}) {
            // Each width gets a new tree, so what is reused cannot come from the elements
            // themselves.
            auto column = cells(style);
            // The counter runs on from one layout to the next, so only the difference counts.
            const std::uint64_t shaped = texts_shaped();
            layout_tree(*column, layout.width, nullptr);
            EXPECT_EQ(texts_shaped() - shaped, layout.shaped) << style.size << " " << layout.width;
            for (const auto& cell : column->children) {
                const Element& run = *cell->children[0];
                // Five digits at one a line make five fragments, and the wide layout makes one.
                ASSERT_EQ(run.fragments.size(), layout.lines);
                for (const Fragment& fragment : run.fragments)
                    EXPECT_FLOAT_EQ(static_cast<float>(fragment.rect.width()),
                        advance(run.text.mid(fragment.start, fragment.end - fragment.start), style));
            }
        }
    }
}

} // namespace
} // namespace scrivlet::kit::canvas
