/*
 * Builds small trees of boxes, text runs and images, lays them out and checks frames and total
 * heights. The later cases limit the layout to a band and work with pairs: one tree keeps earlier
 * layouts, reuses estimates or spreads them over several calls, while a second one, built alike
 * but laid out plainly, gives the expected result. This relies on sections() and table() building
 * the same tree at each call, and on both trees of a pair getting the same changes.
 * expect_same_places() then walks the two side by side.
 */
#include "src/kit/canvas/canvas_layout.h"

#include <gtest/gtest.h>

namespace scrivlet::kit::canvas {
namespace {

std::unique_ptr<Element> fixed(float width, float height)
{
    auto box = Element::box();
    box->width = width;
    box->height = height;
    return box;
}

float layout(Element& root, float width)
{
    return layout_tree(root, width, nullptr);
}

TEST(CanvasLayout, ColumnStacksAndStretchesChildren)
{
    auto column = Element::box(Direction::Column);
    column->padding = {10, 20, 10, 20};
    auto* first = column->add(Element::box());
    first->height = 30;
    first->margin = {5, 0, 5, 0};
    auto* second = column->add(fixed(50, 20));
    // The sum is 80. The first box has no width of its own and takes 300 - 40 = 260, at y 10 + 5 =
    // 15. The second keeps its width of 50 and starts at 15 + 30 + 5 = 50, since frames leave out
    // the margins.
    EXPECT_FLOAT_EQ(layout(*column, 300), 10 + 5 + 30 + 5 + 20 + 10);
    EXPECT_EQ(first->frame, QRectF(20, 15, 260, 30));
    EXPECT_EQ(second->frame, QRectF(20, 50, 50, 20));
}

TEST(CanvasLayout, GrowSharesFreeSpaceByWeightFromBasisZero)
{
    auto row = Element::box(Direction::Row);
    auto* a = row->add(Element::box());
    a->grow = 4;
    a->basis = 0;
    auto* b = row->add(Element::box());
    b->grow = 3;
    b->basis = 0;
    auto* fixed_item = row->add(fixed(30, 10));
    fixed_item->shrink = 0;
    // The fixed item leaves 350 pixels, shared 4 to 3: 350 * 4 / 7 = 200 and 350 * 3 / 7 = 150.
    // With a basis of zero the shares depend on the weights alone.
    layout(*row, 380);
    EXPECT_FLOAT_EQ(a->frame.width(), 200);
    EXPECT_FLOAT_EQ(b->frame.width(), 150);
    EXPECT_FLOAT_EQ(fixed_item->frame.x(), 350);
    EXPECT_FLOAT_EQ(a->frame.height(), 10) << "boxes stretch to the line height";
}

TEST(CanvasLayout, ShrinkByWeightedBasisRespectsMinAndZeroShrink)
{
    auto row = Element::box(Direction::Row);
    auto* keep = row->add(fixed(100, 10));
    keep->shrink = 0;
    auto* a = row->add(Element::box());
    a->basis = 200;
    auto* b = row->add(Element::box());
    b->basis = 100;
    b->min_width = 90;
    // The bases add up to 400 in a row of 300. What b holds back at its minimum is not taken from
    // a instead, so the items end up 100 + 133.33 + 90 = 323.33 wide and overrun the row.
    layout(*row, 300);
    EXPECT_FLOAT_EQ(keep->frame.width(), 100);
    // 100 px too much: a gives 2/3, b would give 1/3 but stops at its minimum.
    EXPECT_NEAR(a->frame.width(), 200 - 66.67, 0.01);
    EXPECT_FLOAT_EQ(b->frame.width(), 90);
}

TEST(CanvasLayout, WrapBreaksLinesAndFullWidthForcesABreak)
{
    auto row = Element::box(Direction::Row);
    row->wrap = true;
    auto* a = row->add(fixed(60, 10));
    auto* b = row->add(fixed(60, 20));
    auto* c = row->add(fixed(60, 15));
    // An empty item of full width takes a line to itself without any height, so it ends the line
    // of c and adds no space.
    auto* line_break = row->add(Element::empty());
    line_break->full_width = true;
    auto* d = row->add(fixed(10, 5));
    // Two boxes of 60 fit into 150, a third does not. Each line is as high as its tallest box, so
    // the second starts at 20, and both the break and d at 35, which makes 40 in total.
    EXPECT_FLOAT_EQ(layout(*row, 150), 20 + 15 + 0 + 5);
    EXPECT_EQ(a->frame.topLeft(), QPointF(0, 0));
    EXPECT_EQ(b->frame.topLeft(), QPointF(60, 0));
    EXPECT_EQ(c->frame.topLeft(), QPointF(0, 20));
    EXPECT_EQ(d->frame.topLeft(), QPointF(0, 35));
}

TEST(CanvasLayout, MaxWidthCapsAndCentredRowCentres)
{
    auto row = Element::box(Direction::Row);
    row->justify = Justify::Center;
    auto* block = row->add(Element::box());
    block->full_width = true;
    block->width = 500;
    block->max_width = 200;
    // The cap wins over both the full width and the width of 500, and centring works with the
    // capped size: (600 - 200) / 2 = 200.
    layout(*row, 600);
    EXPECT_EQ(block->frame, QRectF(200, 0, 200, 0));
}

TEST(CanvasLayout, TextWrapsToItsWidthAndGrowsTaller)
{
    TextRunStyle style;
    style.size = 16;
    style.line_height = 1.5;
    auto column = Element::box();
    auto* text = column->add(Element::text_run(QStringLiteral("many words that need more than one line"), style));
    layout(*column, 2000);
    EXPECT_FLOAT_EQ(text->frame.height(), 24);
    layout(*column, 60);
    // More than 72 pixels at 24 a line means at least four lines.
    EXPECT_GT(text->frame.height(), 24 * 3);
}

TEST(CanvasLayout, ScrollingColumnKeepsLongLinesWhole)
{
    TextRunStyle style;
    style.wrap = false;
    auto pre = Element::box(Direction::Column);
    pre->scroll_x = true;
    auto* line = pre->add(Element::box());
    line->add(Element::text_run(QString(200, QLatin1Char('x')), style));
    // The run that may not wrap widens the box around it, while the scrolling box keeps the 100
    // pixels it was given and reports the full extent in content_width.
    layout(*pre, 100);
    EXPECT_GT(pre->content_width, 500);
    EXPECT_GT(line->frame.width(), 500);
    EXPECT_FLOAT_EQ(pre->frame.width(), 100);
}

TEST(CanvasLayout, ImagesTakeTheirAspectRatio)
{
    QImage image(400, 200, QImage::Format_RGB32);
    auto column = Element::box();
    auto* sized = column->add(Element::image(QStringLiteral("a")));
    sized->width = 120;
    auto* natural = column->add(Element::image(QStringLiteral("a")));
    natural->max_width = 712;
    auto* missing = column->add(Element::image(QStringLiteral("missing")));
    // A width of 120 gives a height of 120 * 200 / 400 = 60. The maximum of 712 only limits, so
    // the second image stays at its own 400 pixels. A null image takes no height.
    layout_tree(*column, 1000, [&](const QString& source) { return source == "a" ? image : QImage(); });
    EXPECT_EQ(sized->frame.size(), QSizeF(120, 60));
    EXPECT_EQ(natural->frame.size(), QSizeF(400, 200));
    EXPECT_EQ(missing->frame.height(), 0);
}

// Sections of paragraphs: wrapping rows of text runs of varied lengths.
std::unique_ptr<Element> sections(int count)
{
    auto page = Element::box(Direction::Column);
    for (int s = 0; s < count; ++s) {
        auto* section = page->add(Element::box(Direction::Column));
        section->margin = {8, 0, 8, 0};
        for (int p = 0; p < 4; ++p) {
            auto* row = section->add(Element::box(Direction::Row));
            row->wrap = true;
            row->full_width = true;
            // The lengths follow from the indexes alone and lie between 5 and 44 letters: s = 1, p
            // = 2 and r = 1 give 20 % 40 + 5 = 25.
            for (int r = 0; r < 3; ++r)
                row->add(Element::text_run(
                    QString((s * 7 + p * 5 + r * 3) % 40 + 5, QLatin1Char('w')) + QLatin1Char(' '), TextRunStyle{}));
        }
    }
    return page;
}

// Every element laid out in `fresh` is laid out in `kept` too, in the same place.
void expect_same_places(const Element& kept, const Element& fresh)
{
    // The reverse is allowed: the kept tree may have laid out parts that the fresh one has not.
    if (!fresh.laid_out)
        return;
    // A fatal failure leaves only this call, so the siblings are still compared.
    ASSERT_TRUE(kept.laid_out);
    EXPECT_EQ(kept.frame, fresh.frame);
    ASSERT_EQ(kept.children.size(), fresh.children.size());
    for (std::size_t i = 0; i < kept.children.size(); ++i)
        expect_same_places(*kept.children[i], *fresh.children[i]);
}

TEST(CanvasLayout, KeptLayoutsLandWhereAFreshLayoutPutsThem)
{
    auto kept = sections(60);
    auto fresh = sections(60);
    const auto lay_out = [](Element& page, Band band, bool keep) {
        return layout_tree(page, 300, nullptr, band, keep);
    };
    for (Element* page : {kept.get(), fresh.get()})
        lay_out(*page, Band{0, 800}, false);
    // Content added above moves everything laid out below it; then the band moves down.
    for (auto& page : {std::ref(kept), std::ref(fresh)}) {
        auto& children = page.get()->children;
        // Both trees get the same new section, so the argument that keeps layouts is all that sets
        // them apart from here on.
        children.insert(children.begin(), sections(1));
    }
    for (const Band band : {Band{0, 800}, Band{500, 1300}}) {
        EXPECT_FLOAT_EQ(lay_out(*kept, band, true), lay_out(*fresh, band, false));
        expect_same_places(*kept, *fresh);
    }
}

TEST(CanvasLayout, EstimatesKeptFromEarlierWidthsGiveAFreshLayoutsHeights)
{
    // A band at the top: most sections are estimated, at each width anew or
    // from what an earlier layout at that width kept.
    const Band top{0, 400};
    auto switched = sections(60);
    // The list returns to 300 and 180 after other widths, brings in 240 midway and has 180 twice
    // in a row.
    for (const float width : {300.0F, 180.0F, 300.0F, 240.0F, 180.0F, 180.0F, 300.0F}) {
        // A new tree at each width has no estimates from other widths to draw on.
        auto fresh = sections(60);
        EXPECT_FLOAT_EQ(layout_tree(*switched, width, nullptr, top), layout_tree(*fresh, width, nullptr, top)) << width;
        expect_same_places(*switched, *fresh);
    }
}

TEST(CanvasLayout, ATreeEstimatedAheadLaysOutAsOneThatWasNot)
{
    const Band top{0, 400};
    for (const float width : {300.0F, 180.0F}) {
        auto ahead = sections(60);
        ahead->margin = {4, 10, 4, 6};
        // The margin is set before this call, and the width is that of the layout below, so the
        // estimates are made under the same conditions.
        estimate_tree(*ahead, width);
        auto fresh = sections(60);
        fresh->margin = ahead->margin;
        EXPECT_FLOAT_EQ(layout_tree(*ahead, width, nullptr, top), layout_tree(*fresh, width, nullptr, top)) << width;
        expect_same_places(*ahead, *fresh);
    }
}

// One box of rows of cells sharing the width, as the HTML preview builds a
// table; the cells' texts vary in length, so their heights vary with the width.
std::unique_ptr<Element> table(int rows, int columns)
{
    auto page = Element::box(Direction::Column);
    auto* body = page->add(Element::box(Direction::Column));
    for (int r = 0; r < rows; ++r) {
        auto* row = body->add(Element::box(Direction::Row));
        row->full_width = true;
        for (int c = 0; c < columns; ++c) {
            auto* slot = row->add(Element::box(Direction::Column));
            // Equal weights, a zero basis and no minimum make the columns equally wide whatever
            // their text: 12 columns in 180 pixels get 15 each.
            slot->grow = 1.0F;
            slot->basis = 0.0F;
            slot->min_width = 0.0F;
            // The lengths rotate from row to row. With 12 columns, row 0 runs from 1 to 12
            // letters, and row 1 from 2 to 12 and then 1.
            slot->add(Element::text_run(QString((r + c) % columns + 1, QLatin1Char('w')), TextRunStyle{}));
        }
    }
    return page;
}

TEST(CanvasLayout, LayoutsAllowedFewEstimatesEachEndLikeOneAllowedAll)
{
    // A band at the top, and one further down whose place depends on the
    // heights above it.
    for (const Band band : {Band{-300, 600}, Band{2000, 2900}}) {
        auto sliced = table(300, 12);
        // These estimates are for a width of 300, so those for the layouts at 180 are still to be
        // made.
        estimate_tree(*sliced, 300);
        auto fresh = table(300, 12);
        const float fresh_height = layout_tree(*fresh, 180, nullptr, band);
        EstimateAllowance allowance{37}; // runs out inside rows
        float height = layout_tree(*sliced, 180, nullptr, band, false, &allowance);
        EXPECT_TRUE(allowance.deferred) << "the table is not estimated whole";
        // The rows in view are where they will stay, unless the heights above them are still to come.
        const auto& rows = sliced->children[0]->children;
        const auto& fresh_rows = fresh->children[0]->children;
        // A band that starts above the page has no rows before it, so its rows can be compared
        // after the first layout already. For the other band this loop does not run.
        for (std::size_t i = 0; band.top < 0 && i < rows.size(); ++i)
            expect_same_places(*rows[i], *fresh_rows[i]);
        int layouts = 1;
        // The same allowance goes into each call until nothing is deferred, and keeping the
        // earlier layouts lets the calls build on each other. The limit of 1000 ends the loop if
        // the work never finishes.
        for (; allowance.deferred && layouts < 1000; ++layouts)
            height = layout_tree(*sliced, 180, nullptr, band, true, &allowance);
        EXPECT_FALSE(allowance.deferred);
        EXPECT_GT(layouts, 10);
        // Without an allowance nothing is held back, so work left undone could show as a changed
        // height.
        EXPECT_FLOAT_EQ(layout_tree(*sliced, 180, nullptr, band, true), height) << "nothing is left to estimate";
        // Further down, rows that came into the band on the way keep their
        // measured heights, as after a scroll.
        if (band.top < 0) {
            EXPECT_FLOAT_EQ(height, fresh_height);
            expect_same_places(*sliced, *fresh);
        }
    }
}

} // namespace
} // namespace scrivlet::kit::canvas
