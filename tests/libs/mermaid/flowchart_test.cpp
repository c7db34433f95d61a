/*
 * Checks flowcharts at three depths: the parsed chart, the laid-out scene and the pixels of the
 * finished SVG, with some class and state diagrams beside them. The parser tests go through
 * parse(), which turns source into statement lines and then into a chart. The layout tests read
 * node boxes, label boxes and shapes from layout_diagram, and pick them out by position, so they
 * lean on nodes, edges and shapes keeping their source or drawing order. Only the cross test
 * rasterises, with librsvg and cairo, because its question is what remains visible.
 */
#include "libs/mermaid/flowchart.h"
#include "libs/mermaid/mermaid.h"
#include "libs/mermaid/text_metrics.h"

#include <gtest/gtest.h>

#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>

namespace scrivlet::mermaid {
namespace {

// A failed parse is recorded without stopping the test, as ASSERT cannot be used in a function
// that returns a value. The caller then gets an empty chart, so it must assert the sizes before it
// indexes into nodes or edges.
Flowchart parse(std::string_view source)
{
    auto chart = parse_flowchart(statement_lines(source));
    EXPECT_TRUE(chart) << (chart ? "" : describe(chart.error()));
    return chart ? *chart : Flowchart{};
}

// Nodes are compared by index, so they must be stored in the order in which the source first names
// them, across all three lines of links.
TEST(Flowchart, ParsesEveryNodeShape)
{
    // With the C++ escapes undone, the last line reads [/para/], [\alt\], [/trap\] and
    // [\trapalt/]: the same two slashes give four shapes, told apart by the opening and closing
    // one together.
    const auto chart = parse("flowchart TD\n"
                             "a[rect] --- b(round) --- c([stadium]) --- d[[sub]] --- e[(db)]\n"
                             "f((circle)) --- g(((double))) --- h>flag] --- i{rhombus} --- j{{hex}}\n"
                             "k[/para/] --- l[\\alt\\] --- m[/trap\\] --- n[\\trapalt/]\n");
    const std::vector<std::pair<std::string, NodeShape>> expected = {
        {"rect", NodeShape::Rect},
        {"round", NodeShape::Round},
        {"stadium", NodeShape::Stadium},
        {"sub", NodeShape::Subroutine},
        {"db", NodeShape::Cylinder},
        {"circle", NodeShape::Circle},
        {"double", NodeShape::DoubleCircle},
        {"flag", NodeShape::Asymmetric},
        {"rhombus", NodeShape::Rhombus},
        {"hex", NodeShape::Hexagon},
        {"para", NodeShape::Parallelogram},
        {"alt", NodeShape::ParallelogramAlt},
        {"trap", NodeShape::Trapezoid},
        {"trapalt", NodeShape::TrapezoidAlt},
    };
    // Stops here on a wrong count, since the loop would otherwise read past the end of
    // chart.nodes.
    ASSERT_EQ(chart.nodes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(chart.nodes[i].label, expected[i].first);
        EXPECT_EQ(chart.nodes[i].shape, expected[i].second) << expected[i].first;
    }
}

TEST(Flowchart, ParsesEdgeKindsHeadsAndLabels)
{
    struct Case {
        std::string link;
        LineKind line;
        EdgeEnd start;
        EdgeEnd end;
        std::string label;
        // Grows with the extra dashes: "-->" has two and counts 1, "---->" has four and counts 3.
        // Without a head, "---" is the shortest link and also counts 1.
        int length;
    };
    const Case cases[] = {
        {"-->", LineKind::Solid, EdgeEnd::None, EdgeEnd::Arrow, "", 1},
        {"---", LineKind::Solid, EdgeEnd::None, EdgeEnd::None, "", 1},
        {"---->", LineKind::Solid, EdgeEnd::None, EdgeEnd::Arrow, "", 3},
        {"-.->", LineKind::Dotted, EdgeEnd::None, EdgeEnd::Arrow, "", 1},
        {"-.-", LineKind::Dotted, EdgeEnd::None, EdgeEnd::None, "", 1},
        {"==>", LineKind::Thick, EdgeEnd::None, EdgeEnd::Arrow, "", 1},
        {"--o", LineKind::Solid, EdgeEnd::None, EdgeEnd::Circle, "", 1},
        {"--x", LineKind::Solid, EdgeEnd::None, EdgeEnd::Cross, "", 1},
        {"<-->", LineKind::Solid, EdgeEnd::Arrow, EdgeEnd::Arrow, "", 1},
        {"o--o", LineKind::Solid, EdgeEnd::Circle, EdgeEnd::Circle, "", 1},
        {"~~~", LineKind::Invisible, EdgeEnd::None, EdgeEnd::None, "", 1},
        {"-->|yes|", LineKind::Solid, EdgeEnd::None, EdgeEnd::Arrow, "yes", 1},
        {"-- two words -->", LineKind::Solid, EdgeEnd::None, EdgeEnd::Arrow, "two words", 1},
        {"-. maybe .->", LineKind::Dotted, EdgeEnd::None, EdgeEnd::Arrow, "maybe", 1},
        {"== sure ==>", LineKind::Thick, EdgeEnd::None, EdgeEnd::Arrow, "sure", 1},
        {"-->|\"quoted | text\"|", LineKind::Solid, EdgeEnd::None, EdgeEnd::Arrow, "quoted | text", 1},
    };
    // Each link stands between A and B. The node count at the end proves that no part of the link
    // was taken for a node, such as the words of "-- two words -->" or the leading o of "o--o". In
    // the last case the bar inside the quotes belongs to the label and must not close it.
    for (const auto& c : cases) {
        const auto chart = parse("graph LR\nA " + c.link + " B");
        ASSERT_EQ(chart.edges.size(), 1u) << c.link;
        const auto& edge = chart.edges[0];
        EXPECT_EQ(edge.line, c.line) << c.link;
        EXPECT_EQ(edge.start, c.start) << c.link;
        EXPECT_EQ(edge.end, c.end) << c.link;
        EXPECT_EQ(edge.label, c.label) << c.link;
        EXPECT_EQ(edge.length, c.length) << c.link;
        EXPECT_EQ(chart.nodes.size(), 2u) << c.link;
    }
}

TEST(Flowchart, ReadsDirectionsChainsAndAmpersands)
{
    // TB and TD are two spellings of one direction.
    const std::pair<std::string, RankDirection> directions[] = {
        {"TB", RankDirection::TopBottom},
        {"TD", RankDirection::TopBottom},
        {"BT", RankDirection::BottomTop},
        {"LR", RankDirection::LeftRight},
        {"RL", RankDirection::RightLeft},
    };
    for (const auto& [word, direction] : directions)
        EXPECT_EQ(parse("flowchart " + word + "\nA-->B").direction, direction) << word;

    // Semicolons end statements just as newlines do. The chain gives edges 0 and 1, and the
    // ampersands pair each of A and B with each of D and E, four more, which makes six. Edge 5 is
    // the last pair, B to E.
    const auto chart = parse("graph TD; A --> B --> C; A & B --> D & E");
    ASSERT_EQ(chart.nodes.size(), 5u);
    ASSERT_EQ(chart.edges.size(), 6u);
    EXPECT_EQ(chart.nodes[chart.edges[1].from].id, "B");
    EXPECT_EQ(chart.nodes[chart.edges[1].to].id, "C");
    EXPECT_EQ(chart.nodes[chart.edges[5].from].id, "B");
    EXPECT_EQ(chart.nodes[chart.edges[5].to].id, "E");
}

TEST(Flowchart, SubgraphsClassesAndStyles)
{
    // a2 is first named outside any frame and x is given its class after its frame has closed, so
    // membership and styling must not depend on where a node first appears. The style line also
    // carries a property that is not a plain fill or colour; the chart must still parse and keep
    // the two that are.
    const auto chart = parse("flowchart TB\n"
                             "  c1-->a2\n"
                             "  subgraph one [第一组]\n"
                             "    a1-->a2\n"
                             "    subgraph inner\n"
                             "      x\n"
                             "    end\n"
                             "  end\n"
                             "  one --> c1\n"
                             "  classDef hot fill:#f96,stroke:#333,stroke-width:4px;\n"
                             "  class a1,c1 hot\n"
                             "  x:::hot\n"
                             "  style a2 fill:#bbf,color:#fff,evil:url(javascript)\n");
    ASSERT_EQ(chart.subgraphs.size(), 2u);
    EXPECT_EQ(chart.subgraphs[0].id, "one");
    EXPECT_EQ(chart.subgraphs[0].title, "第一组");
    // The parent is an index into chart.subgraphs, so 0 means that "inner" lies in "one".
    EXPECT_EQ(chart.subgraphs[1].parent, 0);
    // "one" names the subgraph, not a node: the link leaves its frame.
    ASSERT_EQ(chart.nodes.size(), 4u);
    EXPECT_EQ(chart.edges.back().from_subgraph, 0);
    for (const auto& node : chart.nodes) {
        if (node.id == "a2") {
            EXPECT_EQ(node.subgraph, 0);
            EXPECT_EQ(node.style.fill, "#bbf");
            EXPECT_EQ(node.style.color, "#fff");
        }
        // The class reaches a1 and c1 through the class statement and x through the ::: suffix,
        // with the same result. The width "4px" arrives as the number 4.
        if (node.id == "a1" || node.id == "c1" || node.id == "x") {
            EXPECT_EQ(node.style.fill, "#f96") << node.id;
            EXPECT_EQ(node.style.stroke_width, 4.0) << node.id;
        }
    }
}

// Lines and columns count from 1, and the column is where the offending piece begins. In "  C -->
// [x]" the bracket is the ninth character; in "A -->|x B" the opening bar, which is never closed,
// is the sixth. For the subgraph without an end only the line is checked, the last one of the
// source.
TEST(Flowchart, ErrorsNameLineAndColumn)
{
    const std::pair<std::string, std::string> cases[] = {
        {"graph TD\nA --> B\n  C --> [x]", "Parse error on line 3, column 9"},
        {"graph TD\nA[unclosed --> B", "Parse error on line 2, column 2"},
        {"graph TD\nsubgraph s\nA", "Parse error on line 3"},
        {"graph XY\nA", "Parse error on line 1, column 7: Unknown direction \"XY\""},
        {"graph TD\nA -->|x B", "Parse error on line 2, column 6"},
        {"graph TD\nend", "Parse error on line 2, column 1"},
    };
    for (const auto& [source, prefix] : cases) {
        const auto result = render_svg(source, dark_theme());
        ASSERT_FALSE(result) << source;
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message free.
        EXPECT_EQ(result.error().rfind(prefix, 0), 0u) << source << " -> " << result.error();
    }
}

TEST(Flowchart, LayoutKeepsNodesAndLabelsApart)
{
    // Each of the twelve nodes sends one labelled edge to node (i * 5 + 3) % 12: n0 to n3, n1 to
    // n8, n2 to n1. As 5 and 12 share no factor, every node is also hit exactly once, and no node
    // points at itself. The result is a tangle of crossing and backward edges, with a frame put
    // around two nodes afterwards.
    std::string source = "flowchart LR\n";
    for (int i = 0; i < 12; ++i)
        source += "n" + std::to_string(i) + "[节点 " + std::to_string(i) + "] -->|边 " + std::to_string(i) + "| n"
            + std::to_string((i * 5 + 3) % 12) + "{判断}\n";
    source += "subgraph group\n n1\n n2\nend\n";
    for (const auto* theme : {&dark_theme(), &light_theme()}) {
        const auto scene = layout_diagram(source, *theme);
        ASSERT_TRUE(scene) << scene.error();
        std::vector<Box> boxes = scene->node_boxes;
        boxes.insert(boxes.end(), scene->label_boxes.begin(), scene->label_boxes.end());
        // Naming a node again, as a target or inside the group, must not add a second box.
        ASSERT_EQ(scene->node_boxes.size(), 12u);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_GE(boxes[i].x, 0);
            EXPECT_GE(boxes[i].y, 0);
            EXPECT_LE(boxes[i].right(), scene->width);
            EXPECT_LE(boxes[i].bottom(), scene->height);
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << " and " << j;
        }
    }
}

// The diagram's pixels as the rasteriser draws them, one ARGB word each.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    // Points outside the image count as not inked, so callers may probe near the border without
    // checking. Inked means that red, green and blue average below 160; alpha is not looked at. A
    // pixel nobody painted is 0 and would count too, so the question makes sense only over a
    // painted, light background.
    bool inked(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const std::uint32_t p = pixels[static_cast<std::size_t>(y * width + x)];
        return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 160;
    }
};

Raster rasterise(const std::string& svg, double width, double height)
{
    // The pixel size is rounded up so that a fractional last row or column is kept. The viewport
    // below takes the unrounded size, which keeps the drawing unscaled and lets scene coordinates
    // serve as pixel positions.
    Raster raster{static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)), {}};
    // unique_ptr does not call its deleter on null, so a handle that could not be made is simply
    // reported by the check below.
    std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr), &g_object_unref);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, raster.width, raster.height);
    cairo_t* cairo = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, width, height};
    EXPECT_TRUE(handle && rsvg_handle_render_document(handle.get(), cairo, &viewport, nullptr));
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    // A row may be padded, so rows are stepped by the stride in bytes, while raster.pixels is
    // packed with exactly width entries per row, as inked() expects.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x)
            raster.pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    // The data pointer belongs to the surface, so both objects are released only after the pixels
    // have been copied.
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return raster;
}

// The numbers of a path's data, as (x, y) points.
std::vector<Point> path_points(const std::string& d)
{
    std::vector<double> numbers;
    // Command letters and separators are skipped and the numbers are paired in order:
    // "M1.5,2L-3,4" gives (1.5, 2) and (-3, 4). This fits only commands that take x and y pairs;
    // control points of curves come out as points like any other. Exponents are not understood.
    const std::regex number("-?[0-9]+(\\.[0-9]+)?");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), number); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stod(it->str()));
    std::vector<Point> points;
    // A last number without a partner is dropped.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        points.push_back({numbers[i], numbers[i + 1]});
    return points;
}

TEST(Flowchart, CrossEndsShowWholeBeforeTheNode)
{
    const std::string source = "flowchart LR\n  A --x B\n";
    // The same source and theme are used twice, so the box taken from the scene fits the picture
    // drawn from the SVG.
    const auto scene = layout_diagram(source, light_theme());
    const auto svg = render_svg(source, light_theme());
    ASSERT_TRUE(scene && svg);
    const Raster raster = rasterise(svg->svg, svg->width, svg->height);
    // Index 1 is B, the second node named.
    const Box& b = scene->node_boxes.at(1);
    const int y = static_cast<int>(b.y + b.height / 2);
    // Just before the node the cross's arms spread apart again; a cross
    // centred on the border shows only its converging half, like an arrow.
    const int x = static_cast<int>(std::floor(b.x)) - 2;
    bool above = false;
    bool below = false;
    // Rows 3 to 5 pixels off the middle miss the link's own line. One hit among the three is
    // enough on each side, which allows for soft edges, but both sides need one.
    for (int dy = 3; dy <= 5; ++dy) {
        above = above || raster.inked(x, y - dy);
        below = below || raster.inked(x, y + dy);
    }
    EXPECT_TRUE(above && below);
}

// The only link between the two groups names the frames, not their nodes, so the layout has to
// turn it into an order of whole frames.
TEST(Flowchart, FramesJoinedByEdgesStackAlongTheFlow)
{
    const auto scene = layout_diagram("flowchart TB\n subgraph A\n a1 --> a2 --> a3\n end\n"
                                      " subgraph B\n b1 --> b2 --> b3\n end\n A --> B\n",
        light_theme());
    ASSERT_TRUE(scene) << scene.error();
    double a_bottom = 0;
    double b_top = 1e9;
    // Boxes 0 to 2 are a1 to a3 and boxes 3 to 5 are b1 to b3. The lowest edge of A's nodes is
    // compared with the highest of B's.
    for (std::size_t i = 0; i < 3; ++i) {
        a_bottom = std::max(a_bottom, scene->node_boxes.at(i).bottom());
        b_top = std::min(b_top, scene->node_boxes.at(i + 3).y);
    }
    EXPECT_GT(b_top, a_bottom) << "B's nodes all lie below A's";
}

TEST(Flowchart, ALabelledWayBackBowsOutBesideTheWayThere)
{
    const auto scene =
        layout_diagram("flowchart TB\n A[Start] --> B{OK?}\n B -->|yes| C[Done]\n B -->|no| A\n", light_theme());
    ASSERT_TRUE(scene) << scene.error();
    // Paths without an end marker are not counted as edges. The rest follow the source: 0 is A to
    // B, 1 is B to C, 2 is B back to A.
    std::vector<std::vector<Point>> edges;
    for (const Shape& shape : scene->shapes)
        if (const auto* path = std::get_if<PathShape>(&shape); path && path->end != Marker::None)
            edges.push_back(path_points(path->d));
    ASSERT_EQ(edges.size(), 3U);
    // The way there (first edge) and the way back (last edge): every point
    // of the way back keeps clear of the way there, ends aside.
    double widest = 0;
    // For each point of the way back, the distance to the nearest point of the way there is taken,
    // and the largest of these is kept. Points close to the shared nodes therefore do no harm: it
    // takes one that is more than 30 units from all points of the other path.
    for (const Point& back : edges[2]) {
        double nearest = 1e9;
        for (const Point& there : edges[0])
            nearest = std::min(nearest, std::hypot(back.x - there.x, back.y - there.y));
        widest = std::max(widest, nearest);
    }
    EXPECT_GT(widest, 30);
}

TEST(ClassDiagram, StaticMembersAreUnderlinedWithoutTheirMark)
{
    const auto svg = render_svg(
        "classDiagram\n class Shape {\n  +int count$\n  +area() double\n  +create()$ Shape\n }\n", light_theme());
    ASSERT_TRUE(svg) << svg.error();
    // No dollar sign may remain anywhere in the output. In "+create()$ Shape" it stands in the
    // middle of the member, and the text must close up to "+create() Shape".
    EXPECT_EQ(svg->svg.find('$'), std::string::npos);
    EXPECT_NE(svg->svg.find("text-decoration=\"underline\">+int count</text>"), std::string::npos);
    EXPECT_NE(svg->svg.find("text-decoration=\"underline\">+create() Shape</text>"), std::string::npos);
    EXPECT_NE(svg->svg.find("\">+area() double</text>"), std::string::npos);
}

TEST(ClassDiagram, MarksAfterTheParenthesesOrAtTheEndDecorateTheMember)
{
    struct Case {
        const char* member;
        const char* shown;
        bool underline;
        bool italic;
    };
    // An asterisk gives italics and a dollar sign an underline, and either is removed from the
    // shown text. The last case is the counterexample: the asterisk in "int *factor" lies within
    // the parentheses, so it stays and decorates nothing.
    const Case cases[] = {
        {"+area()* double", "+area() double", false, true},
        {"+area() double*", "+area() double", false, true},
        {"+draw()*", "+draw()", false, true},
        {"#String name*", "#String name", false, true},
        {"+create() Shape$", "+create() Shape", true, false},
        {"+int count$", "+int count", true, false},
        {"+scale(int *factor) int", "+scale(int *factor) int", false, false},
    };
    for (const Case& c : cases) {
        const auto scene =
            layout_diagram(std::string("classDiagram\n class Shape {\n  ") + c.member + "\n }\n", light_theme());
        ASSERT_TRUE(scene) << scene.error();
        // The member is found by its expected text, so a mark that was left in place shows up here
        // as a null pointer.
        const TextShape* member = nullptr;
        for (const Shape& shape : scene->shapes) {
            if (const auto* text = std::get_if<TextShape>(&shape);
                text && text->lines.size() == 1 && text->lines[0] == c.shown)
                member = text;
        }
        ASSERT_NE(member, nullptr) << c.member;
        EXPECT_EQ(member->underline, c.underline) << c.member;
        EXPECT_EQ(member->italic, c.italic) << c.member;
    }
}

// Where a frame's title lies, and whether anything drawn after it is an
// edge's line.
TEST(Frames, EdgesPassUnderTheTitlesOfFrames)
{
    // In each source at least one edge comes from outside the frame to something within it, so a
    // line has reason to run across the title.
    const char* sources[] = {
        "flowchart TB\n A[开始] --> B[处理]\n subgraph S1 [子图标题很长的一个]\n B --> C[步骤一]\n C --> D[步骤二]\n "
        "end\n"
        " A --> D\n D --> E[结束]\n",
        "flowchart LR\n X --> Y\n subgraph Outer title\n Y --> Z\n end\n X --> Z\n",
        "stateDiagram-v2\n [*] --> Busy\n state Busy {\n [*] --> Working\n Working --> Waiting\n }\n Idle --> "
        "Working\n",
    };
    for (const char* source : sources) {
        const auto scene = layout_diagram(source, light_theme());
        ASSERT_TRUE(scene) << scene.error();
        // Shapes are drawn in the order of the list, so the index of the last path with an end
        // marker tells what lies above all edges.
        std::size_t last_edge = 0;
        for (std::size_t i = 0; i < scene->shapes.size(); ++i) {
            if (const auto* path = std::get_if<PathShape>(&scene->shapes[i]); path && path->end != Marker::None)
                last_edge = i;
        }
        int titles = 0;
        // A title is recognised by the shape just before it, a filled rectangle without a stroke
        // that serves as its plate. The loop starts at 1 so that there is always a shape before
        // it.
        for (std::size_t i = 1; i < scene->shapes.size(); ++i) {
            const auto* text = std::get_if<TextShape>(&scene->shapes[i]);
            const auto* plate = std::get_if<RectShape>(&scene->shapes[i - 1]);
            if (!text || !plate || plate->paint.fill == "none" || plate->paint.stroke != "none")
                continue;
            const bool title =
                text->lines[0] == "子图标题很长的一个" || text->lines[0] == "Outer title" || text->lines[0] == "Busy";
            if (!title)
                continue;
            ++titles;
            EXPECT_GT(i, last_edge) << source << ": the title is drawn over every edge";
            // The text is centred on its position, so the plate has to reach half the text's width
            // to either side: a title 80 wide at x = 200 needs a plate from 160 or less to 240 or
            // more.
            EXPECT_LE(plate->box.x, text->position.x - text_width(text->lines[0], light_theme().font_size) / 2);
            EXPECT_GE(plate->box.right(), text->position.x + text_width(text->lines[0], light_theme().font_size) / 2);
        }
        // Exactly one, so a title that lost its plate fails here and does not slip past the loop
        // unchecked.
        EXPECT_EQ(titles, 1) << source;
    }
}

} // namespace
} // namespace scrivlet::mermaid
