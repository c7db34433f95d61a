/*
 * Drives a MarkdownView through its public calls and checks the text document, geometry and pixels
 * that come out. A test sets up style, hooks, node renderers or an image cache, gives the view a
 * text, waits until the view says it is current, and then reads blocks, formats or a grabbed
 * picture back. Setup goes before the text, because an equal text given later is not built again.
 * Tests of reuse take a second, fresh view of the same text as their reference, and count
 * highlighter calls, measures or layouts to show what was kept. RegionHeights is checked apart,
 * against plain walks.
 */
#include "src/preview/markdown/markdown_view.h"

#include "src/preview/markdown/markdown_builder.h"
#include "src/preview/markdown/region_heights.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

using namespace scrivlet::preview;
using scrivlet::test::wait_until;

namespace {

using SpansOrWait = std::optional<std::vector<CodeSpan>>;

// GoogleTest makes a new fixture for each test, so view_ carries no style, hook or text over from
// another one. The reading helpers look at view_ alone; a test with further views calls the static
// show and reads their documents itself.
class MarkdownViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The width decides where lines wrap and the height how much of a long text is in sight.
        // Tests that read pixels, click at points or count what was laid out depend on this size
        // unless they resize the view.
        view_.resize(800, 600);
        view_.show();
    }

    // Sets the text and waits until the view has laid it out.
    void show_text(std::string text) { show(view_, std::move(text)); }
    // Takes the view as an argument so that reference views go through the same steps as view_.
    // The ASSERT inside leaves only this helper when the wait times out: the test is marked as
    // failed but runs on with whatever the view holds by then.
    static void show(MarkdownView& view, std::string text)
    {
        view.set_text(std::move(text));
        ASSERT_TRUE(wait_until([&] { return view.is_current(); }));
    }

    // toPlainText swaps separators for newlines one for one and keeps an embedded object as a
    // single U+FFFC character. An index into this string is therefore also a position in the
    // document, which format_at, link_at and the cursors below rely on.
    QString plain() const { return view_.document()->toPlainText(); }

    // The block whose text starts with `text`.
    QTextBlock block_starting(const QString& text) const
    {
        // Blocks come in document order, those in table cells included, and the first match wins,
        // so the prefix must not also start an earlier block. With no match, or when the block is
        // out of sight and not laid out yet, the result is an invalid block, which callers check
        // with isValid.
        for (QTextBlock block = view_.document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith(text))
                return block;
        }
        return {};
    }

    QTextCharFormat format_at(int position) const
    {
        QTextCursor cursor(view_.document());
        // A cursor reports the format of the character before it. To read the character at
        // position 4 it has to stand at 5, so `position` must be that of an existing character.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    // Gives one format for each U+FFFC character, in document order: with a formula in the first
    // paragraph and another below, entry 0 belongs to the first. An empty result means that all
    // nodes came out as text.
    std::vector<QTextCharFormat> object_formats() const
    {
        std::vector<QTextCharFormat> found;
        const QString text = plain();
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == QChar::ObjectReplacementCharacter)
                found.push_back(format_at(i));
        }
        return found;
    }

    qreal pixel_size(const QTextCharFormat& format) const
    {
        // Styles give sizes in pixels while the format stores points, of which 72 make an inch: 21
        // points at 96 dpi are 21 * 96 / 72 = 28 px.
        return format.fontPointSize() * view_.logicalDpiY() / 72.0;
    }

    MarkdownView view_;
};

// A drawing of a fixed size; inline ones with their baseline.
NodeRenderer box_renderer(QSizeF size, std::optional<qreal> baseline)
{
    // The size and baseline are captured by value, so the renderer may be kept after this function
    // returns. The measure ignores the width it is offered, which keeps the box at the same size
    // in any pane, and the paint draws nothing: these boxes serve checks of geometry only.
    return [size, baseline](const CustomNode&, const NodeContext&) {
        NodeElement element;
        element.measure = [size](qreal) { return size; };
        element.paint = [](QPainter&, const QRectF&) {};
        element.baseline = baseline;
        return std::optional(element);
    };
}

NodeMapper kind_mapper(MarkdownNode::Kind kind, const char* name)
{
    // Nodes of another kind get nullopt, which leaves them to the view's usual treatment. The
    // third member is the fallback text, here the node's own source, so `$x$` falls back to "x".
    // The name is captured as a bare pointer and must outlive the mapper; the callers pass string
    // literals.
    return [kind, name](const MarkdownNode& node) -> std::optional<CustomNode> {
        if (node.kind != kind)
            return std::nullopt;
        const QString text = QString::fromUtf8(node.text.data(), static_cast<qsizetype>(node.text.size()));
        return CustomNode{QString::fromLatin1(name), std::string(node.text), text, {}};
    };
}

} // namespace

TEST_F(MarkdownViewTest, HeadingsTakeTheirLevelsStyle)
{
    MarkdownStyle style;
    // Sizes differ by level so that a mixed-up level shows: level 1 gives 30 - 2 = 28 px and level
    // 3 gives 30 - 6 = 24 px. They are compared with a small tolerance below, since they pass
    // through points on the way.
    style.heading_style = [](std::uint8_t level) { return HeadingStyle{30.0 - level * 2, 600, 4}; };
    view_.set_style(style);
    show_text("# One\n\n### Three\n\ntext\n");
    const QTextBlock one = block_starting("One");
    const QTextBlock three = block_starting("Three");
    ASSERT_TRUE(one.isValid() && three.isValid());
    EXPECT_EQ(one.blockFormat().intProperty(heading_level_property), 1);
    EXPECT_NEAR(pixel_size(one.begin().fragment().charFormat()), 28, 0.01);
    EXPECT_NEAR(pixel_size(three.begin().fragment().charFormat()), 24, 0.01);
    EXPECT_EQ(three.begin().fragment().charFormat().fontWeight(), 600);
    // A plain paragraph lacks the property altogether, rather than holding level 0, so code can
    // tell headings by its presence.
    EXPECT_FALSE(block_starting("text").blockFormat().hasProperty(heading_level_property));
}

TEST_F(MarkdownViewTest, ListsNestAndKeepTheirNumbers)
{
    show_text("- a\n  - b\n- c\n\n3. three\n4. four\n");
    const QTextBlock a = block_starting("a");
    const QTextBlock b = block_starting("b");
    ASSERT_TRUE(a.textList() && b.textList());
    // The nested item stands between a and c in the document, yet a and c must share one QTextList
    // while b gets its own. Closing the outer list at the nested one would split it in two.
    EXPECT_NE(a.textList(), b.textList());
    EXPECT_EQ(a.textList(), block_starting("c").textList());
    EXPECT_EQ(a.textList()->format().style(), QTextListFormat::ListDisc);
    EXPECT_EQ(b.textList()->format().style(), QTextListFormat::ListCircle);
    EXPECT_GT(b.blockFormat().leftMargin(), a.blockFormat().leftMargin());
    // Lists that do not start at 1 write their numbers out.
    EXPECT_TRUE(block_starting("3. three").isValid());
    EXPECT_TRUE(block_starting("4. four").isValid());
}

TEST_F(MarkdownViewTest, TablesKeepCellsAndAlignment)
{
    show_text("| a | b |\n|---|--:|\n| 1 | 22 |\n| 3 | 4 |\n");
    QTextTable* table = nullptr;
    for (QTextFrame* frame : view_.document()->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    ASSERT_NE(table, nullptr);
    // Four source lines make three rows: the delimiter line only sets the alignment of the
    // columns. Row 0 is therefore the header and cellAt(1, 1) below is the "22" of the first body
    // row.
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 2);
    const QTextTableCell cell = table->cellAt(1, 1);
    QTextCursor cursor = cell.firstCursorPosition();
    EXPECT_EQ(cursor.block().text(), QStringLiteral("22"));
    EXPECT_EQ(cursor.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), 600);
}

// Chinese text falls back to a font with a larger ascent; it must still
// stand on the digits' baseline in the next cell.
TEST_F(MarkdownViewTest, CellsOfARowShareOneBaseline)
{
    show_text("| 名称 | 数量 | 说明 |\n|---|--:|---|\n| 苹果 | 12 | fresh 新鲜 |\n| abc | 6789 | 中文说明文字 |\n");
    QTextTable* table = nullptr;
    for (QTextFrame* frame : view_.document()->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    ASSERT_NE(table, nullptr);
    QAbstractTextDocumentLayout* layout = view_.document()->documentLayout();
    for (int row = 0; row < table->rows(); ++row) {
        std::vector<qreal> baselines;
        for (int column = 0; column < table->columns(); ++column) {
            const QTextBlock block = table->cellAt(row, column).firstCursorPosition().block();
            const QTextLine line = block.layout()->lineAt(0);
            // The baseline in document coordinates is the top of the block, plus the offset of the
            // line in it, plus the line's ascent. Comparing the tops of the lines would not do,
            // because a fallback font with a larger ascent can put the baseline lower under an
            // equal top.
            baselines.push_back(layout->blockBoundingRect(block).top() + line.y() + line.ascent());
        }
        for (const qreal baseline : baselines)
            EXPECT_NEAR(baseline, baselines[0], 0.5) << "row " << row;
    }
}

// Every line of a text cell is as tall as in the next cell; a cell that
// holds a drawing (an image, a formula) keeps its line's own height, and a
// formula shown as its text is text.
TEST_F(MarkdownViewTest, TextCellsTakeAFixedLineHeightAndCellsWithDrawingsTheirOwn)
{
    view_.register_node(
        "math_inline", kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline"), box_renderer({40, 30}, 20.0));
    show_text("| cell | 列 |\n|---|:-:|\n| plain 中文 | x |\n| **bold** `code` [a](b) | y |\n| $x$ | z |\n"
              "| ![alt](missing.png) | w |\n| $$y$$ | v |\n");
    QTextTable* table = nullptr;
    for (QTextFrame* frame : view_.document()->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 6);
    // What each row's first cell holds decides the expectation. Rows 0 to 2 are text, even with
    // bold, code and a link. Row 3 has a formula drawn by the renderer registered above and row 4
    // an image. Row 5 has display math, for which no renderer is registered, so it appears as text
    // and takes the fixed height again.
    const struct {
        int row;
        bool fixed;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, true}};
    for (const auto& c : cases) {
        const QTextBlockFormat first = table->cellAt(c.row, 0).firstCursorPosition().blockFormat();
        EXPECT_EQ(first.lineHeightType() == QTextBlockFormat::FixedHeight, c.fixed) << "row " << c.row;
        if (c.fixed) {
            // The fixed height follows from the font size alone, not from the fonts a cell ends up
            // using: a size of 16 px would give lines of 24 px. That is what keeps lines in
            // neighbouring cells level.
            EXPECT_DOUBLE_EQ(first.lineHeight(), view_.style().font_size * 1.5) << "row " << c.row;
        }
        EXPECT_EQ(first.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << "row " << c.row;
        // The second column is centred and holds text alone.
        const QTextBlockFormat second = table->cellAt(c.row, 1).firstCursorPosition().blockFormat();
        // The choice is made for each cell, not for the row: in rows 3 and 4 the first cell keeps
        // its own line height while this one is still fixed.
        EXPECT_EQ(second.lineHeightType(), QTextBlockFormat::FixedHeight) << "row " << c.row;
        EXPECT_EQ(second.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << "row " << c.row;
    }
}

TEST_F(MarkdownViewTest, CodeBlocksGetTheHighlightersColours)
{
    std::string seen_language;
    view_.set_code_highlighter(
        [&](std::string_view language, std::string_view code, QObject*, const std::function<void()>&) -> SpansOrWait {
            seen_language = language;
            // The first span colours `int` and the second starts at the x. The space at offset 3
            // falls in neither and must keep the style's text colour, which is why three colours
            // are expected below.
            return std::vector<CodeSpan>{{0, 3, QColor(Qt::red)}, {4, code.size(), QColor(Qt::blue)}};
        });
    MarkdownStyle style;
    style.code_background = QColor(0xF6, 0xF8, 0xFA);
    view_.set_style(style);
    show_text("```cpp title\nint x;\n```\n");
    // The fence says `cpp title`, but only its first word reaches the highlighter as the language.
    EXPECT_EQ(seen_language, "cpp");
    const QTextBlock block = block_starting("int x;");
    ASSERT_TRUE(block.isValid());
    std::vector<QColor> colours;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        colours.push_back(it.fragment().charFormat().foreground().color());
    EXPECT_EQ(colours, (std::vector<QColor>{Qt::red, style.text, Qt::blue}));

    // The box behind the code is painted in the code background, padded
    // around the text.
    ASSERT_TRUE(block.blockFormat().hasProperty(code_block_property));
    const QImage shot = view_.viewport()->grab().toImage();
    // The layout's rectangle is relative to the block, so it is moved by the block's position into
    // document coordinates. These match the viewport's here because the view is not scrolled; the
    // pixel ratio then turns them into pixels of the shot.
    const QRectF text = block.layout()->boundingRect().translated(block.layout()->position());
    // Half the padding left of and above the text is inside the box but clear of the letters, so
    // the pixel there shows the pure background of the box.
    const QPoint inside_padding(static_cast<int>(text.left() - style.code_block_padding_x / 2),
        static_cast<int>(text.top() - style.code_block_padding_y / 2));
    EXPECT_EQ(shot.pixelColor(inside_padding * shot.devicePixelRatio()), style.code_background);
    // Four px above the top padding lies outside the box and has to show the page background, so
    // the box is not merely a fill of the whole page.
    const QPoint above_box(inside_padding.x(), static_cast<int>(text.top() - style.code_block_padding_y - 4));
    EXPECT_EQ(shot.pixelColor(above_box * shot.devicePixelRatio()), style.background);
}

// Code in a language still being prepared shows plain, and the view is not
// caught up until the waiter lays it out again in colour.
TEST_F(MarkdownViewTest, CodeWaitingForItsLanguageIsColouredOnceItIsReady)
{
    bool ready = false;
    std::function<void()> wake;
    view_.set_code_highlighter(
        [&](std::string_view, std::string_view code, QObject*, std::function<void()> waiter) -> SpansOrWait {
            // nullopt tells the view that the language is not ready yet. The waiter it passed is
            // kept and must be called later, or the code would stay plain and the view would never
            // count as current.
            if (!ready) {
                wake = std::move(waiter);
                return std::nullopt;
            }
            return std::vector<CodeSpan>{{0, code.size(), QColor(Qt::red)}};
        });
    const std::string text = "Before\n\n```js\nlet x;\n```\n\nAfter\n";
    // show_text cannot be used here: it waits for is_current, which stays false until the language
    // is ready, and would time out.
    view_.set_text(text);
    ASSERT_TRUE(wait_until([&] { return bool(wake); }));
    // Lets queued work run first, so the two checks below hold for a view that has done all it can
    // without the colours, not for one that has just not got to them.
    QCoreApplication::processEvents();
    const auto code_colour = [&] {
        return block_starting("let x;").begin().fragment().charFormat().foreground().color();
    };
    EXPECT_EQ(code_colour(), view_.style().text);
    EXPECT_FALSE(view_.is_current());

    // Set before wake(), because the waiter leads the view to ask the highlighter again and it
    // would otherwise get nullopt a second time.
    ready = true;
    wake();
    ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
    EXPECT_EQ(code_colour(), QColor(Qt::red));
    // This view has no highlighter, so only the texts are compared: colouring the code late must
    // neither repeat the block nor lose its neighbours.
    MarkdownView fresh;
    show(fresh, text);
    EXPECT_EQ(plain(), fresh.document()->toPlainText());
}

TEST_F(MarkdownViewTest, QuotesDrawOneUnbrokenBarPerLevel)
{
    MarkdownStyle style;
    style.border = QColor(0x12, 0x34, 0x56);
    view_.set_style(style);
    show_text("> first\n>\n> > second\n");
    const QTextBlock first = block_starting("first");
    const QTextBlock second = block_starting("second");
    ASSERT_TRUE(first.isValid() && second.isValid());
    const QImage shot = view_.viewport()->grab().toImage();
    // Bars are counted from the left margin of the root frame, 18 px for each level of quoting,
    // and 3 px more lands inside the bar. The outer bar is thus sampled at left + 3 and the nested
    // one at left + 21.
    const qreal left = view_.document()->rootFrame()->frameFormat().leftMargin();
    auto colour_at = [&](qreal x, qreal y) {
        return shot.pixelColor((QPointF(x, y) * shot.devicePixelRatio()).toPoint());
    };
    const QRectF first_text = first.layout()->boundingRect().translated(first.layout()->position());
    const QRectF second_text = second.layout()->boundingRect().translated(second.layout()->position());
    // The outer bar runs from the first line down through the gap.
    for (const qreal y :
        {first_text.center().y(), (first_text.bottom() + second_text.top()) / 2, second_text.center().y()})
        EXPECT_EQ(colour_at(left + 3, y), style.border) << y;
    // The nested bar stands only beside the nested text.
    EXPECT_EQ(colour_at(left + 18 + 3, second_text.center().y()), style.border);
    EXPECT_EQ(colour_at(left + 18 + 3, first_text.center().y()), style.background);
}

TEST_F(MarkdownViewTest, TaskCheckboxClickReportsTheMarkerRange)
{
    const std::string text = "- [ ] open\n- [X] done\n1. [ ] numbered\n";
    std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> clicks;
    // The hook receives the byte range of the marker, end excluded, and the state the task is to
    // take. In `- [ ] open` the marker fills bytes 2 to 5, and a click on the open box reports
    // true; one on a checked box reports false. This hook only records, so the text and its blocks
    // stay valid for the clicks that follow.
    view_.set_task_hook(
        [&](std::uint64_t start, std::uint64_t end, bool checked) { clicks.emplace_back(start, end, checked); });
    show_text(text);

    const QTextBlock open = block_starting("open");
    ASSERT_TRUE(open.isValid());
    EXPECT_EQ(open.blockFormat().marker(), QTextBlockFormat::MarkerType::Unchecked);
    EXPECT_EQ(block_starting("done").blockFormat().marker(), QTextBlockFormat::MarkerType::Checked);

    // Click the drawn checkbox itself.
    QAbstractTextDocumentLayout* layout = view_.document()->documentLayout();
    const QRectF rect = layout->blockBoundingRect(open);
    std::optional<QPointF> marker;
    // The place of the marker is up to the layout, so the test looks for it: it steps along the
    // middle of the block one px at a time, up to 60 px past the block's left edge, and keeps the
    // first point the layout assigns to this block's marker.
    for (qreal x = 0; x < rect.left() + 60 && !marker; x += 1) {
        const QPointF point(x, rect.center().y());
        if (layout->blockWithMarkerAt(point) == open)
            marker = point;
    }
    ASSERT_TRUE(marker);
    // Takes off the scroll offset to get from document to viewport coordinates. The 2 px to the
    // right move the click off the very edge of the marker, where rounding could miss it.
    QTest::mouseClick(view_.viewport(), Qt::LeftButton, {},
        (*marker - QPointF(0, view_.verticalScrollBar()->value())).toPoint() + QPoint(2, 0));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_tuple(std::uint64_t{2}, std::uint64_t{5}, true));

    view_.click_task(block_starting("done").blockNumber());
    view_.click_task(block_starting("numbered").blockNumber());
    ASSERT_EQ(clicks.size(), 3u);
    // The capital X counts as checked, and the range is that of the marker alone, three bytes from
    // its opening bracket, so a caller can replace just those bytes.
    EXPECT_EQ(clicks[1], std::make_tuple(text.find("[X]"), text.find("[X]") + 3, false));
    EXPECT_EQ(std::get<0>(clicks[2]), text.find("[ ] numbered"));
}

TEST_F(MarkdownViewTest, InlineObjectsSitOnTheBaselineAndDisplayOnesStandAlone)
{
    view_.register_node(
        "math_inline", kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline"), box_renderer({40, 30}, 20.0));
    view_.register_node("math_block", kind_mapper(MarkdownNode::Kind::DisplayMath, "math_block"),
        box_renderer({200, 60}, std::nullopt));
    show_text("before $x_1$ after\n\n$$y$$\n");
    const auto objects = object_formats();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].objectType(), markdown_object_type);

    // The inline object reaches 20 px above the baseline and 10 px below.
    const QTextBlock line_block = block_starting("before");
    ASSERT_TRUE(line_block.isValid());
    const QTextLine line = line_block.layout()->lineAt(0);
    EXPECT_GE(line.ascent(), 20);
    const QSizeF inline_size = view_.document()
                                   ->documentLayout()
                                   ->handlerForObject(markdown_object_type)
                                   ->intrinsicSize(view_.document(), 0, objects[0]);
    // The object is 30 px high with its baseline at 20, but the handler reports 20: Qt by default
    // stands the bottom of an inline object on the baseline, so only the part above it may count
    // as height here. Reporting 30 would lift the formula off the line of the text.
    EXPECT_EQ(inline_size, QSizeF(40, 20));

    // The display object is alone in a centred block.
    QTextBlock display;
    // Looks for a block whose whole text is one object character. The inline formula's block has
    // words around it and does not match, so what is found is the display formula.
    for (QTextBlock block = view_.document()->begin(); block.isValid(); block = block.next()) {
        if (block.text() == QString(QChar::ObjectReplacementCharacter))
            display = block;
    }
    ASSERT_TRUE(display.isValid());
    EXPECT_EQ(display.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_GE(view_.document()->documentLayout()->blockBoundingRect(display).height(), 60);
}

TEST_F(MarkdownViewTest, CopyingWritesObjectsAsTheirFallbackText)
{
    view_.register_node(
        "math_inline", kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline"), box_renderer({40, 30}, 20.0));
    show_text("area $\\pi r^2$ and ![a disc](disc.png)\n\nnext\n");
    view_.selectAll();
    view_.copy();
    // The formula copies as its source without the dollar signs and the image as its alternative
    // text; the selection itself has only a U+FFFC character in their places. The blank line
    // between the two paragraphs is not copied: they are joined by one newline.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("area \\pi r^2 and a disc\nnext"));
}

TEST_F(MarkdownViewTest, ARendererThatGivesNothingLeavesTheFallbackText)
{
    // The mapper accepts the node, but the renderer returns no element. That must not leave a gap:
    // the fallback text joins the paragraph as ordinary characters, and no object is inserted.
    view_.register_node("math_inline", kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline"),
        [](const CustomNode&, const NodeContext&) { return std::optional<NodeElement>(); });
    show_text("see $\\bad{$ here\n");
    EXPECT_TRUE(object_formats().empty());
    EXPECT_EQ(plain(), QStringLiteral("see \\bad{ here"));
}

TEST_F(MarkdownViewTest, LinksKeepTheirRawTargetAndClickThroughTheHook)
{
    std::vector<QString> targets;
    view_.set_link_hook([&](const QString& target) { targets.push_back(target); });
    // The target holds an escaped space and a fragment, both of which have to reach link_at and
    // the hook exactly as written, since decoding is left to whoever receives them.
    show_text("go [there](docs/a%20b.md#part) now\n");
    const int position = plain().indexOf(QStringLiteral("there"));
    EXPECT_EQ(view_.link_at(position + 1), QStringLiteral("docs/a%20b.md#part"));
    EXPECT_FALSE(view_.link_at(0).has_value());

    QTextCursor cursor(view_.document());
    cursor.setPosition(position + 2);
    // cursorRect is already in viewport coordinates, so no scroll offset is taken off. Position +
    // 2 is inside the word, away from the link's edges.
    const QPoint point = view_.cursorRect(cursor).center();
    QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(targets, std::vector<QString>{QStringLiteral("docs/a%20b.md#part")});
}

TEST_F(MarkdownViewTest, SourceRangesMapToRenderedRanges)
{
    const std::string text = "intro\n\n## Title ##\n\nbody é\n";
    show_text(text);
    // Source offsets are bytes of the UTF-8 text, while the mapped pair holds positions in the
    // document. The range begins at the hash marks, which are not rendered, so the result must
    // shrink to the word "Title" alone.
    const std::uint64_t start = text.find("## Title");
    const std::uint64_t end = text.find("Title") + 5;
    const auto range = view_.map_source_range(start, end);
    ASSERT_TRUE(range);
    QTextCursor cursor(view_.document());
    cursor.setPosition(range->first);
    cursor.setPosition(range->second, QTextCursor::KeepAnchor);
    EXPECT_EQ(cursor.selectedText(), QStringLiteral("Title"));

    view_.set_range_highlight(*range);
    EXPECT_EQ(view_.range_highlight(), range);
    EXPECT_EQ(view_.extraSelections().size(), 1);

    // é takes two bytes in UTF-8, so one past its start is inside the character. Such an offset
    // maps to nothing instead of being moved to a neighbour, as does a range that ends beyond the
    // text.
    const std::uint64_t inside_e = text.find("é") + 1;
    EXPECT_FALSE(view_.map_source_range(inside_e, inside_e));
    EXPECT_FALSE(view_.map_source_range(0, text.size() + 1));
    EXPECT_FALSE(view_.map_source_range(6, 6)); // the blank line renders nothing
}

TEST_F(MarkdownViewTest, NestingBeyondTheCapStaysPlainText)
{
    std::string quotes(5000, '>');
    quotes += " deep\n";
    show_text(quotes);
    EXPECT_TRUE(plain().contains(QStringLiteral("deep")));
    qreal widest = 0;
    for (QTextBlock block = view_.document()->begin(); block.isValid(); block = block.next())
        widest = std::max(widest, block.blockFormat().leftMargin());
    // Each level of quoting indents by 18 px, so the margin shows how many levels were really
    // built. Without the cap, 5000 levels would ask for a margin of 90000 px.
    EXPECT_LE(widest, (MarkdownView::max_nesting + 1) * 18.0);

    // Each run of asterisks has a space before it and a letter after it, so it can open emphasis
    // but not close any. That leaves 4000 openers without a partner, which the parser has to get
    // through and keep as text.
    std::string emphasis;
    for (int i = 0; i < 2000; ++i)
        emphasis += "*a **b ";
    show_text(emphasis + "\n");
    EXPECT_TRUE(plain().contains(QStringLiteral("b")));

    // Each item is indented two spaces more than the one before, exactly the width of its "- ", so
    // it nests inside that item: 300 lists deep by the end.
    std::string lists;
    for (int i = 0; i < 300; ++i)
        lists += std::string(static_cast<std::size_t>(i) * 2, ' ') + "- level\n";
    show_text(lists);
    EXPECT_TRUE(plain().contains(QStringLiteral("level")));
}

TEST_F(MarkdownViewTest, ImagesWaitForTheirCacheAndThenTakeTheirSize)
{
    struct FakeCache : ImageCache {
        // Stands for a cache whose image arrives later: until `ready` is set it records the
        // request, keeps the latest waiter and gives nothing. Afterwards it answers at once with a
        // picture of 120 by 40.
        std::optional<ImageResult> load(const ImageResource& resource, QObject*, std::function<void()> waiter) override
        {
            requested.push_back(resource);
            if (ready)
                return ImageResult(QImage(120, 40, QImage::Format_ARGB32));
            wake = std::move(waiter);
            return std::nullopt;
        }
        std::vector<ImageResource> requested;
        std::function<void()> wake;
        bool ready = false;
    } cache;
    view_.set_image_cache(&cache);
    // show_text returns although the image is still missing: unlike code that waits for its
    // language, a pending image does not keep the view from being current.
    show_text("![alt text](assets/pic%201.png)\n");
    const auto objects = object_formats();
    ASSERT_EQ(objects.size(), 1u);
    QTextObjectInterface* handler = view_.document()->documentLayout()->handlerForObject(markdown_object_type);
    ASSERT_FALSE(cache.requested.empty());
    EXPECT_EQ(cache.requested.front(), (ImageResource{ImageResource::Kind::Uri, "assets/pic%201.png"}));
    EXPECT_NE(handler->intrinsicSize(view_.document(), 0, objects[0]), QSizeF(120, 40));

    // Must come before wake(), since the view asks the cache again when the waiter runs. The size
    // is read straight after the call without a wait, so the waiter has to bring the new size in
    // by itself.
    cache.ready = true;
    ASSERT_TRUE(cache.wake);
    cache.wake();
    // objects[0] was copied before the image arrived. The same format now gives the new size, so
    // the size is looked up when asked for and not stored in the format.
    EXPECT_EQ(handler->intrinsicSize(view_.document(), 0, objects[0]), QSizeF(120, 40));
}

TEST_F(MarkdownViewTest, AnEqualTextIsNotBuiltAgain)
{
    int builds = 0;
    view_.set_code_highlighter(
        [&](std::string_view, std::string_view, QObject*, const std::function<void()>&) -> SpansOrWait {
            ++builds;
            return std::vector<CodeSpan>{};
        });
    show_text("```\ncode\n```\n");
    show_text("```\ncode\n```\n");
    EXPECT_EQ(builds, 1);
    // The code is unchanged, but the new line follows directly on its closing fence, and the block
    // is built again. Blocks kept across an edit are the subject of the tests of edits further
    // down.
    show_text("```\ncode\n```\nmore\n");
    EXPECT_EQ(builds, 2);
}

TEST_F(MarkdownViewTest, TheColumnIsCentredAndNarrowPanesUseTheirWidth)
{
    view_.resize(1200, 600);
    scrivlet::test::process_posted_events();
    show_text("text\n");
    const QTextFrameFormat wide = view_.document()->rootFrame()->frameFormat();
    const qreal width = view_.viewport()->width();
    // The column is at most 760 px wide and the rest is split evenly: a viewport of 1200 px leaves
    // 440, or 220 on each side. A pane of 500 px has no such room, and the margin stays at 24 px.
    EXPECT_NEAR(wide.leftMargin(), (width - 760) / 2, 1);
    EXPECT_NEAR(wide.topMargin(), 32, 0.01);

    view_.resize(500, 600);
    scrivlet::test::process_posted_events();
    const QTextFrameFormat narrow = view_.document()->rootFrame()->frameFormat();
    EXPECT_NEAR(narrow.leftMargin(), 24, 0.01);
}

namespace {

// A node drawn as a red box that counts its measures: each layout of a
// cell's text measures the object in it.
auto counting_node(int& measures)
{
    return [&measures](const CustomNode&, const NodeContext&) {
        NodeElement element;
        // The counter is held by reference, so a test can set it to 0 between steps and read how
        // often the next step alone measured the formulas. It must stay alive as long as the
        // elements are used.
        element.measure = [&measures](qreal) {
            ++measures;
            return QSizeF(20, 10);
        };
        element.paint = [](QPainter& painter, const QRectF& rect) { painter.fillRect(rect, Qt::red); };
        element.baseline = 10.0;
        return std::optional(element);
    };
}

// A table of eight rows, each holding a formula for the counting node.
std::string table_of_formulas()
{
    std::string table = "| a | b |\n|---|---|\n";
    for (int row = 0; row < 8; ++row)
        table += "| $x$ | cell " + std::to_string(row) + " |\n";
    return table;
}

} // namespace

// The view draws the rules of tables itself, which the text layout found
// slow to place on a long table; a reader sees the same pixels as with the
// layout's own collapsed rules, at any width, wrapped or not, selected or not.
TEST_F(MarkdownViewTest, TableRulesLookAsTheTextLayoutDrawsThem)
{
    const std::string text = "# Table\n\n| 编号 | **Name** | Right |\n|:--|:-:|--:|\n"
                             "| 1 | 项目 one `code` | 7 |\n"
                             "| 22 | a much longer cell that wraps when the view is narrow | x |\n\n"
                             "> | a | b |\n> |---|---|\n> | 1 | 2 |\n\n- item\n\n  | c |\n  |---|\n  | 3 |\n\nafter\n";
    const auto first_table = [](MarkdownView& view) -> QTextTable* {
        for (QTextFrame* frame : view.document()->rootFrame()->childFrames()) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                return table;
        }
        return nullptr;
    };
    std::string long_table = "| n | long |\n|--:|---|\n";
    // The run of w's goes from 0 to 24 characters and starts over every seven rows, so cells of
    // different widths stand below each other.
    for (int row = 0; row < 80; ++row)
        long_table +=
            "| " + std::to_string(row) + " | row " + std::string(static_cast<std::size_t>(row % 7) * 4, 'w') + " |\n";
    struct Case {
        int width;
        const std::string& text;
        int scroll;
    };
    // The widths go from roomy to so narrow that cells wrap hard. Of the scroll offsets, 1000
    // lands inside the long table, and 100000 is far beyond its end, where the scroll bar stops at
    // its maximum, so the last rule is compared too.
    for (const Case& c : {Case{801, text, 0}, Case{420, text, 0}, Case{251, text, 0}, Case{120, text, 0},
             Case{640, long_table, 1000}, Case{640, long_table, 100000}}) {
        MarkdownView drawn;
        MarkdownView reference;
        reference.set_layout_table_rules(true);
        for (MarkdownView* view : {&drawn, &reference}) {
            view->resize(c.width, 700);
            view->show();
            show(*view, c.text);
            view->verticalScrollBar()->setValue(c.scroll);
            // Scrolling brings blocks into sight that may not have been laid out yet, so both
            // views must catch up again before their pictures are compared.
            ASSERT_TRUE(wait_until([&] { return view->is_current(); }));
        }
        const QImage unselected = drawn.viewport()->grab().toImage();
        EXPECT_EQ(unselected, reference.viewport()->grab().toImage()) << c.width << " " << c.scroll;

        // Cells selected across rows and columns.
        for (MarkdownView* view : {&drawn, &reference}) {
            QTextTable* table = first_table(*view);
            ASSERT_NE(table, nullptr);
            QTextCursor cursor(view->document());
            cursor.setPosition(table->cellAt(1, 0).firstPosition());
            // A selection that starts in one cell and ends in another covers whole cells: here the
            // first two columns of all rows below the header. In the table of three columns the
            // last one stays unselected beside it.
            cursor.setPosition(table->cellAt(table->rows() - 1, 1).firstPosition(), QTextCursor::KeepAnchor);
            view->setTextCursor(cursor);
        }
        const QImage selected = drawn.viewport()->grab().toImage();
        // Without this check the next comparison would also pass if neither view drew the
        // selection.
        EXPECT_NE(selected, unselected) << "the selection shows";
        EXPECT_EQ(selected, reference.viewport()->grab().toImage()) << c.width << " " << c.scroll << " selected";
    }
}

// A new width moves the centred column and changes the page's width; each
// laid the whole document out again, a large table twice for every resize.
// A container settling its geometry sends several widths in one turn; only
// the last is laid out.
TEST_F(MarkdownViewTest, ANewWidthLaysTheDocumentOutOnceAndPaintsAsAFreshView)
{
    int measures = 0;
    const auto counted = counting_node(measures);
    const auto mapper = kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline");
    const std::string table = table_of_formulas();
    view_.register_node("math_inline", mapper, counted);
    view_.resize(500, 600);
    show_text(table);
    const auto resized = [this](std::initializer_list<int> widths) {
        // All widths are set before the event loop gets a turn, as a container settling its layout
        // does; only then does the wait let the view work.
        for (const int width : widths)
            view_.resize(width, 600);
        EXPECT_TRUE(wait_until([&] { return view_.is_current(); }));
    };

    // A narrow pane's column fills it: only the page's width changes.
    measures = 0;
    resized({600});
    const int narrow = measures;
    // Not counted: it only brings the pane from narrow to wide, so that the next step starts with
    // the column at its full width.
    resized({1100});
    // A wide pane's column keeps its width and moves to the new middle:
    // its objects keep their sizes.
    measures = 0;
    // From 1100 to 1300 px the column keeps its 760 px and its left margin grows from about 170 to
    // about 270. The formulas have the same room as before, so none may be measured again.
    resized({1300});
    EXPECT_GT(narrow, 0);
    EXPECT_EQ(measures, 0);
    // Passing through other widths in one turn lays out only the last.
    measures = 0;
    // A layout at 300 px would narrow the column and measure the formulas, so a count of zero
    // shows that this width was passed over.
    resized({300, 900, 1200});
    EXPECT_EQ(measures, 0);

    MarkdownView fresh;
    fresh.register_node("math_inline", mapper, counted);
    fresh.resize(1200, 600);
    fresh.show();
    show(fresh, table);
    EXPECT_EQ(view_.viewport()->grab().toImage(), fresh.viewport()->grab().toImage());
    // Back in one turn to the width it has, it keeps its layout.
    resized({700, 1200});
    EXPECT_EQ(view_.viewport()->grab().toImage(), fresh.viewport()->grab().toImage());
}

// The first paint at a new width lays the document out at it, which asks
// for a repaint of what moved: the paint under way draws it already.
TEST_F(MarkdownViewTest, APaintAtANewWidthIsTheOnlyOne)
{
    const std::string text = "# Table\n\n" + table_of_formulas();
    show_text(text);
    view_.resize(500, 600);
    // The repaint comes right after the resize, before the view had a turn to lay itself out, so
    // the layout happens inside the paint. A count of 2 would mean that the layout's own request
    // caused a second paint.
    EXPECT_EQ(scrivlet::test::paints_of_one_repaint(*view_.viewport()), 1);

    ASSERT_TRUE(wait_until([this] { return view_.is_current(); }));
    MarkdownView fresh;
    fresh.resize(500, 600);
    fresh.show();
    show(fresh, text);
    // Reads what the window holds rather than grabbing the view: a grab would paint it anew and
    // hide anything the single paint had left out.
    EXPECT_EQ(scrivlet::test::held_by_window(view_, *view_.viewport()), fresh.viewport()->grab().toImage());
}

// The preview of a document shown in the edit mode gets its text parsed
// but lays nothing out until it is shown, at the width it is shown at.
TEST_F(MarkdownViewTest, AViewHiddenInAShownWindowLaysOutOnceShown)
{
    int measures = 0;
    const auto counted = counting_node(measures);
    const auto mapper = kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline");
    const std::string text = "# Table\n\n" + table_of_formulas();
    QWidget window;
    window.resize(900, 600);
    auto* pane = new QWidget(&window);
    pane->setGeometry(0, 0, 900, 600);
    auto* view = new MarkdownView(pane);
    view->setGeometry(0, 0, 700, 600);
    view->register_node("math_inline", mapper, counted);
    window.show();
    // The window stays shown and only the pane inside it is hidden, as when the preview gives way
    // to another mode. The window owns the pane and the pane owns the view, so both go with the
    // window.
    pane->hide();
    show(*view, text);
    EXPECT_EQ(measures, 0);
    // The view reports that it is current, yet its document lacks the table: for a hidden view,
    // being caught up covers the parsed text but not the layout.
    EXPECT_FALSE(view->document()->toPlainText().contains(QStringLiteral("cell 7")));

    // The width changes while the view is still hidden. The layout must use 800 px, the width at
    // which it is shown, and not the 700 it had when the text was set.
    view->resize(800, 600);
    pane->show();
    ASSERT_TRUE(wait_until([&] { return view->is_current(); }));
    EXPECT_GT(measures, 0);
    MarkdownView fresh;
    fresh.register_node("math_inline", mapper, counted);
    fresh.resize(800, 600);
    fresh.show();
    show(fresh, text);
    EXPECT_EQ(view->viewport()->grab().toImage(), fresh.viewport()->grab().toImage());

    // Shown again after it was hidden, it hears of resizes from no size,
    // through the one it had while hidden, to the width it is laid out at:
    // it keeps its layout.
    int layouts = 0;
    // The layout emits update when something it placed has changed, so a count of zero later means
    // the document was left alone. It is connected only now, after the first layout is done.
    QObject::connect(
        view->document()->documentLayout(), &QAbstractTextDocumentLayout::update, view, [&layouts] { ++layouts; });
    pane->hide();
    view->resize(300, 600);
    pane->show();
    view->resize(800, 600);
    ASSERT_TRUE(wait_until([&] { return view->is_current(); }));
    EXPECT_EQ(layouts, 0);
    EXPECT_EQ(view->viewport()->grab().toImage(), fresh.viewport()->grab().toImage());
}

TEST_F(MarkdownViewTest, EditsKeepTheBlocksBeforeThemAndRenderLikeAFreshView)
{
    int highlighted = 0;
    view_.set_code_highlighter(
        [&](std::string_view, std::string_view, QObject*, const std::function<void()>&) -> SpansOrWait {
            ++highlighted;
            return std::vector<CodeSpan>{};
        });
    // The text ends without a newline, so the first step's "graph" continues the last word: "para"
    // becomes "paragraph" within the same block, and no new block is added.
    const std::string start = "# Title\n\n```\ncode\n```\n\nsee [a] and [b](x.md)\n\npara";
    show_text(start);
    EXPECT_EQ(highlighted, 1);

    // Each step edits the text before; the view must end up as a fresh one.
    const std::vector<std::string> steps = {
        start + "graph", // the last paragraph grows
        start + "graph\n===\n", // and becomes a heading
        start + "\n\n- [ ] task\n", // a list follows
        start + "\n\n- [ ] task\n- second\n\n$$x$$\n",
        start + "\n\n[a]: target.md\n", // a definition changes an earlier link
        "# Title changed\n\n```\ncode\n```\n",
        "---\nk: v\n---\n# Title changed\n\n```\ncode\n```\n",
    };
    for (const std::string& text : steps) {
        show_text(text);
        // The fresh view has no highlighter, so its own builds do not add to the count checked at
        // the end.
        MarkdownView fresh;
        show(fresh, text);
        EXPECT_EQ(view_.document()->toPlainText(), fresh.document()->toPlainText()) << text;
        EXPECT_EQ(view_.source_spans().size(), fresh.source_spans().size()) << text;
        // The words "a and" stand side by side only once the definition turns `[a]` into a link
        // and its brackets go. In the other steps the search gives -1, and both views are asked
        // about that position and must agree as well.
        const int link = fresh.document()->toPlainText().indexOf(QStringLiteral("a and"));
        EXPECT_EQ(view_.link_at(link), fresh.link_at(link)) << text;
        for (int block = 0; block < fresh.document()->blockCount(); ++block)
            EXPECT_EQ(view_.task_marker_at_block(block).has_value(), fresh.task_marker_at_block(block).has_value())
                << text;
    }
    // Appending never laid the untouched code block out again, nor did the
    // front matter put before it, nor the definition, which it cannot use;
    // the rewritten title did.
    EXPECT_EQ(highlighted, 2);
}

TEST_F(MarkdownViewTest, AnEditKeepsTheBlocksAfterItAsWell)
{
    int highlighted = 0;
    view_.set_code_highlighter(
        [&](std::string_view, std::string_view, QObject*, const std::function<void()>&) -> SpansOrWait {
            ++highlighted;
            return std::vector<CodeSpan>{};
        });
    show_text("```\nfirst\n```\n\nmiddle\n\n```\nlast\n```\n");
    EXPECT_EQ(highlighted, 2);
    // The middle goes from one paragraph to two, so the last code block moves both in the source
    // and in the order of blocks. It must be carried along rather than highlighted a third time.
    show_text("```\nfirst\n```\n\nthe middle grew\n\nand split\n\n```\nlast\n```\n");
    EXPECT_EQ(highlighted, 2);
    MarkdownView fresh;
    show(fresh, view_.text().flatten());
    EXPECT_EQ(plain(), fresh.document()->toPlainText());
}

TEST_F(MarkdownViewTest, LongTextsLayOutWhatIsInSightAndEstimateTheRest)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "## Heading " + std::to_string(i) + "\n\nParagraph " + std::to_string(i) + " of the text.\n\n";
    show_text(text);
    EXPECT_TRUE(plain().contains(QStringLiteral("Heading 0")));
    EXPECT_FALSE(plain().contains(QStringLiteral("Heading 2999")));
    // The 6000 blocks are only partly in the document: it holds less than a tenth of the
    // characters of the source. The rest is represented by estimated heights.
    EXPECT_LT(view_.document()->characterCount(), static_cast<int>(text.size() / 10));
    // The blocks out of sight still take their room.
    QScrollBar* bar = view_.verticalScrollBar();
    // A heading and its paragraph together count for at least 40 px here, so the bar reaches as if
    // all 3000 pairs were laid out. Otherwise it could not lead to the end of the text.
    EXPECT_GT(bar->maximum(), 3000 * 40);

    bar->setValue(bar->maximum());
    ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
    EXPECT_TRUE(plain().contains(QStringLiteral("Heading 2999")));
    const QImage shot = view_.viewport()->grab().toImage();
    int inked = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2)
            inked += shot.pixelColor(x, y) != view_.style().background ? 1 : 0;
    }
    EXPECT_GT(inked, 50) << "the end of the text is drawn, not an empty placeholder";

    // A heading far out of sight is laid out when it is asked for.
    bar->setValue(0);
    ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
    const std::uint64_t start = text.find("## Heading 1500");
    // There is no wait after this call: the view is at the top, and the mapping itself has to lay
    // the far heading out before it can return positions in it.
    const auto range = view_.map_source_range(start, start + std::string_view("## Heading 1500").size());
    ASSERT_TRUE(range);
    QTextCursor cursor(view_.document());
    cursor.setPosition(range->first);
    cursor.setPosition(range->second, QTextCursor::KeepAnchor);
    EXPECT_EQ(cursor.selectedText(), QStringLiteral("Heading 1500"));
}

// In a text of hundreds of thousands of short blocks, laying out a screen
// at the start or in the middle places it among the others without a walk
// over all their heights for each block laid out.
TEST_F(MarkdownViewTest, AScreenOfALongTextIsPlacedWithoutWalkingTheWholeText)
{
    std::string text;
    constexpr int items = 100000;
    for (int i = 0; i < items; ++i)
        text += "# H" + std::to_string(i) + "\n\nP **b** `c`.\n\n";
    const std::uint64_t blocks = 2 * items;
    const std::uint64_t before = view_.height_sums_read();
    show_text(text);
    EXPECT_TRUE(plain().contains(QStringLiteral("H0")));
    // Two blocks for each item make 200000. A single walk over all the heights would already reach
    // that number, so the whole first screen has to be placed with fewer reads.
    EXPECT_LT(view_.height_sums_read() - before, blocks);

    const std::uint64_t shown = view_.height_sums_read();
    QScrollBar* bar = view_.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
    // The pairs are all alike, so their estimated heights are too, and the middle of the scroll
    // range falls at item 50000. Estimates that drifted would bring another heading into sight.
    EXPECT_TRUE(plain().contains(QStringLiteral("H") + QString::number(items / 2)));
    EXPECT_LT(view_.height_sums_read() - shown, blocks);
}

// Summed heights and the block an offset falls in, across blocks of no
// height, at the edges and after a height changes.
TEST(RegionHeightsTest, SumsAndFindsAsAWalkWould)
{
    RegionHeights heights;
    // The blocks start at 0, 10, 10, 15, 35, 35 and 35, and their sum is 42. Blocks of no height
    // share their start with the next one, which is where a search can pick the wrong one.
    heights.assign({10, 0, 5, 20, 0, 0, 7});
    const auto walk_sum = [&](std::size_t first, std::size_t end) {
        double total = 0;
        for (std::size_t i = first; i < end; ++i)
            total += heights.at(i);
        return total;
    };
    // The offset counts from the top of block `first`. The last block that starts at or before it
    // wins: over the whole list, 10 gives block 2, not the empty block 1, and 35 gives block 6. An
    // offset below 0 gives `first`, and one past the end gives the last block of the range.
    const auto walk_find = [&](std::size_t first, std::size_t end, double offset) {
        std::size_t found = first;
        double at = 0;
        for (std::size_t i = first; i < end && at <= offset; at += heights.at(i), ++i)
            found = i;
        return found;
    };
    for (int round = 0; round < 2; ++round) {
        for (std::size_t first = 0; first <= heights.size(); ++first) {
            for (std::size_t end = first; end <= heights.size(); ++end) {
                EXPECT_DOUBLE_EQ(heights.sum(first, end), walk_sum(first, end)) << first << ".." << end;
                // An empty range has a sum of 0 but no block to find, so the search is asked only
                // of ranges that hold at least one.
                if (end == first)
                    continue;
                for (const double offset : {-1.0, 0.0, 4.0, 10.0, 14.9, 15.0, 35.0, 41.9, 42.0, 100.0})
                    EXPECT_EQ(heights.last_starting_by(first, end, offset), walk_find(first, end, offset))
                        << first << ".." << end << " at " << offset;
            }
        }
        // Gives two blocks of no height some, so the second round checks that sums and searches
        // follow a change without a new assign.
        heights.set(1, 3);
        heights.set(5, 12);
    }
}

TEST_F(MarkdownViewTest, OversizedBlocksAreCutShortWithANote)
{
    std::string table = "| a | b |\n|---|---|\n";
    for (int i = 0; i < 5000; ++i)
        table += "| " + std::to_string(i) + " | x |\n";
    std::string paragraph;
    for (int i = 0; i < 30000; ++i)
        paragraph += "one long paragraph line\n";
    // Three shapes of one huge block: a table of many rows, a paragraph of many lines, and a
    // single word of 200000 letters that offers no space to cut at.
    for (const std::string& text : {table, paragraph, std::string(200000, 'a') + "\n"}) {
        show_text(text);
        EXPECT_TRUE(plain().contains(MarkdownView::truncation_note())) << text.substr(0, 40);
        EXPECT_LT(view_.document()->characterCount(), MarkdownView::max_block_characters + 20'000)
            << text.substr(0, 40);
    }
}

// The layout places every cell of a table at each new width: a table
// shows whole rows while its cells fit, and a header row too wide alone
// shows its first columns; either ends in the note.
TEST_F(MarkdownViewTest, TablesShowAsManyCellsAsFitWithANoteForTheRest)
{
    struct Case {
        int rows; // the header's included
        int columns;
        int shown_rows;
        int shown_columns;
    };
    constexpr int cells = MarkdownView::max_table_cells;
    // Taking a cap of 1000 cells as an example: 100 rows of 10 just fit, and a row more is
    // dropped. With 501 columns a second row would make 1002 cells, so the header stands alone.
    // With 1005 columns even the header is too wide and shows its first 1000.
    for (const Case& c : {Case{cells / 10, 10, cells / 10, 10}, Case{cells / 10 + 1, 10, cells / 10, 10},
             Case{20, cells / 2 + 1, 1, cells / 2 + 1}, Case{3, cells + 5, 1, cells}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        std::string header = "|";
        std::string delimiter = "|";
        std::string row = "|";
        for (int column = 0; column < c.columns; ++column) {
            header += " h |";
            delimiter += "-|";
            row += " 1 |";
        }
        std::string text = header + "\n" + delimiter + "\n";
        for (int r = 1; r < c.rows; ++r)
            text += row + "\n";
        show_text(text);
        QTextTable* table = nullptr;
        for (QTextFrame* frame : view_.document()->rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->rows(), c.shown_rows);
        EXPECT_EQ(table->columns(), c.shown_columns);
        const bool cut = c.shown_rows < c.rows || c.shown_columns < c.columns;
        // The note must appear exactly when something was left out, so the table that just fits
        // has to come without it.
        EXPECT_EQ(plain().contains(MarkdownView::truncation_note()), cut);
    }
}

// A paragraph of tens of thousands of small inlines costs the layout per
// inline, not per character: it is cut short at a number of inlines, with
// the note, before the window lays them all out.
TEST_F(MarkdownViewTest, ABlockOfManyInlinesIsCutShortWithANote)
{
    int measures = 0;
    view_.register_node(
        "math_inline", kind_mapper(MarkdownNode::Kind::InlineMath, "math_inline"), counting_node(measures));
    const auto dense = [](const std::string& item) {
        std::string text;
        // A line break after every tenth item and no blank line keep it all one paragraph. The
        // last item, number 30000, ends in a break too, so the newline put before the footnote's
        // definition makes a blank line and ends the paragraph there.
        for (int i = 1; i <= 30000; ++i)
            text += item + (i % 10 ? " " : "\n");
        return text;
    };
    for (const char* item : {"$x$", "*a*", "[a](u)", "`c`", "[^1]"}) {
        SCOPED_TRACE(item);
        show_text(dense(item) + "\n[^1]: note\n");
        EXPECT_TRUE(plain().contains(MarkdownView::truncation_note()));
        int fragments = 0;
        for (QTextBlock block = view_.document()->begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                ++fragments;
        }
        // A fragment is a run of characters in one format, so this counts what the layout has to
        // handle: the items and the text between them alike, over the whole document.
        EXPECT_LE(fragments, MarkdownView::max_block_inlines + 100);
        EXPECT_LE(plain().count(QChar::ObjectReplacementCharacter), MarkdownView::max_block_inlines);
    }
}

// Blocks out of sight are parsed again from their own bytes when they come
// into view; what the rest of the text lends them must still reach them.
TEST_F(MarkdownViewTest, BlocksLaidOutLaterBorrowDefinitionsAndNumbersFromAfar)
{
    std::string filler;
    for (int i = 0; i < 1500; ++i)
        filler += "Paragraph " + std::to_string(i) + " of the text.\n\n";
    // The definitions stand at the very end, far from both places that use them. Note b is
    // referred to first and so becomes number 1, although note a is defined before it.
    const std::string text = "see [near][far] and a note[^b]\n\n" + filler
        + "later [far] again, notes[^a] and[^b]\n\n"
          "   ### Indented heading\n\n"
          "para\n\n    indented code\n\n"
          "[^a]: note a\n\n[^b]: note b\n\n[far]: https://far.example\n";
    show_text(text);
    ASSERT_FALSE(plain().contains(QStringLiteral("later")));

    // The rendered text of a source line, laid out on request.
    auto rendered = [&](std::string_view line) -> QString {
        const std::uint64_t start = text.find(line);
        // Asking for the range lays the line's block out if it is not yet in the document, so
        // blocks far out of sight can be read without scrolling to them.
        const auto range = view_.map_source_range(start, start + line.size());
        if (!range)
            return QStringLiteral("<not mapped>");
        const QTextBlock block = view_.document()->findBlock(range->first);
        return block.text();
    };
    EXPECT_EQ(rendered("see [near][far] and a note[^b]"), QStringLiteral("see near and a note[1]"));
    EXPECT_EQ(rendered("later [far] again, notes[^a] and[^b]"), QStringLiteral("later far again, notes[2] and[1]"));
    for (const char* word : {"near", "far again"}) {
        const int position = plain().indexOf(QString::fromLatin1(word));
        ASSERT_GE(position, 0) << word;
        EXPECT_EQ(view_.link_at(position + 1), QStringLiteral("https://far.example")) << word;
    }

    // The range covers only the hash marks, which print nothing themselves, yet it has to lead
    // into the heading. The heading is indented by three spaces, which must not stop it from being
    // recognised when it is parsed by itself.
    const auto heading_range = view_.map_source_range(text.find("###"), text.find("###") + 3);
    ASSERT_TRUE(heading_range);
    const QTextBlock heading = view_.document()->findBlock(heading_range->first);
    EXPECT_TRUE(heading.blockFormat().hasProperty(heading_level_property));
    EXPECT_EQ(heading.text(), QStringLiteral("Indented heading"));
    // The range starts after the four spaces that make this line code. If the block were parsed
    // again without them, it would come out as a paragraph.
    const std::uint64_t code = text.find("indented code");
    const auto code_range = view_.map_source_range(code, code + 13);
    ASSERT_TRUE(code_range);
    EXPECT_TRUE(view_.document()->findBlock(code_range->first).blockFormat().hasProperty(code_block_property));

    // The definitions follow the order of the references, not of the text.
    view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
    ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
    const int first_note = plain().indexOf(QStringLiteral("[1] note b"));
    EXPECT_GE(first_note, 0);
    EXPECT_GT(plain().indexOf(QStringLiteral("[2] note a")), first_note);
}

namespace {

// Whether every line of the blocks of `table` starts and ends between words.
bool table_words_whole(const QTextTable& table)
{
    for (int row = 0; row < table.rows(); ++row) {
        for (int column = 0; column < table.columns(); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            // The cell's last position ends the walk. An empty cell starts and ends at the same
            // position, so it is passed over.
            for (QTextBlock block = cell.firstCursorPosition().block();
                 block.isValid() && block.position() < cell.lastPosition(); block = block.next()) {
                const QString text = block.text();
                const QTextLayout* layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const int start = line.textStart();
                    const int end = start + line.textLength();
                    // A line breaks inside a word when the characters on both sides of the break
                    // are not spaces. "Up Down" broken after the space is fine, as the line ends
                    // in that space; "Attribute" broken after its fifth letter is not. This fits
                    // only words set apart by spaces.
                    if ((start > 0 && !text.at(start - 1).isSpace())
                        || (end < text.size() && !text.at(end).isSpace() && !text.at(end - 1).isSpace()))
                        return false;
                }
            }
        }
    }
    return true;
}

// Searches depth first, so a table inside another frame is found too, not just one directly below
// the root. nullptr means there is none.
QTextTable* first_table(const QTextFrame& parent)
{
    for (QTextFrame* frame : parent.childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
        if (QTextTable* inner = first_table(*frame))
            return inner;
    }
    return nullptr;
}

} // namespace

// A document whose lines all wrap shows no sideways scroll bar; a table of
// words too long for the pane keeps them whole and brings one.
TEST_F(MarkdownViewTest, OnlyWhatIsWiderThanThePaneScrollsSideways)
{
    // The last word, 3000 letters long, fits no pane. In prose it must be broken inside the word
    // rather than bring a sideways scroll bar, unlike the words of a table below.
    const std::string prose = "# Heading\n\n" + std::string(40, 'a') + " words that wrap " + std::string(3000, 'w')
        + "\n\n- an item\n- another\n\n> a quote\n\n| Attribute | Up |\n|---|---|\n| x | Down |\n";
    for (const int width : {800, 300}) {
        view_.resize(width, 600);
        show_text(prose);
        scrivlet::test::process_posted_events();
        ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
        EXPECT_EQ(view_.horizontalScrollBar()->maximum(), 0) << width;
        EXPECT_FALSE(view_.horizontalScrollBar()->isVisible()) << width;
    }

    std::string wide = "|";
    std::string rule = "|";
    std::string cells = "|";
    for (int i = 0; i < 8; ++i) {
        wide += " Attribute" + std::to_string(i) + " |";
        rule += "---|";
        cells += " Description" + std::to_string(i) + " of it |";
    }
    view_.resize(300, 600);
    show_text(wide + "\n" + rule + "\n" + cells + "\n");
    scrivlet::test::process_posted_events();
    ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
    QTextTable* table = first_table(*view_.document()->rootFrame());
    ASSERT_NE(table, nullptr);
    // Eight columns of such words need more than 300 px. The table has to grow past the pane and
    // keep its words whole instead of squeezing the columns.
    EXPECT_TRUE(table_words_whole(*table));
    EXPECT_GT(view_.horizontalScrollBar()->maximum(), 0);

    // A table that fits keeps the short words of its narrow columns whole
    // beside a long text, at each new width too.
    view_.resize(420, 600);
    show_text("| Attribute | Up |  Description |\n|---|---|---|\n| x | Down | a long text that wraps "
              "over several lines of its column, and then some more words |\n");
    // The text is set once and then only the width changes, wider first and then narrower than at
    // the start. The columns must be fitted anew each time, with the long text giving way before
    // the short words do.
    for (const int width : {420, 520, 380}) {
        view_.resize(width, 600);
        scrivlet::test::process_posted_events();
        ASSERT_TRUE(wait_until([&] { return view_.is_current(); }));
        QTextTable* fitting = first_table(*view_.document()->rootFrame());
        ASSERT_NE(fitting, nullptr);
        EXPECT_TRUE(table_words_whole(*fitting)) << width;
        EXPECT_EQ(view_.horizontalScrollBar()->maximum(), 0) << width;
    }
}
