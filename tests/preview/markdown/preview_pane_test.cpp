/*
 * Drives the Markdown preview pane against real documents, from laid-out text to formulas,
 * diagrams, images, clicks and typing. A test opens a document, lets pane_for wait for the first
 * layout, then reads the pane's QTextDocument or the shared render cache. Parsing and rendering
 * finish later than the call that starts them, so results are polled with wait_until. The theme
 * registry is shared by the whole process and is set to light before and after a test.
 */
#include "src/preview/markdown/markdown_preview_pane.h"

#include "src/kit/code_editor.h"
#include "src/kit/executor.h"
#include "src/kit/theme_registry.h"
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/markdown/markdown_builder.h"
#include "src/preview/markdown/markdown_view.h"
#include "src/preview/markdown/mermaid_prerender.h"
#include "src/preview/markdown/preview_nodes.h"
#include "src/preview/markdown/preview_style.h"
#include "src/preview/math/render_math_svg.h"
#include "src/preview/mermaid/mermaid_cache_key.h"
#include "tests/preview/markdown/preview_fixture.h"
#include "tests/support/qt_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::preview;
using test::wait_until;

namespace {

class PreviewPaneTest : public test::PreviewFixture {
protected:
    void SetUp() override
    {
        // The base comes first because it sets the profile folder and shows the window.
        PreviewFixture::SetUp();
        kit::ThemeRegistry::instance().switch_to(kit::Appearance::Light);
        kit::ThemeRegistry::instance().publish();
    }
    void TearDown() override
    {
        // A test may have switched to dark. The theme goes back to light while the window and the
        // profile folder still exist.
        kit::ThemeRegistry::instance().switch_to(kit::Appearance::Light);
        kit::ThemeRegistry::instance().publish();
        PreviewFixture::TearDown();
    }

    // Returns a pane whose preview has caught up with the editor. The text alone is not enough:
    // is_current has to hold as well before blocks and sizes are read. The pane is a child of
    // window_ but owned by the caller, which works because a local pane is destroyed before the
    // fixture's window and Qt then takes it off the parent's list.
    std::unique_ptr<MarkdownPreviewPane> pane_for(TextDocument& view)
    {
        auto pane = std::make_unique<MarkdownPreviewPane>(view, &window_);
        pane->resize(800, 600);
        pane->show();
        // The view parses in the background and lays out in slices.
        EXPECT_TRUE(wait_until([&] {
            return pane->markdown_view()->text() == view.editor_text() && pane->markdown_view()->is_current();
        }));
        return pane;
    }

    static QTextDocument* document(const MarkdownPreviewPane& pane) { return pane.markdown_view()->document(); }

    // Finds the first block with this beginning, in document order. Without a match the returned
    // block is invalid, so a test can also check that text is absent.
    static QTextBlock block_starting(const MarkdownPreviewPane& pane, const QString& text)
    {
        for (QTextBlock block = document(pane)->begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith(text))
                return block;
        }
        return {};
    }

    // Collects the formats of the drawn objects, such as formulas, diagrams and images, in
    // document order. Ordinary text has another object type and is passed over. A format is a
    // copy, so look it up again after a new layout if its content may have changed.
    static std::vector<QTextCharFormat> objects(const MarkdownPreviewPane& pane)
    {
        std::vector<QTextCharFormat> found;
        for (QTextBlock block = document(pane)->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().objectType() == preview::markdown_object_type)
                    found.push_back(it.fragment().charFormat());
            }
        }
        return found;
    }

    // Asks the handler registered with the layout, so the answer is the room the object takes in
    // its line. The position is passed as 0 for whichever object is meant; only the format tells
    // them apart.
    static QSizeF object_size(const MarkdownPreviewPane& pane, const QTextCharFormat& format)
    {
        return document(pane)
            ->documentLayout()
            ->handlerForObject(preview::markdown_object_type)
            ->intrinsicSize(document(pane), 0, format);
    }

    // Fonts are stored in points and the settings are in pixels. At 96 dpi a font of 15 points
    // gives 15 × 96 / 72 = 20 pixels.
    qreal pixels(const QTextCharFormat& format) const { return format.fontPointSize() * window_.logicalDpiY() / 72.0; }

    // Looks a diagram up by source and theme; light and dark have separate entries. No value means
    // that no render was ever recorded, which differs from pending. The state is copied under the
    // lock, so the caller can inspect it without holding the cache.
    std::optional<MermaidRenderState> diagram_state(const std::string& source, bool dark = false)
    {
        auto guard = cache_->lock();
        const auto found = guard->mermaid().find(mermaid_cache_key(source, dark));
        if (found == guard->mermaid().end())
            return std::nullopt;
        return found->second;
    }
};

} // namespace

TEST_F(PreviewPaneTest, AnEmptyDocumentShowsTheHint)
{
    auto empty = open("empty.md", "");
    auto pane = pane_for(*empty);
    EXPECT_TRUE(pane->shows_placeholder());
    // A single blank already counts as content, so the hint is for a text of length zero only.
    auto space = open("space.md", " ");
    auto other = pane_for(*space);
    EXPECT_FALSE(other->shows_placeholder());
}

TEST_F(PreviewPaneTest, HeadingsUseThePreviewSizes)
{
    struct Row {
        std::uint8_t level;
        qreal size;
        bool margin;
    };
    for (const Row row : {Row{1, 26, true}, Row{2, 20, true}, Row{3, 16.5, true}, Row{4, 15, false}, Row{5, 14, false},
             Row{6, 13.5, false}}) {
        const preview::HeadingStyle style = preview_heading_style(row.level);
        EXPECT_EQ(style.size, row.size);
        EXPECT_EQ(style.weight, 600);
        EXPECT_EQ(style.bottom_margin.has_value(), row.margin);
    }
    // The body follows the font setting while the heading keeps its own 26 pixels.
    Settings settings;
    settings.preview_font_size = 20;
    auto view = open("a.md", "# Title\n\nbody\n", settings);
    auto pane = pane_for(*view);
    EXPECT_NEAR(pixels(block_starting(*pane, "Title").begin().fragment().charFormat()), 26, 0.01);
    EXPECT_NEAR(pixels(block_starting(*pane, "body").begin().fragment().charFormat()), 20, 0.01);
}

TEST_F(PreviewPaneTest, CodeIsColouredOnTheThemesCodeBackground)
{
    auto view = open("a.md", "```cpp\nint main() { return 42; }\n```\n");
    auto pane = pane_for(*view);
    const QTextBlock code = block_starting(*pane, "int main");
    ASSERT_TRUE(code.isValid());
    // Distinct text colours within the one line of code; a single colour would mean that no
    // highlighting took place.
    std::set<QRgb> colours;
    for (auto it = code.begin(); !it.atEnd(); ++it)
        colours.insert(it.fragment().charFormat().foreground().color().rgb());
    EXPECT_GE(colours.size(), 3u);
    // Reads the style anew on each call, so the second check sees the colour that came with the
    // published theme.
    const auto frame_background = [&] { return pane->markdown_view()->style().code_background; };
    EXPECT_EQ(frame_background().name(), QStringLiteral("#f6f8fa"));

    kit::ThemeRegistry::instance().switch_to(kit::Appearance::Dark);
    kit::ThemeRegistry::instance().publish();
    EXPECT_EQ(frame_background(), kit::ThemeRegistry::instance().colour("muted.background"));
}

TEST_F(PreviewPaneTest, FormulasBecomeObjectsSizedByTheirSurroundings)
{
    Settings settings;
    settings.preview_font_size = 20;
    auto view = open("a.md", "Inline $y_1$ here and $\\frac{$ broken.\n\n$$\\sum_i x_i$$\n\n$$\\frac{$$\n", settings);
    auto pane = pane_for(*view);
    // Formulas render behind the window; the view is laid out again then.
    ASSERT_TRUE(wait_until([&] {
        auto guard = cache_->lock();
        // A failed formula is recorded too, which makes four entries. The broken source counts
        // twice, because the key also holds the size and whether it is a display formula.
        return guard->math().size() == 4;
    }));
    const auto found = objects(*pane);
    ASSERT_EQ(found.size(), 4u); // every formula, the broken inline one drawn as its source

    // Inline: only the part above the baseline is the object's height; the
    // line's ascent holds it.
    const MathRenderResult inline_svg = render_math_svg("y_1", false, 20.0F, cache_);
    ASSERT_TRUE(inline_svg);
    // The subscript reaches below the baseline. Without that, the height check further down could
    // not tell the part above the baseline from the whole drawing.
    EXPECT_GT(inline_svg->height, inline_svg->baseline);
    // The view takes the drawings up once the queue has drained, a turn
    // after the last one reached the cache.
    EXPECT_TRUE(
        wait_until([&] { return std::abs(object_size(*pane, objects(*pane)[0]).width() - inline_svg->width) < 0.01; }));
    // The objects are fetched again, since the layout may have been redone while waiting.
    const QSizeF inline_size = object_size(*pane, objects(*pane)[0]);
    EXPECT_NEAR(inline_size.height(), inline_svg->baseline, 0.01);
    EXPECT_NEAR(inline_size.width(), inline_svg->width, 0.01);
    EXPECT_GE(block_starting(*pane, "Inline").layout()->lineAt(0).ascent(), inline_svg->baseline);

    // Display formulas render at 1.1 × the preview font size.
    auto guard = cache_->lock();
    // With the setting at 20 the key's size is 22, while the inline formula above was measured at
    // 20.
    EXPECT_TRUE(guard->math().contains(MathCacheKey{"\\sum_i x_i", math_size_key(22.0F), true}));
    // This is an iterator into the map, so the guard is held until the last check on it.
    const auto broken = guard->math().find(MathCacheKey{"\\frac{", math_size_key(22.0F), true});
    ASSERT_NE(broken, guard->math().end());
    // A failure is kept as an entry without a value, which sets it apart from a formula that was
    // never tried.
    EXPECT_FALSE(broken->second.has_value());
}

TEST_F(PreviewPaneTest, FrontMatterIsDrawnAsItsOwnBlock)
{
    auto view = open("a.md", "---\ntitle: A\n---\n# Body\n");
    auto pane = pane_for(*view);
    const auto found = objects(*pane);
    ASSERT_EQ(found.size(), 1u);
    // The first block holds nothing but the object's placeholder character. The front matter's
    // lines therefore do not turn up as text, as the search for "title" confirms.
    EXPECT_EQ(document(*pane)->begin().text(), QString(QChar::ObjectReplacementCharacter));
    EXPECT_TRUE(block_starting(*pane, "Body").isValid());
    EXPECT_FALSE(block_starting(*pane, "title").isValid());
}

TEST_F(PreviewPaneTest, ADiagramGoesFromPendingToReadyAndTakesItsRoom)
{
    const std::string diagram = "graph TD\n  A[Start] --> B[End]\n";
    const std::string text = "```Mermaid\n" + diagram + "```\n\nafter\n";
    // The top of the paragraph below the diagram stands for the diagram's height: it moves down
    // when the box grows.
    const auto after_top = [&](const MarkdownPreviewPane& pane) {
        return document(pane)->documentLayout()->blockBoundingRect(block_starting(pane, "after")).top();
    };
    // The render may finish at any time: the pending box is read from a pane
    // whose render never comes, its diagram marked pending in its own cache.
    auto held_cache = PreviewRenderCache::create();
    held_cache->lock()->mermaid()[mermaid_cache_key(diagram, false)] = MermaidPending{};
    // open hands cache_ to the document, so the swap gives held_view the cache with the pending
    // entry. The second swap has to come before the next open, or the real diagram would wait for
    // a render that never starts.
    std::swap(cache_, held_cache);
    auto held_view = open("held.md", text);
    std::swap(cache_, held_cache);
    auto held_pane = pane_for(*held_view);
    const qreal pending_top = after_top(*held_pane);

    auto view = open("a.md", text);
    auto pane = pane_for(*view);
    // The diagrams are found off the UI thread, then marked pending.
    ASSERT_TRUE(wait_until([&] { return diagram_state(diagram).has_value(); }));
    // Anything other than pending ends the wait, so a failed render is reported by the next check
    // instead of running into the time limit.
    ASSERT_TRUE(wait_until([&] { return !std::holds_alternative<MermaidPending>(*diagram_state(diagram)); }, 20000));
    ASSERT_TRUE(std::holds_alternative<MermaidPng>(*diagram_state(diagram)));
    const auto png = std::get<MermaidPng>(*diagram_state(diagram));
    // The image loads through the image cache, then the text below moves down.
    ASSERT_TRUE(wait_until([&] { return after_top(*pane) > pending_top + std::min<qreal>(png.height, 600) / 2; }));
    // The pending entry is untouched: a pane does not start a second render for a diagram already
    // marked, and the two caches stay apart.
    EXPECT_TRUE(
        std::holds_alternative<MermaidPending>(held_cache->lock()->mermaid().at(mermaid_cache_key(diagram, false))));
}

TEST_F(PreviewPaneTest, AWideDiagramKeepsItsLabelsLegibleAndThePaneScrollsSideways)
{
    std::string diagram = "flowchart LR\n";
    // Sixteen links join seventeen boxes in one row, which makes the drawing far wider than the
    // pane's 800 pixels.
    for (int i = 0; i < 16; ++i)
        diagram += "  N" + std::to_string(i) + "[步骤 " + std::to_string(i) + "] --> N" + std::to_string(i + 1) + "\n";
    auto view = open("wide.md", "```mermaid\n" + diagram + "```\n");
    auto pane = pane_for(*view);
    ASSERT_TRUE(wait_until([&] { return diagram_state(diagram).has_value(); }));
    ASSERT_TRUE(wait_until([&] { return !std::holds_alternative<MermaidPending>(*diagram_state(diagram)); }, 20000));
    const auto png = std::get<MermaidPng>(*diagram_state(diagram));
    // The later checks rest on this width: 1600 × 12 / 14 is about 1371, still more than the pane
    // can show at once.
    ASSERT_GT(png.width, 1600);
    // Labels of 14 px are shown no smaller than 12 px, wider than the column.
    const auto shown_width = [&] {
        // The document may hold no object yet; a width of zero then keeps the wait going.
        const auto found = objects(*pane);
        return found.empty() ? 0.0 : object_size(*pane, found.front()).width();
    };
    // The scale may go down to 12/14 but no further. One pixel is allowed for rounding.
    ASSERT_TRUE(wait_until([&] { return shown_width() >= png.width * 12 / 14 - 1; })) << shown_width();
    EXPECT_GT(pane->markdown_view()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(PreviewPaneTest, EachDiagramRendersOnceAndFailuresStay)
{
    const std::string text = "```mermaid\nA\n```\n\n```mermaid\nA\n\n\n```\n";
    // The return value counts the renders started. The two blocks differ only in blank lines at
    // the end, which do not make a new diagram, so one render serves both.
    EXPECT_EQ(prerender_mermaid(text, false, cache_, &window_, [] {}), 1);
    // The entry made by the first call is enough to hold this one back, whether or not its render
    // has finished.
    EXPECT_EQ(prerender_mermaid(text, false, cache_, &window_, [] {}), 0);
    // The dark theme has its own key, so the same source is rendered once more.
    EXPECT_EQ(prerender_mermaid(text, true, cache_, &window_, [] {}), 1);
    int remeasured = 0;
    EXPECT_EQ(
        prerender_mermaid("```mermaid\nthis is not a diagram\n```\n", false, cache_, &window_, [&] { ++remeasured; }),
        1);
    // The callback runs for a failed render too, because the box has to be measured again to make
    // room for the message.
    ASSERT_TRUE(wait_until([&] { return remeasured == 1; }, 20000));
    EXPECT_TRUE(std::holds_alternative<MermaidFailed>(*diagram_state("this is not a diagram\n")));
    // The failure stays in the cache, so the same source is not tried again.
    EXPECT_EQ(prerender_mermaid("```mermaid\nthis is not a diagram\n```\n", false, cache_, &window_, [] {}), 0);
}

TEST_F(PreviewPaneTest, TaskCheckboxClicksEditTheSource)
{
    auto view = open("a.md", "- [ ] one\n- [X] two\n");
    auto pane = pane_for(*view);
    preview::MarkdownView* markdown = pane->markdown_view();
    // Clicks are given by block number in the preview's document, which is found by text because
    // it need not equal the source line.
    markdown->click_task(block_starting(*pane, "one").blockNumber());
    EXPECT_EQ(view->editor_text(), "- [x] one\n- [X] two\n");
    EXPECT_TRUE(view->is_dirty());

    // Until the preview catches up, its ranges may point elsewhere.
    markdown->click_task(block_starting(*pane, "two").blockNumber());
    EXPECT_EQ(view->editor_text(), "- [x] one\n- [X] two\n");
    EXPECT_TRUE(wait_until([&] {
        return kit::NotificationStack::for_window(&window_)->visible_texts().contains(
            QStringLiteral("预览尚未更新，请稍后再试"));
    }));

    // Once text and layout match the editor again, the same click goes through and clears the
    // upper-case mark.
    ASSERT_TRUE(wait_until([&] { return markdown->text() == view->editor_text() && markdown->is_current(); }));
    markdown->click_task(block_starting(*pane, "two").blockNumber());
    EXPECT_EQ(view->editor_text(), "- [x] one\n- [ ] two\n");
}

// A task box far down the document leaves the editor's view and caret alone.
TEST_F(PreviewPaneTest, ATaskClickKeepsTheEditorWhereItWas)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\n";
    text += "- [ ] late\n";
    auto view = open("a.md", text);
    auto pane = pane_for(*view);
    kit::CodeEditor* editor = view->editor();
    editor->resize(500, 300);
    editor->show();
    editor->setFirstVisibleLine(250);
    editor->setCursorPosition(260, 2);
    ASSERT_TRUE(wait_until([&] { return pane->markdown_view()->text() == view->editor_text(); }));
    pane->markdown_view()->click_task(block_starting(*pane, "late").blockNumber());
    EXPECT_TRUE(view->editor_text().ends_with("- [x] late\n"));
    EXPECT_EQ(editor->firstVisibleLine(), 250);
    int line = 0;
    int column = 0;
    editor->getCursorPosition(&line, &column);
    EXPECT_EQ(line, 260);
    EXPECT_EQ(column, 2);
    editor->hide();
}

TEST_F(PreviewPaneTest, AnchorLinksAndOutlineJumpsHighlightTheHeading)
{
    // The sixty paragraphs before the heading push it out of sight, and the same sixty after it
    // leave enough text below for it to be scrolled to the top.
    std::string paragraphs;
    for (int i = 0; i < 60; ++i)
        paragraphs += "paragraph " + std::to_string(i) + "\n\n";
    const std::string text = "[go](#target)\n\n" + paragraphs + "## Target\n\n" + paragraphs;
    auto view = open("a.md", text);
    auto pane = pane_for(*view);
    preview::MarkdownView* markdown = pane->markdown_view();
    QTextCursor cursor(document(*pane));
    // One past the match puts the cursor between the two letters, so the click lands inside the
    // link.
    cursor.setPosition(document(*pane)->toPlainText().indexOf(QStringLiteral("go")) + 1);
    QTest::mouseClick(markdown->viewport(), Qt::LeftButton, {}, markdown->cursorRect(cursor).center());
    ASSERT_TRUE(markdown->range_highlight());
    // The highlight is a pair of positions in the laid-out document, not byte offsets in the
    // source. Selecting them gives the heading without its hash signs.
    QTextCursor highlighted(document(*pane));
    highlighted.setPosition(markdown->range_highlight()->first);
    highlighted.setPosition(markdown->range_highlight()->second, QTextCursor::KeepAnchor);
    EXPECT_EQ(highlighted.selectedText(), QStringLiteral("Target"));
    // The heading now heads the view.
    const int heading_top = markdown->cursorRect(highlighted).top();
    EXPECT_GE(heading_top, 0);
    EXPECT_LT(heading_top, 30);

    // Clears the highlight left by the link, so the single selection awaited below can only come
    // from the outline jump.
    markdown->setExtraSelections({});
    // The text has one heading, so the first outline entry is the target. Its start and end are
    // source offsets.
    const OutlineHeading heading = view->outline().at(0);
    view->outline_jump(heading.start, heading.end);
    EXPECT_TRUE(wait_until([&] { return markdown->extraSelections().size() == 1; }));
    // In the editor the jump only places the caret: the selection is empty and sits at the
    // heading's start.
    EXPECT_EQ(view->editor()->selection(), (kit::ByteRange{heading.start, heading.start}));
}

TEST_F(PreviewPaneTest, ImagesResolveAgainstTheDocumentsFolder)
{
    QImage square(64, 48, QImage::Format_ARGB32);
    square.fill(Qt::green);
    ASSERT_TRUE(square.save(QString::fromStdString((root_ / "docs" / "assets" / "sq 1.png").string())));
    // The link spells the blank as %20 and the file on disk has a real one, so the path has to be
    // decoded before loading.
    auto view = open("a.md", "![square](assets/sq%201.png)\n");
    auto pane = pane_for(*view);
    const auto found = objects(*pane);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(wait_until([&] { return object_size(*pane, found[0]) == QSizeF(64, 48); }));
    EXPECT_EQ(pane->image_cache()->base_dir(), root_ / "docs");

    // Saved into another folder, the document's images follow it there
    // at once, without waiting for an edit.
    fs::create_directories(root_ / "elsewhere" / "assets");
    // The second picture has the same relative path but another size, so 30 × 20 can only come
    // from the new folder and not from a result kept for the old one.
    QImage other(30, 20, QImage::Format_ARGB32);
    other.fill(Qt::blue);
    ASSERT_TRUE(other.save(QString::fromStdString((root_ / "elsewhere" / "assets" / "sq 1.png").string())));
    ASSERT_TRUE(view->save_to(root_ / "elsewhere" / "a.md"));
    EXPECT_TRUE(wait_until([&] { return pane->image_cache()->base_dir() == root_ / "elsewhere"; }));
    EXPECT_TRUE(wait_until([&] { return object_size(*pane, objects(*pane).at(0)) == QSizeF(30, 20); }));
}

TEST_F(PreviewPaneTest, AnImageMissingBeforeASaveAsShowsOnceItIsThere)
{
    auto view = open("b.md", "![pic](pic.png)\n");
    auto pane = pane_for(*view);
    preview::MarkdownView* markdown = pane->markdown_view();
    // Counts the pure red pixels of what the viewport paints. Grabbing paints by itself, so this
    // must not be used while waiting for the view's own repaint.
    const auto red_pixels = [&] {
        const QImage shot = markdown->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
        return count;
    };
    // The image's object has to be laid out first, or finding no red would prove nothing.
    ASSERT_TRUE(wait_until([&] { return !objects(*pane).empty(); }));
    test::pump_events(20);
    EXPECT_EQ(red_pixels(), 0);

    fs::create_directories(root_ / "found");
    QImage picture(40, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((root_ / "found" / "pic.png").string())));
    // The view repaints by itself; a grab would paint it regardless.
    scrivlet::test::PaintCounter counter(markdown->viewport());
    ASSERT_TRUE(view->save_to(root_ / "found" / "b.md"));
    ASSERT_TRUE(wait_until([&] { return counter.paints > 0; }));
    // The picture of 40 × 10 is shown unscaled, which makes 400 red pixels at one device pixel per
    // unit.
    EXPECT_TRUE(wait_until([&] { return red_pixels() == 400; })) << red_pixels();
}

TEST_F(PreviewPaneTest, DiagramBoxesFollowTheCachedState)
{
    // Answers image requests with a preset result and records the paths asked for. No answer means
    // still loading. The callback is dropped, so the test has to measure again after changing the
    // answer.
    struct FakeImages : preview::ImageCache {
        std::optional<preview::ImageResult> load(
            const preview::ImageResource& resource, QObject*, std::function<void()>) override
        {
            loaded.push_back(resource.value);
            return answer;
        }
        std::vector<std::string> loaded;
        std::optional<preview::ImageResult> answer;
    } images;
    const auto node =
        map_mermaid_code_block({preview::MarkdownNode::Kind::CodeBlock, "graph TD\nA-->B\n", "MERMAID", true});
    ASSERT_TRUE(node);
    // The fallback writes the language in lower case. The source keeps its own final newline and
    // gets another one, hence the blank line before the closing fence.
    EXPECT_EQ(node->fallback, QStringLiteral("```mermaid\ngraph TD\nA-->B\n\n```"));
    // The language has to match as a whole apart from case, and a block whose last flag is false
    // is not taken as a diagram either.
    EXPECT_FALSE(map_mermaid_code_block({preview::MarkdownNode::Kind::CodeBlock, "x", "mermaidx", true}));
    EXPECT_FALSE(map_mermaid_code_block({preview::MarkdownNode::Kind::CodeBlock, "x", "mermaid", false}));

    // Builds the block afresh on each call, so the height reflects the cache state and image
    // answer of that moment.
    const auto height = [&](qreal available) {
        return render_mermaid_block(*node, false, 1, cache_, &images, &window_, [] {}).measure(available).height();
    };
    const qreal absent = height(700);
    auto set_state = [&](MermaidRenderState state) {
        // The lock lasts for this statement only, so the cache is free again when the block is
        // built next.
        cache_->lock()->mermaid()[mermaid_cache_key("graph TD\nA-->B\n", false)] = std::move(state);
    };
    set_state(MermaidPending{});
    const qreal pending = height(700);
    EXPECT_NE(pending, absent);
    set_state(MermaidFailed{"parse error"});
    EXPECT_GT(height(700), absent); // the message above the source
    // Neither a pending nor a failed diagram has a file to show, so the image cache has not been
    // asked so far.
    EXPECT_TRUE(images.loaded.empty());

    // Ready: the PNG through the image cache, at most 880 × 600.
    set_state(MermaidPng{"/cache/d.png", 1000, 700});
    const qreal loading = height(1200);
    EXPECT_EQ(images.loaded, std::vector<std::string>{"/cache/d.png"});
    images.answer = preview::ImageResult(QImage(2000, 1400, QImage::Format_ARGB32));
    // The drawing is 1000 × 700. Fitting the width to 880 gives a factor of 0.88 and the height to
    // 600 about 0.857; the smaller one wins, so the height is 600, plus 24 around it.
    EXPECT_NEAR(height(1200), 600 + 24, 0.5);
    EXPECT_LT(loading, 100);
    set_state(MermaidPng{"/cache/d.png", 300, 200});
    images.answer = preview::ImageResult(QImage(600, 400, QImage::Format_ARGB32));
    // Below both limits the drawing is not enlarged. The size comes from the cached 300 × 200, not
    // from the image's 600 × 400 pixels, so the height is 200 plus 24.
    EXPECT_NEAR(height(1200), 200 + 24, 0.5);
}

// A diagram far below the first screen is rendered ahead, so that it is
// ready when scrolled to, and again for a new theme.
TEST_F(PreviewPaneTest, DiagramsOutOfSightAreRenderedAhead)
{
    std::string text;
    for (int paragraph = 0; paragraph < 400; ++paragraph)
        text += "paragraph " + std::to_string(paragraph) + "\n\n";
    text += "- item\n\n  ```mermaid\n  graph LR\n    P --> Q\n  ```\n";
    auto view = open("far.md", text);
    auto pane = pane_for(*view);
    // The block sits in a list item, so its two columns of indentation are not part of the source.
    // The key has to be built from the text without them.
    const std::string source = "graph LR\n  P --> Q\n";
    EXPECT_TRUE(wait_until([&] { return diagram_state(source).has_value(); }));

    kit::ThemeRegistry::instance().switch_to(kit::Appearance::Dark);
    kit::ThemeRegistry::instance().publish();
    // The source is unchanged, so a dark entry can only come from the switch of theme.
    EXPECT_TRUE(wait_until([&] { return diagram_state(source, true).has_value(); }));
}

// A diagram whose document closed before its render began is not rendered
// for nobody: it never stays pending, so the next view that shows it renders
// it; one already under way still reaches the cache. Neither re-measures the
// closed view.
TEST_F(PreviewPaneTest, DiagramsOfAClosedDocumentNeverStayPending)
{
    const std::string text = "```mermaid\ngraph LR\n  X --> Y\n```\n";
    const std::string source = "graph LR\n  X --> Y\n";
    auto context = std::make_unique<QObject>();
    bool remeasured = false;
    ASSERT_EQ(prerender_mermaid(text, false, cache_, context.get(), [&] { remeasured = true; }), 1);
    // The context goes away right after the render was asked for, before this thread has handled
    // any result.
    context.reset();
    test::finish_background_work();
    EXPECT_FALSE(remeasured);
    // Either outcome is allowed, depending on how far the work had got: no entry if it was
    // dropped, a finished image if it was under way.
    const auto state = diagram_state(source);
    EXPECT_TRUE(!state || std::holds_alternative<MermaidPng>(*state));

    QObject next;
    // The count is not checked here, because it depends on which of the two outcomes came before.
    prerender_mermaid(text, false, cache_, &next, [] {});
    ASSERT_TRUE(wait_until(
        [&] { return diagram_state(source) && !std::holds_alternative<MermaidPending>(*diagram_state(source)); },
        20000));
    EXPECT_TRUE(std::holds_alternative<MermaidPng>(*diagram_state(source)));
}

// Typing in pieces at the end of the text, and at a caret placed by byte
// offset inside a two-script text: after each pause the preview shows
// exactly the editor's text, which stays valid UTF-8.
TEST_F(PreviewPaneTest, TypedTextReachesThePreviewUnchanged)
{
    auto view = open("a.md", "# 标题\n\n中文内容 word 中文\n");
    auto pane = pane_for(*view);
    preview::MarkdownView* markdown = pane->markdown_view();
    kit::CodeEditor* editor = view->editor();
    editor->show();
    auto caught_up = [&] { return markdown->is_current() && markdown->text() == view->editor_text(); };

    std::string expected = view->editor_text();
    // The last offset lies inside "内": typing goes before the character.
    const std::uint64_t inside = expected.find("内容") + 1;
    // The offsets are worked out before the loop starts. The text has 35 bytes, so "ab" goes in at
    // 35 and "cd" at 37. The caret asked for at 17 falls inside a character that starts at 16, and
    // "xy" lands there; the two earlier pieces at the end do not shift it.
    for (const auto& [at, typed, lands] : {std::tuple{expected.size(), "ab", expected.size()},
             std::tuple{expected.size() + 2, "cd", expected.size() + 2}, std::tuple{inside, "xy", inside - 1}}) {
        view->move_cursor(at);
        QTest::keyClicks(editor, QString::fromLatin1(typed));
        expected.insert(lands, typed);
        EXPECT_EQ(view->editor_text(), expected);
        // Waiting after each piece makes the preview go through the steps one by one instead of
        // only meeting the final text.
        ASSERT_TRUE(wait_until(caught_up)) << markdown->text().flatten() << " / " << view->editor_text();
    }
    EXPECT_TRUE(markdown->toPlainText().contains(QStringLiteral("中文xy内容 word 中文")));
    EXPECT_TRUE(markdown->toPlainText().contains(QStringLiteral("abcd")));
    editor->hide();
}

// Keys typed in a burst reach the preview as one text at the pause, parsed
// once; the document's later render requests hand over nothing new.
TEST_F(PreviewPaneTest, APauseInTypingHandsThePreviewOneTextParsedOnce)
{
    auto view = open("a.md", "# Title\n\nbody\n");
    auto pane = pane_for(*view);
    preview::MarkdownView* markdown = pane->markdown_view();
    int parses = 0;
    // Connected after pane_for has returned, so the first parse of the document is not counted.
    QObject::connect(markdown, &preview::MarkdownView::parsed, [&] { ++parses; });
    kit::CodeEditor* editor = view->editor();
    editor->show();
    // The caret goes behind the final newline, so the typed hash signs begin a line and make a
    // heading.
    view->move_cursor(view->editor()->length());
    // The renders each key asks for are delivered, the pause's timer is not.
    for (const QChar key : QStringLiteral("## Added")) {
        QTest::keyClicks(editor, QString(key));
        QCoreApplication::sendPostedEvents();
    }
    // Runs the work put off until the pause, so the test does not depend on real time.
    test::run_delayed_work_now(*view);
    ASSERT_TRUE(wait_until([&] { return markdown->is_current() && markdown->text() == view->editor_text(); }));
    EXPECT_EQ(parses, 1);
    EXPECT_TRUE(markdown->toPlainText().contains(QStringLiteral("Added")));
    // The outline follows separately from the preview and now holds both the old heading and the
    // typed one.
    ASSERT_TRUE(wait_until([&] { return view->outline().size() == 2; }));

    // Asks for another round without changing the text. Posted events and background work are run
    // to their end before the count is read, so a late extra parse would show.
    view->notify();
    test::process_posted_events();
    test::finish_background_work();
    EXPECT_EQ(parses, 1);
    editor->hide();
}
