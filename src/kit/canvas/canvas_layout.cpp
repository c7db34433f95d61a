/*
 * Turns a tree of elements into positioned frames: each element is given a border box width and a
 * place, and hands back its height, which moves what follows it. Boxes pass their children on as a
 * flow, a table, a column or flexed rows, while text is broken by QTextLayout. With a band, boxes
 * of a column or table that lie outside it get a measured or estimated height and no layout
 * inside. Sizes, text layouts and estimates are cached on the elements, so a later layout can
 * shift a finished subtree and not redo it. An element tree built anew can first take over
 * matching subtrees from the old one, which brings those caches along.
 */
#include "src/kit/canvas/canvas_layout.h"

#include "src/kit/canvas/canvas_flow.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace scrivlet::kit::canvas {
namespace {

// Large enough for any line, small enough for QTextLayout's fixed-point maths.
constexpr float unbounded_width = 1.0e6F;
// The widest an image without a width of its own is shown.
constexpr float default_image_max_width = 712.0F;
// An average character's width in ems, for heights estimated without layout.
constexpr float estimated_char_width = 0.55F;

// One pass over a tree. Frames are border boxes in the coordinates of the whole tree, so children
// are placed at absolute points and a moved box must move its descendants too. The same object
// serves as the host for flows, which call back into it for each box they hold.
class Layouter : public FlowHost {
public:
    // Keeps a reference to `images`, so the lookup must outlive the object.
    Layouter(
        const ImageLookup& images, std::optional<Band> band, bool keep_laid_out, EstimateAllowance* allowance = nullptr)
        : images_(images),
          band_(band),
          keep_laid_out_(keep_laid_out),
          allowance_(allowance)
    {
    }

    // Lays `element` out with its border box `width` wide and its margin box
    // at `origin`; returns the border box height.
    float place(Element& element, QPointF origin, float width) override
    {
        // Callers pass the margin box's corner; the frame starts inside the margin.
        const QPointF at(origin.x() + element.margin.left, origin.y() + element.margin.top);
        // A finished subtree at the same width can only differ in position, so it is shifted.
        // `complete` matters as well as `laid_out`: a box with a descendant skipped outside the
        // band must be walked again, as that descendant may now be inside.
        if (keep_laid_out_ && element.laid_out && element.complete && element.measured_width == width) {
            move_by(element, at - element.frame.topLeft());
            // The line that held this box may have stretched its frame; going back to its own
            // height lets the new line stretch it afresh.
            element.frame.setHeight(element.measured_height);
            return element.measured_height;
        }
        // Set before the content is laid out, because place_box reads its position and width from
        // the frame.
        element.frame = QRectF(at.x(), at.y(), width, 0.0);
        float height = 0.0F;
        switch (element.kind) {
        case Element::Kind::Text: height = place_text(element, width); break;
        case Element::Kind::Image:
            // Refreshes `image_data`, which image_height reads without looking it up.
            image_of(element);
            height = image_height(element, width);
            break;
        case Element::Kind::Box: height = place_box(element); break;
        }
        if (element.height)
            height = *element.height;
        element.frame.setHeight(height);
        element.laid_out = true;
        // A child skipped outside the band has `laid_out` false, which makes each box up to the
        // root incomplete. An element without children is complete at once.
        element.complete = std::all_of(element.children.begin(), element.children.end(),
            [](const auto& child) { return child->laid_out && child->complete; });
        note_text_layouts(element);
        // The width asked for, not the frame's: a table may narrow its frame, and comparing with
        // that would miss the reuse above on the next pass.
        element.measured_width = width;
        element.measured_height = height;
        return height;
    }

    void move(Element& element, QPointF offset) override { move_by(element, offset); }

    // The height the element is given while outside the band, at `width`.
    float estimated_height(Element& element, float width) { return estimate(element, width); }

    // The border box width an element would like when nothing constrains it.
    float preferred_width(Element& element) override
    {
        // A width of its own is already a border box width, so no padding or border is added.
        if (element.width)
            return clamp_width(element, *element.width);
        float width = 0.0F;
        switch (element.kind) {
        case Element::Kind::Text: width = natural_text_width(element); break;
        case Element::Kind::Image: width = intrinsic_image_width(element); break;
        case Element::Kind::Box:
            // Both content measures leave out the box's own edges, while the children's widths
            // inside them include theirs.
            width = (element.flow ? preferred_flow_width(element, *this) : preferred_box_content_width(element))
                + inner_horizontal(element);
            break;
        }
        // Measuring can create a text layout even if the element is never placed, so the flag is
        // brought up to date here too.
        note_text_layouts(element);
        return clamp_width(element, width);
    }

    // Text that may not wrap, and images, cannot give way, so their least width is their preferred
    // one.
    float min_content_width(Element& element) override
    {
        if (element.width)
            return clamp_width(element, *element.width);
        float width = 0.0F;
        switch (element.kind) {
        case Element::Kind::Text:
            width = element.text_style.wrap ? longest_unbreakable_width(element.text, element.text_style)
                                            : natural_text_width(element);
            break;
        case Element::Kind::Image: width = intrinsic_image_width(element); break;
        case Element::Kind::Box: width = min_content_box_width(element) + inner_horizontal(element); break;
        }
        note_text_layouts(element);
        return clamp_width(element, width);
    }

private:
    // The flag is only ever raised here. Looking one level down is enough, because children note
    // their own layouts when they are measured or placed.
    static void note_text_layouts(Element& element)
    {
        element.holds_text_layout = element.holds_text_layout || element.text_layout
            || std::any_of(element.children.begin(), element.children.end(),
                [](const auto& child) { return child->holds_text_layout; });
    }

    // Fragments hold absolute positions like the frame and move with it. The lines of a text
    // layout are positioned from the element's own top, so they need no change.
    static void move_by(Element& element, QPointF offset)
    {
        if (offset.isNull())
            return;
        element.frame.translate(offset);
        for (Fragment& fragment : element.fragments) {
            fragment.rect.translate(offset);
            fragment.baseline += static_cast<float>(offset.y());
        }
        for (auto& child : element.children)
            move_by(*child, offset);
    }

    static float inner_horizontal(const Element& element)
    {
        return element.padding.horizontal() + element.border.horizontal();
    }

    // The minimum is applied last and wins over a smaller maximum: 120 with a maximum of 100 and a
    // minimum of 150 becomes 150.
    static float clamp_width(const Element& element, float width)
    {
        if (element.max_width)
            width = std::min(width, *element.max_width);
        if (element.min_width)
            width = std::max(width, *element.min_width);
        return std::max(width, 0.0F);
    }

    // Children of 40 and 60 without margins need 100 side by side in a row, but 60 stacked in a
    // column.
    float preferred_box_content_width(Element& element)
    {
        float width = 0.0F;
        for (auto& child : element.children) {
            const float outer = preferred_width(*child) + child->margin.horizontal();
            width = element.direction == Direction::Row ? width + outer : std::max(width, outer);
        }
        return width;
    }

    // The table case comes first, so a table that also scrolls sideways still reports the room of
    // its columns and not zero.
    float min_content_box_width(Element& element)
    {
        // A table inside another asks for its words' room, as in a browser;
        // any other box that scrolls sideways shows any width of its content.
        if (element.table) {
            float width = 0.0F;
            for (const Column& column : table_columns(element))
                width += column.least;
            return width;
        }
        if (element.scroll_x)
            return 0.0F;
        if (element.flow)
            return min_content_flow_width(element, *this);
        float width = 0.0F;
        for (auto& child : element.children) {
            const float outer = min_content_width(*child) + child->margin.horizontal();
            width = element.direction == Direction::Row ? width + outer : std::max(width, outer);
        }
        return width;
    }

    // Both widths include the cell's horizontal margins.
    struct Column {
        float least = 0.0F; // its widest cell's min-content width
        float wanted = 0.0F; // its widest cell's preferred width
    };

    static bool is_table_row(const Element& element)
    {
        return element.kind == Element::Kind::Box && element.direction == Direction::Row && !element.flow;
    }

    // There are as many columns as the longest row has cells; shorter rows leave the later columns
    // as they are. Children that are not rows have no say in the widths.
    std::vector<Column> table_columns(Element& table)
    {
        std::vector<Column> columns;
        for (auto& row : table.children) {
            if (!is_table_row(*row))
                continue;
            if (row->children.size() > columns.size())
                columns.resize(row->children.size());
            for (std::size_t i = 0; i < row->children.size(); ++i) {
                Element& cell = *row->children[i];
                Column& column = columns[i];
                column.least = std::max(column.least, min_content_width(cell) + cell.margin.horizontal());
                column.wanted = std::max(column.wanted, preferred_width(cell) + cell.margin.horizontal());
            }
        }
        // column_widths shares out `wanted - least`, which must not be negative.
        for (Column& column : columns)
            column.wanted = std::max(column.wanted, column.least);
        return columns;
    }

    // Each column gets its least width; what is left of `inner` goes to the
    // columns in proportion to how much more they would like, up to that.
    static std::vector<float> column_widths(const std::vector<Column>& columns, float inner)
    {
        // With least widths 50 and 100, wanted widths 150 and 200 and `inner` 250, the room is 100
        // of the 200 wished for, so the share is 0.5 and the columns become 100 and 150. At
        // `inner` 120 the share is 0 and the columns stay at 50 and 100, wider than the table's
        // box.
        float least = 0.0F;
        float wanted = 0.0F;
        for (const Column& column : columns) {
            least += column.least;
            wanted += column.wanted;
        }
        std::vector<float> widths;
        widths.reserve(columns.size());
        const float room = std::max(inner - least, 0.0F);
        const float share = wanted > least ? std::min(room / (wanted - least), 1.0F) : 0.0F;
        for (const Column& column : columns)
            widths.push_back(column.least + (column.wanted - column.least) * share);
        return widths;
    }

    // Stacks the children like a column, but gives rows the sum of the column widths, even where
    // that exceeds `inner`.
    float place_table(Element& element, QPointF content, float inner)
    {
        // Measuring every cell of a long table again for each scroll step
        // stalled it; its cells change only in a layout that measures anew.
        if (!keep_laid_out_ || element.columns_width != inner) {
            // The widths live on the element together with the `inner` they were made for, so a
            // change of width measures the cells again.
            element.column_widths = column_widths(table_columns(element), inner);
            element.columns_width = inner;
        }
        const std::vector<float>& widths = element.column_widths;
        float total = 0.0F;
        for (const float width : widths)
            total += width;
        float y = 0.0F;
        float widest = 0.0F;
        for (auto& child : element.children) {
            const QPointF at(content.x(), content.y() + y);
            const bool row = is_table_row(*child);
            float width = row ? total : column_child_width(*child, inner);
            float height = 0.0F;
            if (!skip_outside_band(*child, at, width, height)) {
                // The row's total can stay equal while its columns shift, and then place would
                // reuse the row. Clearing `complete` forces it to be laid out; its cells of
                // unchanged width can still be reused.
                if (row) {
                    // A row kept from an earlier layout may have had other columns.
                    for (std::size_t i = 0; i < child->children.size(); ++i)
                        if (child->children[i]->measured_width != widths[i] - child->children[i]->margin.horizontal())
                            child->complete = false;
                    // Hands the widths through place to place_rows, whose signatures have no room
                    // for them.
                    table_widths_ = &widths;
                }
                height = place(*child, at, width);
                // A row that place merely shifted never reached place_rows, so the pointer is
                // still set; left there, the next row laid out elsewhere would take these widths
                // for its own.
                table_widths_ = nullptr;
            }
            y += child->margin.top + height + child->margin.bottom;
            widest = std::max(widest, width + child->margin.horizontal());
        }
        // The widest child's outer width, which may exceed the box.
        element.content_width = widest;
        // A table that needs less room than its box is only as wide as it needs.
        if (!element.width && widest < inner)
            element.frame.setWidth(widest + inner_horizontal(element));
        return y;
    }

    // The cells of a table row, each as wide as its column.
    float place_cells(Element& row, QPointF content, const std::vector<float>& widths)
    {
        // A column's width includes the cell's margins, so they come off for the border box.
        std::vector<Item> items;
        items.reserve(row.children.size());
        for (std::size_t i = 0; i < row.children.size(); ++i) {
            Element& cell = *row.children[i];
            const float size = std::max(widths[i] - cell.margin.horizontal(), 0.0F);
            items.push_back({&cell, size, size});
        }
        float width = 0.0F;
        for (const float column : widths)
            width += column;
        // Not flexible: grow or shrink factors on cells would pull them out of line with the other
        // rows.
        return place_line(items, content, width, Justify::Start, false);
    }

    const QImage& image_of(Element& element)
    {
        // Asked anew each time, so an image that has arrived since the last call is picked up.
        // Without a lookup the element keeps the image it has.
        if (images_)
            element.image_data = images_(element.image_source);
        return element.image_data;
    }

    // An image not at hand shows its alternative text in its place.
    float intrinsic_image_width(Element& element)
    {
        const QImage& image = image_of(element);
        if (image.isNull())
            return std::ceil(
                static_cast<float>(QFontMetricsF(font_for(element.text_style)).horizontalAdvance(element.text)));
        // Device pixels become layout units: 1600 pixels at a ratio of 2 are 800 wide, then capped
        // at 712. An element with a maximum of its own skips that cap and is clamped by
        // preferred_width.
        const auto natural = static_cast<float>(image.width() / image.devicePixelRatio());
        return element.max_width ? natural : std::min(natural, default_image_max_width);
    }

    // Keeps the image's proportions: 800 by 600 shown 400 wide is 300 high. Without an image it is
    // one line for the alternative text, or nothing if there is none.
    float image_height(Element& element, float width)
    {
        const QImage& image = element.image_data;
        if (image.isNull() || image.width() == 0)
            return element.text.isEmpty() ? 0.0F : line_height(element.text_style);
        return width * static_cast<float>(image.height()) / static_cast<float>(image.width());
    }

    static QTextOption text_option(const TextRunStyle& style)
    {
        QTextOption option;
        // A run's own trailing space is what separates it from the next run.
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setWrapMode(style.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        if (style.align == TextAlign::Center)
            option.setAlignment(Qt::AlignHCenter);
        else if (style.align == TextAlign::Right)
            option.setAlignment(Qt::AlignRight);
        return option;
    }

    // Sizes below 1 count as 1, so a line keeps some height whatever the font size.
    static float line_height(const TextRunStyle& style) { return std::max(style.size, 1.0F) * style.line_height; }

    // Lines `width` wide, each line_height tall with the glyphs centred in it.
    static float run_layout(Element& element, float width)
    {
        // The layout is built once and then only broken anew for each width, so later changes to
        // the element's text or style would not reach it.
        auto& layout = element.text_layout;
        if (!layout) {
            layout = std::make_unique<QTextLayout>(element.text, font_for(element.text_style));
            layout->setTextOption(text_option(element.text_style));
        }
        layout->clearLayout();
        const float step = line_height(element.text_style);
        float y = 0.0F;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // Keeps at least a unit of width for boxes squeezed to nothing.
            line.setLineWidth(std::max(width, 1.0F));
            line.setPosition(QPointF(0.0, y + (step - line.height()) / 2.0));
            y += step;
        }
        layout->endLayout();
        // Empty text still takes one line.
        return std::max(y, step);
    }

    // Measured by breaking the shared layout at a width no line reaches, so forced breaks still
    // count and the widest line decides. This replaces the lines of any earlier placing; the text
    // has to be placed afterwards to get lines of its real width. The cached result spares later
    // calls the shaping.
    static float natural_text_width(Element& element)
    {
        if (element.natural_width)
            return *element.natural_width;
        run_layout(element, unbounded_width);
        float width = 0.0F;
        for (int i = 0; i < element.text_layout->lineCount(); ++i)
            width = std::max(width, static_cast<float>(element.text_layout->lineAt(i).naturalTextWidth()));
        // Rounded up, so that a box of this width is not a fraction too narrow for its text.
        element.natural_width = std::ceil(width);
        return *element.natural_width;
    }

    static float place_text(Element& element, float width)
    {
        return run_layout(element, element.text_style.wrap ? width : unbounded_width);
    }

    // A flow takes precedence over a table, and a table over the direction. All four are given the
    // content box and return the content's height, to which the edges are added.
    float place_box(Element& element)
    {
        const QPointF content(element.frame.x() + element.border.left + element.padding.left,
            element.frame.y() + element.border.top + element.padding.top);
        const float inner = std::max(static_cast<float>(element.frame.width()) - inner_horizontal(element), 0.0F);
        float height = element.flow                  ? place_flow(element, content, inner, *this)
            : element.table                          ? place_table(element, content, inner)
            : element.direction == Direction::Column ? place_column(element, content, inner)
                                                     : place_rows(element, content, inner);
        return height + element.padding.vertical() + element.border.vertical();
    }

    // A child's border box width in a column: its own width, or the whole
    // line (images keep their own size).
    float column_child_width(Element& child, float inner)
    {
        // A width of its own may exceed the line; an image is held to the space available, and
        // anything else fills it within its limits.
        const float available = std::max(inner - child.margin.horizontal(), 0.0F);
        if (child.width)
            return clamp_width(child, *child.width);
        if (child.kind == Element::Kind::Image)
            return std::min(preferred_width(child), available);
        return clamp_width(child, available);
    }

    float place_column(Element& element, QPointF content, float inner)
    {
        float y = 0.0F;
        float widest = 0.0F;
        for (auto& child : element.children) {
            const QPointF at(content.x(), content.y() + y);
            // A provisional width for the band check. The preferred width would mean measuring the
            // child's content, which is put off until the child is known to be placed.
            float width = element.scroll_x ? std::max(inner - child->margin.horizontal(), 0.0F)
                                           : column_child_width(*child, inner);
            float height = 0.0F;
            if (!skip_outside_band(*child, at, width, height)) {
                // In a box that scrolls sideways a child is as wide as it likes, but at least
                // fills the line.
                width = element.scroll_x ? std::max(preferred_width(*child), inner - child->margin.horizontal())
                                         : column_child_width(*child, inner);
                height = place(*child, at, width);
            }
            y += child->margin.top + height + child->margin.bottom;
            widest = std::max(widest, width + child->margin.horizontal());
        }
        element.content_width = widest;
        return y;
    }

    // A box of a column that lies wholly outside the band keeps a frame of
    // its known height; nothing inside it is laid out. A box that starts
    // inside the band is laid out without an estimate of its height: a
    // large table's would take all its cells'.
    // `width`: the child's width there.
    bool skip_outside_band(Element& child, QPointF at, float width, float& height)
    {
        // Text and images are laid out wherever they lie; only boxes are skipped.
        if (!band_ || child.kind != Element::Kind::Box)
            return false;
        const float top = static_cast<float>(at.y()) + child.margin.top;
        if (top >= band_->top && top <= band_->bottom)
            return false;
        height = known_height(child, width);
        // The box starts above or below the band here. With a band from 1000 to 2000, a box at 900
        // that is 50 high ends at 950 and is skipped; at 200 high it reaches 1100 and is laid out.
        if (top <= band_->bottom && top + height >= band_->top)
            return false;
        // The caller still advances by this height, so the boxes after it land where they should.
        child.frame = QRectF(at.x() + child.margin.left, top, width, height);
        // Makes the boxes around it incomplete, so a later pass comes back to it. Its measured
        // size stays and gives its exact height while the width is the same.
        child.laid_out = false;
        return true;
    }

    // A height from a real layout at this width is preferred to a guess.
    float known_height(Element& element, float width)
    {
        return element.measured_width == width ? element.measured_height : estimate(element, width);
    }

    // Lines of average characters, without shaping any text. Past the
    // allowance, an element estimated at another width takes that height,
    // and so does every box around it, kept by none: a later layout
    // estimates them at this width, from the elements estimated before.
    float estimate(Element& element, float width)
    {
        // Two estimates are kept, the latest used first, so switching back and forth between two
        // widths computes nothing again.
        auto& known = element.estimates;
        if (known[1].width == width)
            std::swap(known[0], known[1]);
        if (known[0].width == width)
            return known[0].height;
        // An element with no estimate yet (a negative width) is computed even past the allowance,
        // as there is no height to fall back on.
        if (allowance_ && estimated_ >= allowance_->estimates && known[0].width >= 0.0F) {
            allowance_->deferred = true;
            provisional_ = true;
            return known[0].height;
        }
        ++estimated_;
        // Cleared so that the flag tells only of this element's own descendants. An element after
        // a provisional sibling can then still store its height, and the flag is joined with the
        // outer one at the end.
        const bool outer_provisional = std::exchange(provisional_, false);
        float height = 0.0F;
        switch (element.kind) {
        case Element::Kind::Text: {
            // At width 440 and size 16 a character takes 8.8, so 50 fit a line. A text of 120
            // characters then needs 3 lines, 72 high at a line height of 1.5.
            const float per_line =
                std::max(width / (std::max(element.text_style.size, 1.0F) * estimated_char_width), 1.0F);
            const float lines =
                element.text_style.wrap ? std::ceil(static_cast<float>(element.text.size()) / per_line) : 1.0F;
            height = std::max(lines, 1.0F) * line_height(element.text_style);
            break;
        }
        // Images count as no height unless the element sets one; no lookup is made here.
        case Element::Kind::Image: break;
        case Element::Kind::Box: height = estimate_box(element, width); break;
        }
        if (element.height)
            height = *element.height;
        // The new estimate goes first, the former first becomes second and the oldest is dropped.
        // A provisional height is not stored, or it would pass for this width's own.
        if (!provisional_)
            known[1] = std::exchange(known[0], {width, height});
        provisional_ = provisional_ || outer_provisional;
        return height;
    }

    // Goes through known_height for the children, so parts already measured or estimated at the
    // right width are not worked out again.
    float estimate_box(Element& element, float width)
    {
        const float inner = std::max(width - inner_horizontal(element), 0.0F);
        const auto child_width = [inner](const Element& child) {
            return child.width ? *child.width : std::max(inner - child.margin.horizontal(), 0.0F);
        };
        float height = 0.0F;
        if (element.direction == Direction::Column && !element.flow) {
            for (auto& child : element.children)
                height += known_height(*child, child_width(*child)) + child->margin.vertical();
        } else if (!element.wrap && !element.flow) {
            // The row's real widths would need measured text, so each child is taken to get an
            // equal part, and the tallest sets the height.
            const float share = inner / static_cast<float>(std::max<std::size_t>(element.children.size(), 1));
            for (auto& child : element.children)
                height = std::max(height, known_height(*child, share) + child->margin.vertical());
        } else {
            // A paragraph: its runs' text fills lines of the row's width.
            float extent = 0.0F;
            float text_line = 0.0F;
            float tallest = 0.0F;
            for (auto& child : element.children) {
                // A child of full width stands on lines of its own, so its height adds to the
                // total.
                if (child->full_width) {
                    height += known_height(*child, child_width(*child)) + child->margin.vertical();
                    continue;
                }
                const TextExtent run = text_extent(*child);
                if (run.width > 0.0F) {
                    extent += run.width + child->margin.horizontal();
                    text_line = std::max(text_line, run.line);
                } else {
                    tallest = std::max(tallest, known_height(*child, child_width(*child)) + child->margin.vertical());
                }
            }
            // Runs of 950 in all on lines of 300 need 4 lines, 96 high at 24 each. A taller child
            // without text raises the result to its own height and is not added to it.
            height += std::max(tallest, extent > 0.0F ? std::ceil(extent / std::max(inner, 1.0F)) * text_line : 0.0F);
        }
        return height + element.padding.vertical() + element.border.vertical();
    }

    // The estimated width of all the text inside an element if set on one line, and its tallest
    // line height.
    struct TextExtent {
        float width = 0.0F;
        float line = 0.0F;
    };

    static TextExtent text_extent(const Element& element)
    {
        if (element.kind == Element::Kind::Text) {
            const float size = std::max(element.text_style.size, 1.0F);
            return {
                static_cast<float>(element.text.size()) * size * estimated_char_width, line_height(element.text_style)};
        }
        TextExtent extent;
        for (const auto& child : element.children) {
            const TextExtent inner = text_extent(*child);
            extent.width += inner.width;
            extent.line = std::max(extent.line, inner.line);
        }
        // Edges count only around text: a width of zero tells estimate_box to go by the child's
        // height instead.
        if (extent.width > 0.0F)
            extent.width += inner_horizontal(element);
        return extent;
    }

    // `base` is the width before any clamping, which weighs the shrinking; `size` is the border
    // box width to be placed, which flex changes.
    struct Item {
        Element* element;
        float base;
        float size;
    };

    // Taking the pointer also clears it, so that rows nested in the cells are laid out as ordinary
    // rows.
    float place_rows(Element& element, QPointF content, float inner)
    {
        // Only the table's own rows, not a row inside one of its cells.
        if (const auto* widths = std::exchange(table_widths_, nullptr))
            return place_cells(element, content, *widths);
        std::vector<Item> items;
        items.reserve(element.children.size());
        for (auto& child : element.children) {
            // The basis comes before the width, and the preferred width is measured only without
            // either. A child of full width with no width of its own then takes the whole line,
            // whatever its basis.
            float base = child->basis ? *child->basis : child->width ? *child->width : preferred_width(*child);
            if (child->full_width && !child->width)
                base = std::max(inner - child->margin.horizontal(), 0.0F);
            items.push_back({child.get(), base, clamp_width(*child, base)});
        }

        float y = 0.0F;
        std::size_t start = 0;
        while (start < items.size()) {
            // The first item joins its line however wide it is, so each round makes progress.
            std::size_t end = start + 1;
            if (element.wrap) {
                float used = items[start].size + items[start].element->margin.horizontal();
                while (end < items.size()) {
                    const float outer = items[end].size + items[end].element->margin.horizontal();
                    // The margin absorbs rounding in the sums, so items that exactly fill a line
                    // are not broken apart. With `inner` 300 and outer widths of 120, 120 and 100,
                    // two share the first line and the third would make 340, so it starts the
                    // next.
                    if (used + outer > inner + 0.01F)
                        break;
                    used += outer;
                    ++end;
                }
            } else {
                end = items.size();
            }
            y += place_line(std::span<Item>(items.data() + start, end - start), QPointF(content.x(), content.y() + y),
                inner, element.justify);
            start = end;
        }
        return y;
    }

    // Free space of 90 with grow factors 1 and 2 adds 30 and 60. A lack of 60 with bases 100 and
    // 200 and equal shrink factors takes off 20 and 40. It is a single pass: what a limit keeps
    // one item from taking is not passed on to the others.
    static void flex(std::span<Item> line, float free)
    {
        if (free > 0.0F) {
            float grow = 0.0F;
            for (const Item& item : line)
                grow += item.element->grow;
            if (grow <= 0.0F)
                return;
            for (Item& item : line)
                item.size = clamp_width(*item.element, item.size + free * item.element->grow / grow);
            return;
        }
        float weight = 0.0F;
        for (const Item& item : line)
            weight += item.element->shrink * item.base;
        // Also keeps the division below from a zero weight, when nothing may shrink.
        if (free >= 0.0F || weight <= 0.0F)
            return;
        for (Item& item : line) {
            const float share = -free * item.element->shrink * item.base / weight;
            item.size = std::max(item.size - share, item.element->min_width.value_or(0.0F));
        }
    }

    float place_line(std::span<Item> line, QPointF origin, float inner, Justify justify, bool flexible = true)
    {
        const auto used_width = [&line] {
            float used = 0.0F;
            for (const Item& item : line)
                used += item.size + item.element->margin.horizontal();
            return used;
        };
        if (flexible)
            flex(line, inner - used_width());
        // Measured again after flexing, since growing may have used the space up. A line that
        // overflows has nothing left over and starts at the left whatever its justification.
        const float left_over = std::max(inner - used_width(), 0.0F);
        float x = justify == Justify::Center ? left_over / 2.0F : justify == Justify::End ? left_over : 0.0F;
        float height = 0.0F;
        for (Item& item : line) {
            const float box = place(*item.element, QPointF(origin.x() + x, origin.y()), item.size);
            // The line's height is known once each item is placed, so stretching needs a second
            // loop. It changes only the frame and leaves `measured_height` at the box's own
            // height.
            height = std::max(height, box + item.element->margin.vertical());
            x += item.size + item.element->margin.horizontal();
        }
        // Boxes stretch to the line's height, so cells of a row line up.
        for (Item& item : line)
            if (item.element->kind == Element::Kind::Box && !item.element->height)
                item.element->frame.setHeight(height - item.element->margin.vertical());
        return height;
    }

    const ImageLookup& images_;
    std::optional<Band> band_;
    bool keep_laid_out_;
    EstimateAllowance* allowance_;
    // Counts the elements estimated over the whole pass and is compared with the allowance.
    std::size_t estimated_ = 0;
    // The column widths of the table whose row is being placed.
    const std::vector<float>* table_widths_ = nullptr;
    // The estimate under way took a height from another width.
    bool provisional_ = false;
};

// A key of 0 matches nothing, not even another 0.
bool same_content(const std::unique_ptr<Element>& a, const std::unique_ptr<Element>& b)
{
    return a && b && a->key != 0 && a->key == b->key;
}

// Whether any element moved into `new_box` holds a text layout.
bool take_over(Element& old_box, Element& new_box, TakenOver& taken)
{
    // Matches children from both ends, so an edit in the middle leaves the rest reusable: old A B
    // C D against new A X C D gives a prefix of 1 and a suffix of 2. All matching is done before
    // the first move, as moving empties the old box's slots.
    auto& from = old_box.children;
    auto& to = new_box.children;
    std::size_t prefix = 0;
    while (prefix < from.size() && prefix < to.size() && same_content(from[prefix], to[prefix]))
        ++prefix;
    std::size_t suffix = 0;
    // Counting the prefix in keeps a child from being matched twice: for old A A and new A, the
    // prefix takes the one slot and the suffix stays 0.
    while (suffix + prefix < from.size() && suffix + prefix < to.size()
        && same_content(from[from.size() - 1 - suffix], to[to.size() - 1 - suffix]))
        ++suffix;
    bool layouts = false;
    const auto move = [&](std::size_t from_index, std::size_t to_index) {
        layouts = layouts || from[from_index]->holds_text_layout;
        // The pointer stays valid after the move, because the new tree then owns the same object.
        // Entries of `moved` and `displaced` at the same index belong together, and `displaced`
        // owns the element that was replaced.
        taken.moved.push_back(from[from_index].get());
        taken.displaced.push_back(std::exchange(to[to_index], std::move(from[from_index])));
    };
    for (std::size_t i = 0; i < prefix; ++i)
        move(i, i);
    for (std::size_t i = 0; i < suffix; ++i)
        move(from.size() - 1 - i, to.size() - 1 - i);
    // An edit inside a box changes its key but not its shell: look inside.
    if (from.size() == to.size()) {
        for (std::size_t i = prefix; i + suffix < to.size(); ++i) {
            Element& a = *from[i];
            Element& b = *to[i];
            // The call stands before `||`, so it runs even when a layout has been found already.
            if (a.kind == Element::Kind::Box && b.kind == Element::Kind::Box && a.shell != 0 && a.shell == b.shell)
                layouts = take_over(a, b, taken) || layouts;
        }
    }
    // The new box has not been measured yet, so the flag must be raised here for the layouts that
    // came with its children.
    new_box.holds_text_layout = new_box.holds_text_layout || layouts;
    return layouts;
}

} // namespace

// The roots themselves are not compared, only what is below them. The old tree is left with null
// children where subtrees were taken and must not be walked as a whole afterwards.
TakenOver take_over_layout(Element& old_root, Element& new_root)
{
    TakenOver taken;
    take_over(old_root, new_root, taken);
    return taken;
}

namespace {

float root_border_width(const Element& root, float width)
{
    return root.width ? *root.width : std::max(width - root.margin.horizontal(), 0.0F);
}

} // namespace

// Returns the height of the root's margin box. Each call starts a new pass, so the count against
// the allowance begins at zero and `deferred` speaks for this call alone.
float layout_tree(Element& root, float width, const ImageLookup& images, std::optional<Band> band, bool keep_laid_out,
    EstimateAllowance* allowance)
{
    if (allowance)
        allowance->deferred = false;
    Layouter layouter(images, band, keep_laid_out, allowance);
    return layouter.place(root, QPointF(0.0, 0.0), root_border_width(root, width)) + root.margin.vertical();
}

// Stores estimated heights on the elements for a later layout at the same width. With no allowance
// none of them is provisional, and neither text shaping nor images are involved.
void estimate_tree(Element& root, float width)
{
    // Named because the Layouter only refers to it and must not outlive it.
    const ImageLookup no_images;
    Layouter(no_images, std::nullopt, false).estimated_height(root, root_border_width(root, width));
}

} // namespace scrivlet::kit::canvas
