/*
 * Exercises the HTML preview along its whole path: text is written to a file, opened as a
 * document, parsed, built into a tree of canvas elements and laid out, and the checks read that
 * tree or the painted pixels. The fixture's helpers open a document and wait for its pane; element
 * frames are in page coordinates, so a test that has scrolled subtracts the scroll bar's value to
 * get a place on screen. After an edit a test must call refresh_preview and then wait, as the new
 * tree arrives in a later turn of the event loop. Further tests drive a canvas view without a
 * document, to pin down when it lays out, and check colour conversion, link classification and
 * image loading directly.
 */
#include "src/preview/html_pane/html_preview_pane.h"

#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/canvas/canvas_view.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/kit/theme_registry.h"
#include "src/markup/html/html_node.h"
#include "src/preview/html_pane/html_element_builder.h"
#include "src/preview/html_pane/html_link.h"
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/markdown/markdown_view.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTest>
#include <QWheelEvent>

#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace scrivlet::preview {
namespace {

using kit::canvas::Element;
using test::wait_until;

// Searches depth first, parents before children, for a run whose whole text equals the given one:
// "text" does not match a run "text ". The pointer leads into the tree, so look it up again after
// an edit has replaced that tree. Null if no run matches.
const Element* find_text(const Element& element, const QString& text)
{
    if (element.kind == Element::Kind::Text && element.text == text)
        return &element;
    for (const auto& child : element.children)
        if (const Element* found = find_text(*child, text))
            return found;
    return nullptr;
}

// Passes over empty runs among the descendants, so an empty result means that nothing below has
// text to show.
QString first_text(const Element& element)
{
    if (element.kind == Element::Kind::Text)
        return element.text;
    for (const auto& child : element.children)
        if (QString text = first_text(*child); !text.isEmpty())
            return text;
    return {};
}

// Takes the first image in document order; the result points into the tree and is null if there is
// no image.
const Element* first_image(const Element& element)
{
    if (element.kind == Element::Kind::Image)
        return &element;
    for (const auto& child : element.children)
        if (const Element* found = first_image(*child))
            return found;
    return nullptr;
}

// A page of paragraphs "paragraph 0" to "paragraph count-1".
std::string numbered_paragraphs(int count)
{
    std::string page;
    for (int i = 0; i < count; ++i)
        page += "<p>paragraph " + std::to_string(i) + "</p>\n";
    return page;
}

// Gives each test a visible window and a profile folder of its own. Panes are children of the
// window, and documents are locals of the test body, so a pane normally outlives the document it
// shows.
class HtmlPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Larger than the 600 by 400 pane that show() places in it. The window has to be shown
        // too, since a child widget does not become visible before its parent.
        window_.resize(700, 500);
        window_.show();
    }

    // Goes through a real file rather than handing over the bytes, so the document knows its
    // folder, against which relative links and images resolve. The extension in the name matters:
    // it decides whether the document has an HTML tree. Opening the same name twice in a test
    // overwrites the file.
    std::unique_ptr<TextDocument> open(const std::string& name, const std::string& bytes, float font_size = 15)
    {
        const auto path = profile_.root() / "docs" / name;
        // Binary mode keeps the bytes as given on every platform. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before it is read back.
        std::ofstream(path, std::ios::binary) << bytes;
        auto loaded = read_text_file(path);
        EXPECT_TRUE(loaded.has_value());
        DocumentSource source;
        // Points at a local of this call, so the pointer must not be used once open() has
        // returned.
        source.loaded = &*loaded;
        source.settings.preview_font_size = font_size;
        return std::make_unique<TextDocument>(std::move(source));
    }

    // The pane, once it shows the document's parsed text laid out: a view
    // shown for the first time lays out at the next turn of the event loop.
    HtmlPreviewPane* show(TextDocument& document)
    {
        // The window is the parent, which keeps the pane alive to the end of the test without the
        // caller owning it.
        auto* pane = new HtmlPreviewPane(document, &window_);
        pane->setGeometry(0, 0, 600, 400);
        pane->show();
        EXPECT_TRUE(wait_until([&] {
            const Element* root = pane->canvas()->root();
            // Three things have to hold together: a parse has finished, the pane shows that newest
            // parse, and its root is laid out. A pane without a root passes as well, so tests
            // check or rely on the root themselves.
            return document.html_tree() && pane->is_current() && (!root || root->laid_out);
        }));
        return pane;
    }

    // Clicks the centre of the element in the pane's viewport.
    void click(HtmlPreviewPane& pane, const Element& element)
    {
        // Frames count from the top of the page and mouse positions from the top of the viewport.
        // An element centred at y 850 with the bar at 800 is clicked at y 50.
        const int scroll = pane.canvas()->verticalScrollBar()->value();
        const QPoint point = element.frame.center().toPoint() - QPoint(0, scroll);
        QTest::mouseClick(pane.canvas()->viewport(), Qt::LeftButton, {}, point);
    }

    // Notices are kept per window, not per pane, and pile up over the clicks of a test, so one
    // list can check several clicks and their order.
    QStringList notices() { return kit::NotificationStack::for_window(&window_)->visible_texts(); }

    QWidget window_;
    // Declared last, so it is torn down first, before the window.
    test::TemporaryProfile profile_{"html-pane"};
};

// Checks the document alone, with no pane: the tree follows the text through refreshes, even when
// these come faster than the parsing.
TEST_F(HtmlPaneTest, HtmlDocumentsCarryATreeRebuiltOnRefresh)
{
    auto document = open("page.html", "<html><body><p>first</p></body></html>");
    ASSERT_TRUE(wait_until([&] { return document->html_tree() != nullptr; }));
    // The first node is the paragraph itself: html and body do not come before it in the list.
    EXPECT_EQ(document->html_tree()->nodes.at(0).name, "p");
    document->set_editor_text("<h1>second</h1>");
    document->refresh_preview();
    // Reads the tree without a null check, which relies on the former tree staying in place until
    // the next one replaces it.
    EXPECT_TRUE(wait_until([&] { return document->html_tree()->nodes.at(0).name == "h1"; }));
    // Edits faster than the parses: the newest text is parsed after the one
    // under way.
    for (const char* tag : {"h2", "h3", "h4", "h5", "pre"}) {
        document->set_editor_text(std::string("<") + tag + ">x</" + tag + ">");
        document->refresh_preview();
    }
    EXPECT_TRUE(wait_until([&] { return document->html_tree()->nodes.at(0).name == "pre"; }));

    auto markdown = open("notes.md", "<p>x</p>");
    // The text is markup just the same, so it is the .md name that leaves this document without a
    // tree.
    EXPECT_FALSE(markdown->html_tree());
}

// A table of thousands of rows, written without its end tags as HTML
// allows, under many style rules shows its first rows and the cut-short
// note in the pane.
TEST_F(HtmlPaneTest, AHugeStyledTableShowsItsStartAndTheNote)
{
    // Makes styling as costly as it gets per row: each cell has to be matched against 2000
    // descendant rules, of which one fits in rows 0 to 1999 and none in rows 2000 to 2999.
    std::string html = "<style>";
    for (int rule = 0; rule < 2000; ++rule)
        html += ".c" + std::to_string(rule) + " td { color: #123456 }\n";
    html += "</style><table>";
    for (int row = 0; row < 3000; ++row) {
        html += "<tr class=c" + std::to_string(row) + ">";
        for (int column = 0; column < 4; ++column)
            html += "<td>r" + std::to_string(row);
    }
    auto document = open("table.html", html + "</table>");
    HtmlPreviewPane* pane = show(*document);
    const Element* root = pane->canvas()->root();
    ASSERT_TRUE(root);
    const Element* first = find_text(*root, "r0");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->laid_out) << "the start is laid out and in view";
    // Rows count from 0, so a limit of N keeps r0 to r(N-1) and drops rN. Checking both sides of
    // the border catches a cut that is off by one either way.
    EXPECT_TRUE(find_text(*root, QString("r%1").arg(preview::MarkdownView::max_table_rows - 1)));
    EXPECT_FALSE(find_text(*root, QString("r%1").arg(preview::MarkdownView::max_table_rows)));
    EXPECT_TRUE(find_text(*root, preview::MarkdownView::truncation_note()));
}

// Nesting this deep must neither exhaust the stack nor lose the text: the levels beyond the limit
// are given up, what they hold is still shown, and a note says so.
TEST_F(HtmlPaneTest, NestingTooDeepEndsInANote)
{
    std::string html;
    for (int i = 0; i < 100000; ++i)
        html += "<div>";
    html += "deep text";
    for (int i = 0; i < 100000; ++i)
        html += "</div>";
    auto document = open("deep.html", html);
    HtmlPreviewPane* pane = show(*document);
    const Element* root = pane->canvas()->root();
    ASSERT_TRUE(root);
    EXPECT_TRUE(find_text(*root, "deep text"));
    EXPECT_TRUE(find_text(*root, QStringLiteral("（嵌套层级过深，更深的内容未显示）")));

    auto shallow = open("shallow.html", "<div><div>text</div></div>");
    // Two levels are well within the limit, so the note must not appear on an ordinary page.
    EXPECT_FALSE(find_text(*show(*shallow)->canvas()->root(), QStringLiteral("（嵌套层级过深，更深的内容未显示）")));
}

// Covers two ends of the page's setup: no content at all still gives a root, without children and
// with nothing to scroll, and a font size on body takes the place of the one from the settings.
TEST_F(HtmlPaneTest, EmptyHtmlShowsAnEmptyPaneAndBodyFontSizeSetsTheBase)
{
    auto empty = open("empty.html", "");
    HtmlPreviewPane* pane = show(*empty);
    EXPECT_TRUE(pane->canvas()->isVisible());
    EXPECT_TRUE(pane->canvas()->root()->children.empty());
    EXPECT_EQ(pane->canvas()->verticalScrollBar()->maximum(), 0);

    auto sized = open("sized.html", "<style>body { font-size: 20px }</style><p>text <code>c</code></p>", 14);
    HtmlPreviewPane* sized_pane = show(*sized);
    // The run ends where the code element starts and keeps the space before it, hence the trailing
    // space in the text looked for.
    const Element* text = find_text(*sized_pane->canvas()->root(), "text ");
    const Element* code = find_text(*sized_pane->canvas()->root(), "c");
    ASSERT_TRUE(text && code);
    // The stylesheet's 20 wins over the 14 passed to open().
    EXPECT_EQ(text->text_style.size, 20.0F);
    // Code is set at nine tenths of the base: 0.9 * 20 = 18. The body's size therefore reaches
    // nested elements, not just plain text.
    EXPECT_EQ(code->text_style.size, 18.0F);
}

TEST_F(HtmlPaneTest, PreviewFontSizeIsTheBaseWithoutABodyRule)
{
    auto document = open("plain.html", "<p>text</p>", 14);
    HtmlPreviewPane* pane = show(*document);
    EXPECT_EQ(find_text(*pane->canvas()->root(), "text")->text_style.size, 14.0F);
    // Starts from the document's present look and changes one field, so the size is the only
    // difference the pane has to react to.
    ViewLook look = document->look();
    look.preview_font_size = 20;
    document->on_theme_changed(look);
    // No refresh is asked for here: the new look by itself has to bring the pane to the new size.
    // The lookup is not checked for null, as the text is on the page before and after.
    ASSERT_TRUE(wait_until([&] { return find_text(*pane->canvas()->root(), "text")->text_style.size == 20.0F; }));
}

TEST_F(HtmlPaneTest, ANewThemeRepaintsThePaneAcrossEdits)
{
    auto& themes = kit::ThemeRegistry::instance();
    // The registry is shared by the whole process, so the appearance is noted here and put back at
    // the end for the tests that follow.
    const kit::Appearance initial = themes.appearance();
    auto document = open("plain.html", "<p>text</p>");
    HtmlPreviewPane* pane = show(*document);
    // Samples the bottom-right corner, which a single short paragraph leaves empty, so the pixel
    // is the page's own background.
    const auto page_colour = [&] {
        return pane->canvas()->viewport()->grab().toImage().pixelColor(
            pane->canvas()->viewport()->rect().bottomRight());
    };
    EXPECT_EQ(page_colour(), themes.colour("background"));
    // The assertion inside returns from the lambda only. A wait that fails is reported, but the
    // test goes on and still restores the appearance at its end.
    const auto edit = [&](const QString& word) {
        document->set_editor_text("<p>" + word.toStdString() + "</p>");
        document->refresh_preview();
        ASSERT_TRUE(wait_until([&] { return pane->is_current() && find_text(*pane->canvas()->root(), word); }));
    };
    // Light comes after Dark, so the second round is a real change whichever appearance was on at
    // the start. Each round edits twice, to show that the new colour also holds for a rebuild with
    // no theme change just before it.
    for (const kit::Appearance appearance : {kit::Appearance::Dark, kit::Appearance::Light}) {
        themes.switch_to(appearance);
        themes.publish();
        edit(QStringLiteral("edited"));
        EXPECT_EQ(page_colour(), themes.colour("background"));
        edit(QStringLiteral("edited again"));
        EXPECT_EQ(page_colour(), themes.colour("background"));
    }
    themes.switch_to(initial);
    themes.publish();
}

// The paragraph is added at the end of the page, so nothing above the view moves and the bar has
// to keep its exact value.
TEST_F(HtmlPaneTest, EditsRebuildAndKeepTheScrollPosition)
{
    const std::string long_page = numbered_paragraphs(200);
    auto document = open("long.html", long_page);
    HtmlPreviewPane* pane = show(*document);
    QScrollBar* bar = pane->canvas()->verticalScrollBar();
    // Makes sure that 800 is within reach; on a shorter page the bar would clamp the value and the
    // last check would compare the wrong number.
    ASSERT_GT(bar->maximum(), 1000);
    bar->setValue(800);
    document->set_editor_text(long_page + "<p>added</p>");
    document->refresh_preview();
    ASSERT_TRUE(wait_until([&] { return find_text(*pane->canvas()->root(), "added") != nullptr; }));
    EXPECT_EQ(bar->value(), 800);
}

// Two edits in quick succession: the result of the long first one must not replace the short
// second one, however late it comes in.
TEST_F(HtmlPaneTest, OnlyTheNewestParseReachesThePane)
{
    auto document = open("page.html", "<p>first</p>");
    HtmlPreviewPane* pane = show(*document);
    // A long text, still being parsed when a short one follows it.
    std::string long_page;
    for (int i = 0; i < 20000; ++i)
        long_page += "<p>old " + std::to_string(i) + "</p>";
    document->set_editor_text(long_page);
    document->refresh_preview();
    document->set_editor_text("<div style=\"background: #12f; padding: 20px\">newest</div>");
    document->refresh_preview();
    ASSERT_TRUE(wait_until([&] { return pane->is_current() && find_text(*pane->canvas()->root(), "newest"); }));
    // Whatever was still running has delivered by now.
    kit::wait_for_background_work();
    // The order counts: the work ends first, then the event loop turns, so results handed back to
    // this thread are dealt with before the checks below.
    test::pump_events(0);
    const Element& root = *pane->canvas()->root();
    EXPECT_TRUE(find_text(root, "newest"));
    EXPECT_FALSE(find_text(root, "old 0"));
    const QImage shot = pane->canvas()->viewport()->grab().toImage();
    // Four pixels in from the corner lies within the 20 pixels of padding, clear of the text. The
    // page is not scrolled, so the frame's place is also its place in the shot.
    EXPECT_EQ(shot.pixelColor(root.children.at(0)->frame.topLeft().toPoint() + QPoint(4, 4)), QColor("#12f"));
}

// The paragraphs sit in one wrapper, so the root has a single child that spans the whole page.
// Laying out only what is near the view therefore has to work inside nested boxes too.
TEST_F(HtmlPaneTest, LongPagesAreLaidOutAroundTheViewAsItScrolls)
{
    const std::string page =
        "<div class=\"wrapper\">" + numbered_paragraphs(3000) + "<p style=\"background: #12f\">the end</p></div>";
    auto document = open("long.html", page);
    HtmlPreviewPane* pane = show(*document);
    // This reference is held through all the scrolling, which works because scrolling lays out the
    // same tree anew and only an edit replaces it.
    const Element& root = *pane->canvas()->root();
    // Returns the paragraph's box, the direct child of the wrapper, rather than the run inside it:
    // the box carries the background whose pixels are read at the end.
    const auto box_of = [&](const QString& text) {
        const Element& wrapper = *root.children.at(0);
        for (const auto& child : wrapper.children)
            if (find_text(*child, text))
                return child.get();
        // The cast gives both returns the type Element*, without which the lambda's return type
        // could not be deduced.
        return static_cast<Element*>(nullptr);
    };
    ASSERT_TRUE(box_of("paragraph 0") && box_of("the end"));
    EXPECT_TRUE(box_of("paragraph 0")->laid_out);
    EXPECT_FALSE(box_of("the end")->laid_out);

    QScrollBar* bar = pane->canvas()->verticalScrollBar();
    // Measured heights may differ from the estimates: the end is where the
    // second drag to the bottom finds it.
    bar->setValue(bar->maximum());
    bar->setValue(bar->maximum());
    const Element* end = box_of("the end");
    ASSERT_TRUE(end->laid_out);
    // Being laid out is not kept for good: a paragraph that is now far from the view has lost it
    // again.
    EXPECT_FALSE(box_of("paragraph 0")->laid_out);
    // The last paragraph shows at the bottom of the view.
    const QRectF on_screen = end->frame.translated(0, -bar->value());
    EXPECT_GE(on_screen.top(), 0);
    // One pixel of slack, since the bar holds whole pixels while frames may end between two.
    EXPECT_LE(on_screen.bottom(), pane->canvas()->viewport()->height() + 1);
    const QImage shot = pane->canvas()->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(on_screen.topLeft().toPoint() + QPoint(2, 2)), QColor("#12f"));
}

// What has to stay put here is the text on screen, not the bar's value. A paragraph at 1000 with
// the bar at 990 shows at 10; if the new lines above take 80, it moves to 1080 and the bar has to
// follow to 1070.
TEST_F(HtmlPaneTest, AnEditAboveKeepsTheContentInView)
{
    const std::string page = numbered_paragraphs(2000);
    auto document = open("long.html", page);
    HtmlPreviewPane* pane = show(*document);
    QScrollBar* bar = pane->canvas()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    // A missing paragraph gives a place far off any screen, so the comparison fails with a message
    // instead of reading through a null pointer.
    const auto screen_top = [&](const QString& text) {
        const Element* element = find_text(*pane->canvas()->root(), text);
        return element ? element->frame.top() - bar->value() : -1e9;
    };
    // The first paragraph that starts in view.
    QString shown;
    // Only laid-out children have a frame that can be trusted as a place on screen, and those
    // without children of their own hold no text to recognise them by after the edit.
    for (const auto& child : pane->canvas()->root()->children)
        if (child->laid_out && child->frame.top() >= bar->value() && !child->children.empty()) {
            shown = first_text(*child);
            break;
        }
    ASSERT_TRUE(shown.startsWith("paragraph ")) << shown.toStdString();
    const qreal before = screen_top(shown);

    document->set_editor_text("<h1>a new title</h1><p>and a new line</p>\n" + page);
    document->refresh_preview();
    ASSERT_TRUE(wait_until([&] { return pane->is_current() && find_text(*pane->canvas()->root(), "a new title"); }));
    // Not exact, as the bar moves in whole pixels and the heights added above may be fractions.
    EXPECT_NEAR(screen_top(shown), before, 1.0);
}

// Each edit in view is shown; the paragraphs around it keep their laid-out
// text across the rebuilds, while the replaced trees are let go.
TEST_F(HtmlPaneTest, RepeatedEditsInViewShowEachNewText)
{
    std::string page = numbered_paragraphs(2000);
    auto document = open("long.html", page);
    HtmlPreviewPane* pane = show(*document);
    QScrollBar* bar = pane->canvas()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    // Stricter than being in the tree: the run needs laid-out text, and its frame has to lie
    // wholly inside the viewport, not just touch it.
    const auto in_view = [&](const QString& text) {
        const Element* element = find_text(*pane->canvas()->root(), text);
        return element && element->laid_out && !element->fragments.empty() && element->frame.top() >= bar->value()
            && element->frame.bottom() <= bar->value() + pane->canvas()->viewport()->height();
    };
    QString edited;
    // Starts 40 pixels below the top edge, so the edited paragraph and the one after it stay clear
    // of the border of the view through the rebuilds.
    for (const auto& child : pane->canvas()->root()->children)
        if (child->laid_out && child->frame.top() >= bar->value() + 40 && !child->children.empty()) {
            edited = first_text(*child);
            break;
        }
    ASSERT_TRUE(edited.startsWith("paragraph ")) << edited.toStdString();
    // The prefix "paragraph " is 10 characters long, so "paragraph 873" yields 873 and the
    // neighbour is "paragraph 874".
    const QString neighbour = "paragraph " + QString::number(edited.mid(10).toInt() + 1);
    ASSERT_TRUE(in_view(neighbour));
    for (int round = 1; round <= 4; ++round) {
        // The tags belong to the search text: without the closing one, "paragraph 87" would also
        // be found at the start of "paragraph 873".
        const std::string old_text = "<p>" + edited.toStdString() + "</p>";
        edited = QStringLiteral("edited %1").arg(round);
        // The page is changed in place, so the text put in by one round is what the next round
        // looks for.
        page.replace(page.find(old_text), old_text.size(), "<p>" + edited.toStdString() + "</p>");
        document->set_editor_text(page);
        document->refresh_preview();
        ASSERT_TRUE(wait_until([&] { return pane->is_current() && find_text(*pane->canvas()->root(), edited); }));
        EXPECT_TRUE(in_view(edited)) << round;
        EXPECT_TRUE(in_view(neighbour)) << round;
    }
}

// Each link stands for one outcome: a Markdown file that exists, another kind of file that exists,
// a Markdown file that does not, a scheme that is not supported, and an anchor with no heading to
// match.
TEST_F(HtmlPaneTest, LinkClicksOpenMarkdownFilesAndReportOthers)
{
    std::ofstream(profile_.root() / "docs" / "next.md") << "# next";
    std::ofstream(profile_.root() / "docs" / "data.txt") << "x";
    auto document = open("links.html",
        "<p><a href=\"next.md#part\">md</a></p><p><a href=\"data.txt\">txt</a></p>"
        "<p><a href=\"gone.md\">gone</a></p><p><a href=\"ftp://x\">ftp</a></p>"
        "<p><a href=\"#nowhere\">anchor</a></p>");
    std::vector<fs::path> opened;
    // Opening is reported as an event of the document, so the test needs no editor around it to
    // see which path a click asks for.
    auto subscription = document->events().subscribe([&](const DocumentEvent& event) {
        if (event.kind == DocumentEvent::Kind::OpenPath)
            opened.push_back(event.path);
    });
    HtmlPreviewPane* pane = show(*document);
    const Element& root = *pane->canvas()->root();

    click(*pane, *find_text(root, "md"));
    ASSERT_EQ(opened.size(), 1U);
    // The fragment "#part" is not part of the path.
    EXPECT_EQ(opened[0], profile_.root() / "docs" / "next.md");

    for (const char* label : {"txt", "gone", "ftp", "anchor"})
        click(*pane, *find_text(root, label));
    // None of the four other links asks for a file to be opened; each leaves a notice instead,
    // listed below in the order of the clicks.
    EXPECT_EQ(opened.size(), 1U);
    EXPECT_EQ(notices(),
        (QStringList{"暂不支持打开该链接", "链接指向的文件不存在", "暂不支持打开该链接", "找不到对应的标题"}));

    // A link of a document closed meanwhile does nothing.
    subscription.reset();
    // The element clicked next is still there: the tree is held on the pane's side and outlives
    // the document. The count of notices then shows that the click was ignored, as it adds none.
    document.reset();
    click(*pane, *find_text(root, "gone"));
    EXPECT_EQ(notices().size(), 4);
}

TEST_F(HtmlPaneTest, PreBlocksScrollSidewaysAndKeepTheirOffsetAcrossEdits)
{
    const std::string page = "<pre>" + std::string(400, 'x') + "</pre>";
    auto document = open("code.html", page);
    HtmlPreviewPane* pane = show(*document);
    // Looks the block up anew at each call, since the edit further down replaces the tree. The new
    // paragraph goes after the block, so it remains the root's first child.
    const auto pre_of = [&]() -> const Element& { return *pane->canvas()->root()->children.at(0); };
    const QString id = pre_of().id;
    ASSERT_TRUE(id.startsWith("html-pre-"));

    const QPointF at = pre_of().frame.center();
    // A negative horizontal angle moves the view to the right. The 600 stand for five notches of a
    // common wheel at 120 each, and the vertical part is 0 so that only the block can move.
    QWheelEvent wheel(at, pane->canvas()->viewport()->mapToGlobal(at), {}, QPoint(-600, 0), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->canvas()->viewport(), &wheel);
    const float offset = pane->canvas()->scroll_x_of(id);
    EXPECT_GT(offset, 0.0F);

    document->set_editor_text(page + "<p>after</p>");
    document->refresh_preview();
    ASSERT_TRUE(wait_until([&] { return find_text(*pane->canvas()->root(), "after") != nullptr; }));
    // Exactly equal, because the offset is carried over rather than worked out again. It is asked
    // for by the id of the rebuilt block, which has to lead to the same stored value.
    EXPECT_EQ(pane->canvas()->scroll_x_of(pre_of().id), offset);
}

// A "<" in a script of the head is the script's text: the body shows.
TEST_F(HtmlPaneTest, ThePageAfterAScriptShows)
{
    // The script holds two traps: "i<n" looks like the start of a tag, and the quoted "<p>" like a
    // paragraph. Taking either for markup could swallow the rest of the page.
    auto document = open("page.html",
        "<html><head><title>a &lt; b</title><script>for (i = 0; i<n; i++) { s += '<p>'; }</script>"
        "<style>p { margin: 4px }</style></head><body><h1>Heading</h1><p>after the script</p></body></html>");
    HtmlPreviewPane* pane = show(*document);
    const Element* root = pane->canvas()->root();
    ASSERT_NE(root, nullptr);
    const Element* after = find_text(*root, "after the script");
    ASSERT_NE(after, nullptr);
    // Being in the tree is not enough: the run needs lines with a height, and the first of them
    // has to end within the viewport, so it is readable without scrolling.
    ASSERT_FALSE(after->fragments.empty());
    EXPECT_GT(after->fragments.front().rect.height(), 0);
    EXPECT_LT(after->fragments.front().rect.bottom(), pane->canvas()->viewport()->height());
    EXPECT_EQ(find_text(*root, "for (i = 0; i<n; i++) { s += '<p>'; }"), nullptr) << "scripts are not shown";
}

// A table too wide for the pane keeps its words whole and scrolls sideways.
TEST_F(HtmlPaneTest, ATableTooWideScrollsSideways)
{
    std::string row;
    // Each cell is one word with no place to break, so twelve of them set a least width that a 600
    // pixel pane cannot offer.
    for (int i = 0; i < 12; ++i)
        row += "<td>Attribute" + std::to_string(i) + "</td>";
    auto document = open("wide.html", "<table><tr>" + row + "</tr></table>");
    HtmlPreviewPane* pane = show(*document);
    const Element& table = *pane->canvas()->root()->children.at(0);
    ASSERT_TRUE(table.id.startsWith("html-table-"));
    // The frame stays within the pane while the content's width goes beyond it; the difference is
    // what there is to scroll sideways.
    EXPECT_GT(table.content_width, table.frame.width());
    const QPointF at = table.frame.center();
    QWheelEvent wheel(at, pane->canvas()->viewport()->mapToGlobal(at), {}, QPoint(-600, 0), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->canvas()->viewport(), &wheel);
    EXPECT_GT(pane->canvas()->scroll_x_of(table.id), 0.0F);
}

TEST_F(HtmlPaneTest, NearWhiteCssColoursPaintAsWritten)
{
    // Colours whose saturation rounds to just above 1.
    const char* colours[] = {"#ffe", "#fffafa", "#12f"};
    std::string page;
    // The boxes have no text; the padding alone makes them 40 pixels high, so the centre of each
    // is sure to show plain background.
    for (const char* colour : colours)
        page += std::string("<div style=\"background: ") + colour + "; padding: 20px\"></div>";
    auto document = open("colours.html", page);
    HtmlPreviewPane* pane = show(*document);
    const QImage shot = pane->canvas()->viewport()->grab().toImage();
    const Element& column = *pane->canvas()->root();
    for (std::size_t i = 0; i < std::size(colours); ++i) {
        const QPoint inside = column.children.at(i)->frame.center().toPoint();
        EXPECT_EQ(shot.pixelColor(inside), QColor(colours[i])) << colours[i];
    }
}

// The first and last column of `area` holding ink: pixels far from the
// page colour, read at the shot's bottom-right corner.
std::pair<int, int> ink_span(const QImage& shot, const QRectF& area)
{
    // Relies on that corner being empty: with content there, the other pixels would be compared
    // with the wrong colour.
    const int page = qGray(shot.pixel(shot.width() - 1, shot.height() - 1));
    int first = -1;
    int last = -1;
    // Clipped to the shot, since an element's frame may reach past the viewport and pixels outside
    // the image cannot be read.
    const QRect box = area.toAlignedRect().intersected(shot.rect());
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (std::abs(qGray(shot.pixel(x, y)) - page) > 60) {
                // The first inked column is set once, while the last moves on with each further
                // one: ink in columns 12 to 40 gives {12, 40}.
                first = first < 0 ? x : first;
                last = x;
                // One dark pixel is enough to count a column, so the rest of it is skipped.
                break;
            }
    // An area without ink gives {-1, -1}, a span of 0.
    return {first, last};
}

TEST_F(HtmlPaneTest, InlineTextKeepsItsSpacesAmpersandsAndEmphasis)
{
    auto document = open("inline.html",
        "<p><a href=\"other.md\">other.md</a> and R&D</p>"
        "<div><span>span one</span> <span>span two</span></div>"
        "<p><b>bold</b> <strong>strong</strong> <i>it</i> <em>em</em></p>");
    HtmlPreviewPane* pane = show(*document);
    const QImage shot = pane->canvas()->viewport()->grab().toImage();
    const Element& root = *pane->canvas()->root();
    // Measures between the ink, not between the frames, since a space may belong to either run or
    // stand between them. In " and R&D" it leads the second run, whose ink begins at the "a". A
    // missing run gives -1, which fails the checks below.
    const auto gap = [&](const QString& left, const QString& right) {
        const Element* a = find_text(root, left);
        const Element* b = find_text(root, right);
        if (!a || !b)
            return -1;
        return ink_span(shot, b->frame).first - ink_span(shot, a->frame).second;
    };
    // A space is several pixels wide; letters of one word sit closer.
    EXPECT_GE(gap("other.md", " and R&D"), 6);
    EXPECT_GE(gap("span one", "span two"), 6);
    for (const char* word : {"bold", "strong"})
        EXPECT_TRUE(find_text(root, word)->text_style.bold) << word;
    for (const char* word : {"it", "em"})
        EXPECT_TRUE(find_text(root, word)->text_style.italic) << word;
}

const QString cut_note = QStringLiteral("（此处内容过长，预览只显示了开头部分）");

// The characters of every text run but the notes.
qsizetype shown_characters(const Element& element)
{
    // Sizes are in UTF-16 units; the texts counted here are plain ASCII, so they equal the bytes
    // put into the page. The note is left out because it comes on top of the page's own text.
    qsizetype count = element.kind == Element::Kind::Text && element.text != cut_note ? element.text.size() : 0;
    for (const auto& child : element.children)
        count += shown_characters(*child);
    return count;
}

TEST_F(HtmlPaneTest, LinesTooLongToLayOutAreCutWithAVisibleNote)
{
    std::string words;
    // The number comes from the length so far, which varies the words without a counter: "word0 "
    // brings it to 6, then "word6 " to 12, then "word12 " to 19, and so on up to a little over a
    // million characters.
    while (words.size() < (1U << 20))
        words += "word" + std::to_string(words.size() % 97) + " ";
    std::string spans;
    // Each element brings little text, but 20000 of them have 40000 letters between them, and the
    // spaces take the line past the limit.
    for (int i = 0; i < 20000; ++i)
        spans += "<span>w" + std::to_string(i % 10) + "</span> ";
    struct Case {
        const char* name;
        std::string page;
        bool cut;
    };
    // The same cut has to work wherever a long line can come from: one text, many elements,
    // preformatted text, or text straight in the body. The last case is long but within the limit
    // and must come through whole.
    const Case cases[] = {
        {"one long paragraph", "<p>" + words + "</p>", true},
        {"many inline elements", "<p>" + spans + "</p>", true},
        {"one long pre line", "<pre>" + words + "</pre>", true},
        {"top-level text", words, true},
        {"a paragraph within the share", "<p>" + words.substr(0, 30000) + "</p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open("long.html", c.page);
        HtmlPreviewPane* pane = show(*document);
        const Element& root = *pane->canvas()->root();
        const Element* note = find_text(root, cut_note);
        // From here on the note is non-null exactly in the cases that expect a cut, so the code
        // after the branch may use it.
        ASSERT_EQ(note != nullptr, c.cut);
        if (!c.cut) {
            // An exact count: a paragraph within the limit loses nothing and gains nothing.
            EXPECT_EQ(shown_characters(root), 30000);
            continue;
        }
        EXPECT_LE(shown_characters(root), 40000);
        // The note ends the page; heights above it may have been estimates
        // until the first drag to the bottom.
        QScrollBar* bar = pane->canvas()->verticalScrollBar();
        bar->setValue(bar->maximum());
        bar->setValue(bar->maximum());
        ASSERT_TRUE(note->laid_out);
        const QRectF on_screen = note->frame.translated(0, -bar->value());
        EXPECT_GT(on_screen.height(), 10);
        const auto [first, last] = ink_span(pane->canvas()->viewport()->grab().toImage(), on_screen);
        // Shows that the note is painted and not merely in the tree: without ink the two columns
        // are equal and the difference is 0.
        EXPECT_GT(last - first, 100);
    }
}

// Guards against reusing an element cut for an earlier text. At first the long run may take what 5
// characters leave of 40000; after the edit 20000 are gone before it, and keeping its old length
// would come to almost 60000.
TEST_F(HtmlPaneTest, AnEditThatLeavesLessRoomCutsTheLaterElementsAgain)
{
    // The same markup in both versions, so only the room left for it differs.
    const std::string tail = "<i>" + std::string(50000, 'x') + "</i></span>";
    auto document = open("cut.html", "<span><b>short</b>" + tail);
    HtmlPreviewPane* pane = show(*document);
    ASSERT_GT(shown_characters(*pane->canvas()->root()), 39000);
    const QString longer(20000, 'y');
    document->set_editor_text("<span><b>" + longer.toStdString() + "</b>" + tail);
    document->refresh_preview();
    ASSERT_TRUE(wait_until([&] { return pane->is_current() && find_text(*pane->canvas()->root(), longer); }));
    // The longer text has been found whole by now, so the cut must have fallen on the run after
    // it.
    EXPECT_LE(shown_characters(*pane->canvas()->root()), 40000);
    EXPECT_TRUE(find_text(*pane->canvas()->root(), cut_note));
}

TEST(CanvasView, ATreeGivenWhileHiddenShowsOnceTheViewIsShown)
{
    // Shown and hidden once beforehand, so the view already has its final size when the tree
    // arrives.
    kit::canvas::CanvasView view;
    view.resize(300, 200);
    view.show();
    view.hide();
    auto root = Element::box();
    root->add(Element::text_run(QStringLiteral("shown"), {}));
    view.set_root(std::move(root));
    // Shown again at the same size: no resize asks for a layout, and the
    // first paint comes before the event loop turns.
    view.show();
    const QImage shot = view.viewport()->grab().toImage();
    const Element* text = find_text(*view.root(), QStringLiteral("shown"));
    ASSERT_TRUE(text->laid_out);
    EXPECT_EQ(text->frame.width(), view.viewport()->width());
    bool painted = false;
    // Any pixel in the top-left area that differs from the empty corner counts as painted text;
    // the loops stop at the first.
    for (int x = 0; x < 60 && !painted; ++x)
        for (int y = 0; y < 30 && !painted; ++y)
            painted = shot.pixelColor(x, y) != shot.pixelColor(shot.width() - 1, shot.height() - 1);
    EXPECT_TRUE(painted);
}

// A pane shown again and fitted into its splitter is resized more than once
// in one turn; each layout of a large page costs tens of milliseconds.
TEST(CanvasView, ShowsAndResizesInOneTurnLayTheTreeOutOnceAtTheLastWidth)
{
    kit::canvas::CanvasView view;
    int layouts = 0;
    // Each full layout looks the image, of a width of its own, up once.
    view.set_image_lookup([&layouts](const QString&) {
        ++layouts;
        return QImage();
    });
    auto root = Element::box();
    // The fixed width matters for the count: the lookup serves here as a counter of full layouts,
    // with one call for each.
    root->add(Element::image(QStringLiteral("picture.png")))->width = 50.0F;
    root->add(Element::text_run(QStringLiteral("words"), {}));
    view.set_root(std::move(root));
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    view.hide();
    // Forgets the layouts of the first showing, so only those caused by showing again and resizing
    // are counted.
    layouts = 0;
    view.show();
    view.resize(500, 200);
    view.resize(400, 200);
    // Neither call lays out by itself; the work waits for the next turn, by which time only the
    // width of 400 is left to serve.
    EXPECT_EQ(layouts, 0);
    QApplication::processEvents();
    EXPECT_EQ(layouts, 1);
    const Element* text = find_text(*view.root(), QStringLiteral("words"));
    ASSERT_TRUE(text->laid_out);
    EXPECT_EQ(text->frame.width(), view.viewport()->width());
    // Nothing is left for a later turn or the paint.
    view.viewport()->grab();
    EXPECT_EQ(layouts, 1);
}

// A page taller than the view brings the scroll bar in; painting it first
// at the width the bar is about to take away repainted a large table twice.
TEST(CanvasView, ThePageIsFirstPaintedAtTheWidthTheScrollBarLeaves)
{
    kit::canvas::CanvasView view;
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    // Taken while the view is empty, when no scroll bar takes room; it is the measure for both
    // halves of the test.
    const int full_width = view.viewport()->width();
    auto root = Element::box();
    for (int line = 0; line < 40; ++line)
        root->add(Element::text_run(QStringLiteral("line %1").arg(line), {}));
    view.set_root(std::move(root));
    // No event has been processed since the tree was set, so the bar has to come in within
    // set_root itself.
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    const int painted_width = view.viewport()->width();
    EXPECT_LT(painted_width, full_width);
    view.viewport()->grab();
    const Element* text = find_text(*view.root(), QStringLiteral("line 0"));
    ASSERT_TRUE(text->laid_out);
    EXPECT_EQ(text->frame.width(), painted_width);
    QApplication::processEvents();
    // A turn of the event loop must not bring a second width, which would mean laying out and
    // painting once more.
    EXPECT_EQ(view.viewport()->width(), painted_width);

    // A page that fits again lets the bar go at once as well.
    auto short_root = Element::box();
    short_root->add(Element::text_run(QStringLiteral("short"), {}));
    // Replaces the tree, so the run looked up above must not be used from here on.
    view.set_root(std::move(short_root));
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.viewport()->width(), full_width);
}

// Paragraphs of one to five lines at a width of a few hundred pixels.
std::unique_ptr<Element> paragraphs(int count)
{
    auto root = Element::box();
    // The lengths go round in fives: paragraph 7 gets (7 % 5 + 1) * 8 = 24 words. Rows of
    // different heights show up a misplaced row that equal ones would hide.
    for (int p = 0; p < count; ++p)
        root->add(Element::box())->add(Element::text_run(QStringLiteral("word ").repeated((p % 5 + 1) * 8), {}));
    return root;
}

// At a new width a page's band of three screens was laid out in one turn,
// tens of milliseconds for a large table: the part in view comes first, the
// screens around it at the next turn, where one layout would put them.
TEST(CanvasView, ANewWidthLaysOutTheViewFirstAndTheScreensAroundItAtTheNextTurn)
{
    kit::canvas::CanvasView view;
    view.set_root(paragraphs(300));
    view.resize(400, 200);
    view.show();
    QApplication::processEvents();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    view.resize(300, 200);
    // Paints without a turn of the event loop, so what is laid out now is just what the paint
    // itself needed.
    view.viewport()->grab();
    const auto width = static_cast<float>(view.viewport()->width());
    const auto page = static_cast<float>(view.viewport()->height());
    const auto top = static_cast<float>(view.verticalScrollBar()->value());
    const auto& shown = view.root()->children;
    // Tells whether a row overlaps a stretch of the page. Both comparisons are strict, so a row
    // that ends exactly where the stretch starts is not in it.
    const auto in = [&](const Element& row, float from, float to) {
        return row.frame.bottom() > from && row.frame.top() < to;
    };
    // Rows that touch the view have to be ready at the new width, and rows in the screens above
    // and below must not be yet. The gap of one pixel keeps rows at the very border out of the
    // second group; rows further away are not checked.
    for (const auto& row : shown) {
        if (in(*row, top, top + page)) {
            EXPECT_TRUE(row->laid_out && row->frame.width() == width);
        } else if (in(*row, top + page + 1.0F, top + 2.0F * page) || in(*row, top - page, top - 1.0F)) {
            EXPECT_FALSE(row->laid_out) << "left for the next turn";
        }
    }

    QApplication::processEvents();
    // Read again, since laying out the screens around the view can replace estimated heights and
    // so move the bar.
    const float settled_top = static_cast<float>(view.verticalScrollBar()->value());
    auto fresh = paragraphs(300);
    kit::canvas::layout_tree(*fresh, width, nullptr);
    // The rows of the band stand as a layout of the whole page puts them;
    // above the band the page may hold estimates, so the places are
    // measured from the band's first row.
    std::optional<std::size_t> first;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (!in(*shown[i], settled_top - page, settled_top + 2.0F * page))
            continue;
        // Sets the index at the first row of the band and keeps it from then on.
        first = first.value_or(i);
        EXPECT_TRUE(shown[i]->laid_out) << i;
        EXPECT_EQ(shown[i]->frame.top() - shown[*first]->frame.top(),
            fresh->children[i]->frame.top() - fresh->children[*first]->frame.top())
            << i;
        EXPECT_EQ(shown[i]->frame.height(), fresh->children[i]->frame.height()) << i;
        ++compared;
    }
    // Without this the test would pass even if the band had matched no row at all.
    EXPECT_GT(compared, 3U);
}

// A page built for another width, as the preview's worker estimates it.
std::unique_ptr<Element> wide_table(int rows, int columns)
{
    auto root = Element::box();
    for (int r = 0; r < rows; ++r) {
        auto* row = root->add(Element::box(kit::canvas::Direction::Row));
        for (int c = 0; c < columns; ++c) {
            auto* cell = row->add(Element::box());
            // Growing from a basis of 0 with no least width gives the cells of a row equal shares
            // whatever their text, so the width of the page alone decides how the text wraps.
            cell->grow = 1.0F;
            cell->basis = 0.0F;
            cell->min_width = 0.0F;
            // One to seven letters, shifted from row to row: row 3, column 5 gets 8 % 7 + 1 = 2.
            cell->add(Element::text_run(QString((r + c) % 7 + 1, QLatin1Char('m')), {}));
        }
    }
    // A width the view does not have, so these estimates are of no use to it and have to be made
    // again.
    kit::canvas::estimate_tree(*root, 640.0F);
    return root;
}

// Estimating all of a large page at a new width took tens of milliseconds
// in one go: the view shows the part in view at once and estimates the rest
// over later turns.
TEST(CanvasView, ALargePageAtANewWidthIsEstimatedOverLaterTurnsToTheHeightOfAFreshLayout)
{
    kit::canvas::CanvasView view;
    view.set_root(wide_table(400, 60));
    view.resize(500, 300);
    view.show();
    QApplication::processEvents();
    const float width = static_cast<float>(view.viewport()->width());
    const Element& last = *view.root()->children.back();
    // The estimates still stand for another width after one round of events, which shows that the
    // work is spread out. If the page were small enough to finish in one go, the test would prove
    // nothing.
    ASSERT_NE(last.estimates[0].width, width) << "the last row waits for a later turn";
    ASSERT_TRUE(view.root()->children.front()->laid_out);

    auto fresh = wide_table(400, 60);
    const auto page = static_cast<float>(view.viewport()->height());
    // Limited to the band the view has at the top of the page, from one screen above to one below.
    // Both trees then mix laid-out and estimated rows in the same way, so the heights can be
    // compared exactly.
    const float height = kit::canvas::layout_tree(*fresh, width, nullptr, kit::canvas::Band{-page, 2.0F * page});
    EXPECT_TRUE(wait_until([&] { return view.content_height() == height; }));
}

// Goes through all 256 * 256 * 256 colours and counts the failures, so a fault gives one number
// instead of millions of messages.
TEST(HtmlColours, EveryRgbColourSurvivesTheHslRoundTrip)
{
    int wrong = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const QColor colour = to_qcolor(html::hsla_from_rgb(r, g, b));
                // Each channel may be off by one from rounding. Validity is checked as well, since
                // a component just outside its range makes a QColor invalid.
                const bool close = colour.isValid() && std::abs(colour.red() - r) <= 1
                    && std::abs(colour.green() - g) <= 1 && std::abs(colour.blue() - b) <= 1;
                wrong += close ? 0 : 1;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(HtmlLink, ClassifiesLinkTexts)
{
    const std::optional<fs::path> base = fs::path("/docs");
    struct Case {
        const char* target;
        LinkAction::Kind kind;
        const char* detail;
    };
    // The pairs show the rules: blanks around the target and repeated "#" are dropped, schemes
    // match in any case but the text is kept as written, and "c:name.md" counts as an unknown
    // scheme, not as a file name. For paths, "%20" is decoded, the fragment is cut off, and an
    // absolute path ignores the base.
    const Case cases[] = {
        {"   ", LinkAction::Kind::Unsupported, ""},
        {" ##Intro ", LinkAction::Kind::Anchor, "Intro"},
        {"HTTPS://Example.com/A", LinkAction::Kind::External, "HTTPS://Example.com/A"},
        {"tel:123", LinkAction::Kind::External, "tel:123"},
        {"ftp://x", LinkAction::Kind::Unsupported, ""},
        {"data:text/plain,x", LinkAction::Kind::Unsupported, ""},
        {"c:name.md", LinkAction::Kind::Unsupported, ""},
        {"file:///tmp/a%20b.png", LinkAction::Kind::OpenPath, "/tmp/a b.png"},
        {"my%20notes.md#frag more", LinkAction::Kind::OpenPath, "/docs/my notes.md"},
        {"/abs/x.md", LinkAction::Kind::OpenPath, "/abs/x.md"},
    };
    for (const auto& [target, kind, detail] : cases) {
        const LinkAction action = classify_preview_link(target, base);
        EXPECT_EQ(action.kind, kind) << target;
        // The outcome is in the path for files to open and in the text for the other kinds; for
        // unsupported links that text is empty.
        const std::string shown = action.kind == LinkAction::Kind::OpenPath ? action.path.string() : action.text;
        EXPECT_EQ(shown, detail) << target;
    }
    // With no folder to resolve against, a relative path is handed on as it is.
    EXPECT_EQ(classify_preview_link("x.md", std::nullopt).path, fs::path("x.md"));
}

TEST_F(HtmlPaneTest, ImagesLoadFromTheDocumentFolder)
{
    fs::create_directories(profile_.root() / "docs" / "assets");
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((profile_.root() / "docs" / "assets" / "my pic.png").string())));
    // The file on disk has a real space in its name, so the picture is found only if "%20" is
    // decoded.
    auto document = open("images.html", "<img src=\"assets/my%20pic.png\">");
    HtmlPreviewPane* pane = show(*document);
    const Element* image = first_image(*pane->canvas()->root());
    // The picture comes in after the page is laid out and the element has no height until then.
    // The same element is resized, so the pointer stays good during the wait.
    ASSERT_TRUE(wait_until([&] { return image->frame.height() > 0; }));
    EXPECT_EQ(image->frame.size(), QSizeF(80, 40));
}

TEST_F(HtmlPaneTest, AnImageMissingBeforeASaveAsShowsOnceItIsThere)
{
    auto document = open("page.html", "<img src=\"pic.png\">");
    HtmlPreviewPane* pane = show(*document);
    // Gives the first lookup time to fail, so what follows tests recovery from a miss and not
    // merely a late load.
    test::pump_events(20);
    fs::create_directories(profile_.root() / "found");
    QImage picture(40, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((profile_.root() / "found" / "pic.png").string())));
    // Saving moves the document to the folder that has the picture, so the same relative source
    // now leads to another path, with no edit to the text.
    ASSERT_TRUE(document->save_to(profile_.root() / "found" / "page.html"));
    EXPECT_TRUE(wait_until([&] {
        const Element* image = first_image(*pane->canvas()->root());
        return image && image->frame.size() == QSizeF(40, 10);
    }));
}

// Badges and banners inside links show and follow the link; one that
// cannot be loaded shows its alternative text in its place.
TEST_F(HtmlPaneTest, ImagesInsideLinksShowAndFollowTheLink)
{
    std::ofstream(profile_.root() / "docs" / "next.md") << "# next";
    QImage picture(40, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((profile_.root() / "docs" / "pic.png").string())));
    auto document = open("badges.html",
        "<p><a href=\"next.md\"><img src=\"pic.png\"></a> "
        "<a href=\"next.md\"><img src=\"none.png\" alt=\"build passing\"></a></p>");
    std::vector<fs::path> opened;
    auto subscription = document->events().subscribe([&](const DocumentEvent& event) {
        if (event.kind == DocumentEvent::Kind::OpenPath)
            opened.push_back(event.path);
    });
    HtmlPreviewPane* pane = show(*document);
    // The first paragraph's line of inline content; its children are the first link, the space
    // between, and the second link. The count is checked before they are reached by index.
    const Element& flow = *pane->canvas()->root()->children.at(0)->children.at(0);
    ASSERT_EQ(flow.children.size(), 3U);
    const Element& shown = *flow.children[0]->children.at(0);
    const Element& missing = *flow.children[2]->children.at(0);
    ASSERT_TRUE(wait_until([&] { return shown.frame.size() == QSizeF(40, 10); }));
    // The picture that can be loaded has arrived; these turns let the failure of the other be
    // handled too.
    test::pump_events(20);
    EXPECT_GT(missing.frame.width(), 20);
    EXPECT_GT(missing.frame.height(), 10);

    const QImage pixels = pane->canvas()->viewport()->grab().toImage();
    EXPECT_EQ(pixels.pixelColor(shown.frame.center().toPoint()), QColor(Qt::red));
    const QColor page = pixels.pixelColor(pixels.rect().bottomRight());
    // Counts every pixel in the failed image's frame that is not page colour, since the look of
    // the text is not fixed, only that some of it is drawn.
    int inked = 0;
    for (int x = static_cast<int>(missing.frame.left()); x < missing.frame.right(); ++x)
        for (int y = static_cast<int>(missing.frame.top()); y < missing.frame.bottom(); ++y)
            inked += pixels.pixelColor(x, y) != page ? 1 : 0;
    EXPECT_GT(inked, 20) << "the alternative text is drawn";

    // Both links lead to the same file, so two equal entries show that each click was followed, on
    // the picture as well as on the alternative text.
    click(*pane, shown);
    click(*pane, missing);
    EXPECT_EQ(
        opened, (std::vector<fs::path>{profile_.root() / "docs" / "next.md", profile_.root() / "docs" / "next.md"}));
}

// The text keeps the Markdown preview's distance from the pane's edges.
TEST_F(HtmlPaneTest, ContentIsPaddedLikeTheMarkdownPreview)
{
    auto document = open("plain.html", "<p>text at the start</p>");
    HtmlPreviewPane* pane = show(*document);
    const Element* text = find_text(*pane->canvas()->root(), "text at the start");
    ASSERT_TRUE(text);
    // Compared with the defaults of the Markdown style rather than fixed numbers, so a change of
    // those has to be made in both previews.
    const preview::MarkdownStyle markdown;
    EXPECT_EQ(text->frame.left(), markdown.column_padding_x);
    // At least, not exactly: the paragraph may add a margin of its own above the text.
    EXPECT_GE(text->frame.top(), markdown.column_padding_y);

    const QImage pixels = pane->canvas()->viewport()->grab().toImage();
    const QColor page = pixels.pixelColor(pixels.rect().bottomRight());
    // Looks at the whole height of the left strip, so nothing else is painted into the padding
    // either. The assertion stops at the first wrong pixel, which the message names.
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < markdown.column_padding_x; ++x)
            ASSERT_EQ(pixels.pixelColor(x, y), page) << x << "," << y;
}

TEST(PreviewImages, DecodeDataUrisAndRefuseDevices)
{
    // The picture's content does not matter and is not set; its uneven size shows that width and
    // height come back the right way round.
    QImage dot(2, 3, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    dot.save(&buffer, "PNG");
    const auto data = load_image_resource(
        {preview::ImageResource::Kind::Uri, "data:image/png;base64," + png.toBase64().toStdString()});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), QSize(2, 3));
    // A device that never ends: reading it to the end like a file would not return.
    EXPECT_FALSE(load_image_resource({preview::ImageResource::Kind::Path, "/dev/zero"}));
    // A remote address gives no image here, as this call reads only what is at hand.
    EXPECT_FALSE(load_image_resource({preview::ImageResource::Kind::Uri, "https://host/p.png"}));
}

} // namespace
} // namespace scrivlet::preview
