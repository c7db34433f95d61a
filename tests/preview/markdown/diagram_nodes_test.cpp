// Formulas and diagrams as the preview shows them: what is refused and why,
// in the user's words, what stands in while a formula renders off the UI
// thread, and the sharpness of a diagram on a dense screen.
#include "src/preview/markdown/markdown_preview_pane.h"

#include "libs/mermaid/mermaid.h"
#include "libs/mermaid/theme.h"
#include "src/kit/theme_registry.h"
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/markdown/markdown_view.h"
#include "src/preview/markdown/mermaid_prerender.h"
#include "src/preview/markdown/preview_nodes.h"
#include "src/preview/math/render_math_svg.h"
#include "src/preview/mermaid/mermaid_cache_key.h"
#include "src/preview/mermaid/svg_rasterizer.h"
#include "tests/preview/markdown/preview_fixture.h"
#include "tests/support/qt_test_support.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace scrivlet;
using namespace scrivlet::preview;
using test::wait_until;

namespace {

// A paint device that keeps the text drawn on it, so a test reads what a
// widget shows.
class TextCapture : public QPaintDevice {
public:
    // Without white space: runs of text are drawn in pieces.
    QString text() const { return QString(engine_.text).remove(QRegularExpression(QStringLiteral("\\s"))); }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 2000;
        case PdmHeight: return 8000;
        case PdmWidthMM: return 500;
        case PdmHeightMM: return 1000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 32;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { text += item.text(); }
        Type type() const override { return User; }
        QString text;
    };
    mutable Engine engine_;
};

class DiagramNodesTest : public test::PreviewFixture {
protected:
    void SetUp() override
    {
        PreviewFixture::SetUp();
        kit::ThemeRegistry::instance().switch_to(kit::Appearance::Light);
        kit::ThemeRegistry::instance().publish();
    }

    std::unique_ptr<MarkdownPreviewPane> pane_for(TextDocument& view)
    {
        auto pane = std::make_unique<MarkdownPreviewPane>(view, &window_);
        pane->resize(800, 6000);
        pane->show();
        EXPECT_TRUE(wait_until([&] {
            return pane->markdown_view()->text() == view.editor_text() && pane->markdown_view()->is_current();
        }));
        return pane;
    }

    static QString shown_text(MarkdownPreviewPane& pane)
    {
        TextCapture capture;
        pane.markdown_view()->viewport()->render(&capture);
        return capture.text();
    }

    bool diagram_settled(const std::string& source)
    {
        auto guard = cache_->lock();
        const auto found = guard->mermaid().find(mermaid_cache_key(source, false));
        return found != guard->mermaid().end() && !std::holds_alternative<MermaidPending>(found->second);
    }
};

std::string pie_of(int slices)
{
    std::string source = "pie\n";
    for (int i = 0; i < slices; ++i)
        source += "  \"s" + std::to_string(i) + "\" : 1\n";
    return source;
}

TEST_F(DiagramNodesTest, WhatIsTooLargeToDrawIsRefusedInThePreviewInTheUsersWords)
{
    const std::string pie = pie_of(1001);
    const std::string nested = std::string(70, '{') + "x" + std::string(70, '}');
    const std::string long_formula(20001, '1');
    auto view = open("large.md", "$$" + nested + "$$\n\n$$" + long_formula + "$$\n\n```mermaid\n" + pie + "```\n");
    auto pane = pane_for(*view);
    ASSERT_TRUE(wait_until([&] { return diagram_settled(pie); }, 20000));
    ASSERT_TRUE(wait_until([&] {
        const QString shown = shown_text(*pane);
        return shown.contains(QStringLiteral("Mermaid渲染失败：图表过大，无法绘制：扇区1001个，上限为1000个"))
            && shown.contains(QStringLiteral("公式渲染失败：公式过大，无法排版：嵌套超过64层"))
            && shown.contains(QStringLiteral("公式渲染失败：公式过大，无法排版：元素超过20000个"));
    })) << shown_text(*pane).left(2000).toStdString();
    // The refused diagram's code follows, cut short.
    EXPECT_TRUE(shown_text(*pane).contains(QStringLiteral("\"s198\":1…（以下802行未显示）")))
        << shown_text(*pane).right(200).toStdString();
}

// A formula too long to render on the UI thread renders behind it; an
// inline one shows its source meanwhile and keeps showing it when it fails.
TEST_F(DiagramNodesTest, LongFormulasRenderOffTheWindowAndEndAsFormulaOrSource)
{
    std::string sum;
    for (int i = 0; i < 200; ++i)
        sum += "x_{" + std::to_string(i) + "}+";
    const std::string broken = sum + "\\frac{";
    auto view = open("long.md", "Before $" + broken + "$ after.\n\n$$" + sum + "y$$\n");
    auto pane = pane_for(*view);
    const auto settled = [&] {
        auto guard = cache_->lock();
        return guard->math().size() == 2;
    };
    ASSERT_TRUE(wait_until(settled, 20000));
    ASSERT_TRUE(wait_until([&] {
        const QString shown = shown_text(*pane);
        return !shown.contains(QStringLiteral("公式渲染中…")) && shown.contains(QStringLiteral("x_{0}+x_{1}+"));
    })) << shown_text(*pane).left(2000).toStdString();
}

// However many formulas a screen holds, none is typeset or drawn on the
// window's thread: each shows its source (inline) or the placeholder
// (display) when first asked, and the formula once the queue behind the
// window drained, which lays the view out again per drained queue, not per
// formula. The picture is drawn there too, in the view's ink and density.
// A queue that drained twice before the view heard once tells the second
// time without new sizes: that asks only for a repaint.
TEST_F(DiagramNodesTest, FormulasAreTypesetAndDrawnBehindTheWindowInBatches)
{
    int remeasured = 0;
    const QColor ink(200, 0, 0);
    MathRenderQueue formulas(&window_, cache_, FormulaInk{ink, 2}, [&](bool new_sizes) {
        if (new_sizes)
            ++remeasured;
    });
    const NodeContext context{16, Qt::black, false};
    constexpr int count = 300;
    std::vector<CustomNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(*map_math_inline_node({MarkdownNode::Kind::InlineMath, "x_{" + std::to_string(i) + "}^2"}));
    std::vector<NodeElement> first;
    for (const CustomNode& node : nodes)
        first.push_back(*render_math_inline(node, context, formulas));
    const auto display = map_math_block_node({MarkdownNode::Kind::DisplayMath, "\\sum_{k=1}^{n} k"});
    const auto painted_text = [](const NodeElement& element) {
        TextCapture capture;
        QPainter painter(&capture);
        element.paint(painter, QRectF(QPointF(0, 0), element.measure(800)));
        painter.end();
        return capture.text();
    };
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(painted_text(first[static_cast<std::size_t>(i)]), nodes[static_cast<std::size_t>(i)].fallback);
    EXPECT_EQ(painted_text(render_math_block(*display, 15, formulas)), QStringLiteral("公式渲染中…"));

    const auto all_rendered = [&] {
        return std::all_of(nodes.begin(), nodes.end(), [&](const CustomNode& node) {
            return formulas.find_or_queue(std::any_cast<MathSource>(node.payload).source, false, 16).has_value();
        });
    };
    ASSERT_TRUE(wait_until([&] { return remeasured > 0 && all_rendered(); }, 30000));
    EXPECT_LT(remeasured, count / 10);

    // The picture waits in the queue's store: painting takes it from there.
    const MathRenderResult rendered = render_math_svg("x_{7}^2", false, 16, cache_);
    ASSERT_TRUE(rendered);
    const QImage picture = formulas.picture_of("x_{7}^2", false, 16)();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), static_cast<int>(std::ceil(rendered->width * 2)));
    const auto inked = [](const QImage& image) {
        const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QColor colour = pixels.pixelColor(x, y);
                if (colour.alpha() == 255 && colour.red() > 150 && colour.green() < 80 && colour.blue() < 80)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inked(picture));
    QImage screen(200, 60, QImage::Format_ARGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        const NodeElement element = *render_math_inline(nodes[7], context, formulas);
        element.paint(painter, QRectF(QPointF(0, 0), element.measure(200)));
    }
    EXPECT_TRUE(inked(screen));

    // A formula the cache holds still has its picture drawn behind the
    // window, and only a repaint follows: its size was known.
    int drained = 0;
    MathRenderQueue other(&window_, cache_, FormulaInk{ink, 1}, [&](bool new_sizes) {
        EXPECT_FALSE(new_sizes);
        ++drained;
    });
    ASSERT_TRUE(other.find_or_queue("x_{7}^2", false, 16));
    const auto later = other.picture_of("x_{7}^2", false, 16);
    EXPECT_TRUE(later().isNull());
    ASSERT_TRUE(wait_until([&] { return drained > 0; }));
    EXPECT_EQ(later().width(), static_cast<int>(std::ceil(rendered->width)));
}

// A matrix near the element limit takes seconds to lay out: the short
// formulas asked after it are drawn and shown meanwhile, not behind it; and
// a picture a paint asks for goes before the formulas only laid out.
TEST_F(DiagramNodesTest, ShortAndPaintedFormulasAreNotHeldBehindOthers)
{
    std::string matrix = "\\begin{pmatrix}";
    for (int row = 0; row < 140; ++row) {
        for (int column = 0; column < 140; ++column)
            matrix += std::to_string((row + 1) * (column + 1) % 10) + (column + 1 < 140 ? " & " : "");
        matrix += row + 1 < 140 ? "\\\\" : "";
    }
    matrix += "\\end{pmatrix}";
    const auto in_cache = [&](const std::string& source, bool display, float font_size) {
        auto guard = cache_->lock();
        return guard->math().contains(MathCacheKey{source, math_size_key(font_size), display});
    };
    // Whether the matrix was in by the time the view first heard.
    std::optional<bool> matrix_first;
    MathRenderQueue formulas(&window_, cache_, FormulaInk{Qt::black, 1}, [&](bool) {
        if (!matrix_first)
            matrix_first = in_cache(matrix, true, 16);
    });
    ASSERT_FALSE(formulas.find_or_queue(matrix, true, 16));
    ASSERT_FALSE(formulas.find_or_queue("a^2+b^2", false, 16));
    ASSERT_TRUE(wait_until([&] { return matrix_first.has_value(); }, 60000));
    EXPECT_FALSE(*matrix_first);
    EXPECT_TRUE(in_cache("a^2+b^2", false, 16));
    EXPECT_FALSE(formulas.picture_of("a^2+b^2", false, 16)().isNull());

    // Sized before (the cache holds it), its picture is asked by a paint
    // behind three hundred formulas a layout asked for.
    ASSERT_TRUE(render_math_svg("\\sqrt{c}", false, 16, cache_));
    bool drained = false;
    MathRenderQueue other(&window_, cache_, FormulaInk{Qt::black, 1}, [&](bool) { drained = true; });
    std::vector<std::string> laid_out;
    for (int i = 0; i < 300; ++i) {
        laid_out.push_back("\\frac{y_{" + std::to_string(i) + "}}{z+" + std::to_string(i) + "}");
        ASSERT_FALSE(other.find_or_queue(laid_out.back(), false, 16));
    }
    const auto painted = other.picture_of("\\sqrt{c}", false, 16);
    ASSERT_TRUE(painted().isNull());
    ASSERT_TRUE(wait_until([&] { return !painted().isNull(); }, 30000));
    const auto done = std::count_if(
        laid_out.begin(), laid_out.end(), [&](const std::string& source) { return in_cache(source, false, 16); });
    EXPECT_LT(done, 150);
    ASSERT_TRUE(wait_until([&] { return drained && in_cache(matrix, true, 16); }, 60000));
}

// On a screen of twice the density the diagram is drawn from a picture of
// twice the pixels: what reaches the screen is the diagram rasterised at
// that density, not a scaled-up picture.
TEST_F(DiagramNodesTest, DiagramsAreSharpOnADenseScreen)
{
    const std::string source = "graph TD\n  A[Start] --> B[一个较长的标签]\n";
    int remeasured = 0;
    ASSERT_EQ(prerender_mermaid(
                  "```mermaid\n" + source + "```\n", false, cache_, &window_, [&] { ++remeasured; }, 2),
        1);
    ASSERT_TRUE(wait_until([&] { return remeasured > 0; }, 20000));
    const auto node = map_mermaid_code_block({MarkdownNode::Kind::CodeBlock, source, "mermaid", true});
    ASSERT_TRUE(node);
    DocImageCache images(std::nullopt);
    bool loaded = false;
    const auto element = [&] {
        return render_mermaid_block(*node, false, 2, cache_, &images, &window_, [&] { loaded = true; });
    };
    element();
    ASSERT_TRUE(wait_until([&] { return loaded; }));
    const NodeElement drawn = element();

    const auto svg = mermaid::render_svg(source, mermaid::light_theme());
    ASSERT_TRUE(svg);
    const QSizeF size = drawn.measure(800);
    RasterRequest request{svg->svg, mermaid::light_theme().background, svg->width, svg->height, 2};
    const auto png = rasterize_svg_to_png(request);
    ASSERT_TRUE(png);
    const QImage expected = QImage::fromData(QByteArray::fromStdString(*png)).convertToFormat(QImage::Format_ARGB32);

    QImage screen((size * 2).toSize(), QImage::Format_ARGB32);
    screen.setDevicePixelRatio(2);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        drawn.paint(painter, QRectF(QPointF(0, 0), size));
    }
    // The column centres the image below its top margin of 12 px. Inside
    // the rounded corners, every device pixel is as rasterised.
    const QPoint origin(static_cast<int>(std::lround(size.width() - svg->width)), 2 * 12);
    long long difference = 0;
    long long counted = 0;
    constexpr int corner = 16;
    for (int y = corner; y < expected.height() - corner; ++y) {
        for (int x = corner; x < expected.width() - corner; ++x) {
            difference += std::abs(qGray(expected.pixel(x, y)) - qGray(screen.pixel(origin + QPoint(x, y))));
            ++counted;
        }
    }
    ASSERT_GT(counted, 1000);
    EXPECT_LT(static_cast<double>(difference) / static_cast<double>(counted), 1.0);
}

// A diagram whose one label is 100 KB shows the start of its code, cut
// where the line gets long. Its box is laid out once for a layout of the
// view, and a paint lays out nothing again.
TEST_F(DiagramNodesTest, AHugeLabelShowsItsStartAndIsLaidOutOncePerLayout)
{
    std::string label;
    for (int i = 0; i < 14000; ++i)
        label += "长标签 ";
    const std::string source = "flowchart TD\n  A[" + label + "] --> B\n";
    auto view = open("label.md", "```mermaid\n" + source + "```\n");
    auto pane = pane_for(*view);
    ASSERT_TRUE(wait_until([&] { return diagram_settled(source); }, 20000));
    MarkdownView& markdown = *pane->markdown_view();
    ASSERT_TRUE(wait_until([&] { return markdown.is_current(); }));

    const std::uint64_t before = laid_out_characters();
    markdown.remeasure();
    const QString shown = shown_text(*pane);
    const std::uint64_t laid_out = laid_out_characters() - before;
    EXPECT_GT(laid_out, 0U);
    // One layout of the shown start of the line.
    EXPECT_LT(laid_out, 1500U) << laid_out;
    EXPECT_TRUE(shown.contains(QStringLiteral("flowchartTDA[长标签长标签长标签"))) << shown.left(200).toStdString();
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("长标签…（本行另有\\d+个字符未显示）"))))
        << shown.right(300).toStdString();

    const std::uint64_t painted = laid_out_characters();
    shown_text(*pane);
    markdown.viewport()->grab();
    EXPECT_EQ(laid_out_characters(), painted);
}

// A tall box draws the lines inside the painter's clip and no others.
TEST_F(DiagramNodesTest, ATallTextBoxDrawsOnlyTheLinesInSight)
{
    QString code;
    for (int line = 0; line < 150; ++line)
        code += QStringLiteral("line%1\n").arg(line);
    const NodeElement box = render_mermaid_source(code);
    const QSizeF size = box.measure(600);
    ASSERT_GT(size.height(), 1000);
    TextCapture capture;
    {
        QPainter painter(&capture);
        painter.setClipRect(QRectF(0, 0, 600, 100));
        box.paint(painter, QRectF(QPointF(0, 0), size));
    }
    EXPECT_TRUE(capture.text().startsWith(QStringLiteral("line0line1"))) << capture.text().toStdString();
    EXPECT_FALSE(capture.text().contains(QStringLiteral("line20"))) << capture.text().toStdString();
}

} // namespace
