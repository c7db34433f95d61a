/*
 * Runs Mermaid flowchart source through the parser, the SVG renderer and the layout, and checks
 * what each gives back. The parsing tests share one helper that splits the text into statements
 * and hands back the chart. The error test goes through render_svg instead, where a failure
 * arrives as a finished message with its position, and the last test looks at laid-out boxes.
 * Edges, nodes and subgraphs refer to one another by index, so many expected values depend on the
 * order in which the source first mentions things.
 */
#include "libs/mermaid/flowchart.h"
#include "libs/mermaid/mermaid.h"

#include <gtest/gtest.h>

namespace scrivlet::mermaid {
namespace {

// A failed parse is recorded with its message but does not end the test, as an ASSERT macro cannot
// be used in a function that returns a value. The caller then gets an empty chart, so it has to
// check the number of nodes or edges before it indexes into them.
Flowchart parse(std::string_view source)
{
    auto chart = parse_flowchart(statement_lines(source));
    EXPECT_TRUE(chart) << (chart ? "" : describe(chart.error()));
    return chart ? *chart : Flowchart{};
}

TEST(Flowchart, ParsesEveryNodeShape)
{
    // Several shapes open with the same character, so "(" has to be told from "([", "((" and
    // "(((", and "[" from "[[", "[(" and the two slanted forms. Parallelograms and trapezoids
    // differ only in whether the closing slash matches the opening one.
    const auto chart = parse("flowchart TD\n"
                             "a[rect] --- b(round) --- c([stadium]) --- d[[sub]] --- e[(db)]\n"
                             "f((circle)) --- g(((double))) --- h>flag] --- i{rhombus} --- j{{hex}}\n"
                             "k[/para/] --- l[\\alt\\] --- m[/trap\\] --- n[\\trapalt/]\n");
    const std::vector<std::pair<std::string, NodeShape>> expected = {
        {"rect", NodeShape::Rect},          {"round", NodeShape::Round},
        {"stadium", NodeShape::Stadium},    {"sub", NodeShape::Subroutine},
        {"db", NodeShape::Cylinder},        {"circle", NodeShape::Circle},
        {"double", NodeShape::DoubleCircle}, {"flag", NodeShape::Asymmetric},
        {"rhombus", NodeShape::Rhombus},    {"hex", NodeShape::Hexagon},
        {"para", NodeShape::Parallelogram}, {"alt", NodeShape::ParallelogramAlt},
        {"trap", NodeShape::Trapezoid},     {"trapalt", NodeShape::TrapezoidAlt},
    };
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
        // Grows with the dashes: "-->" has length 1, and "---->", two dashes longer, has 3.
        int length;
    };
    // The last row puts a pipe inside a quoted label. The quotes have to shield it, or the label
    // would stop after "quoted", and they are not part of the label themselves.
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
    for (const auto& c : cases) {
        const auto chart = parse("graph LR\nA " + c.link + " B");
        // Guards the index below. It also ends the whole test at the first bad row, so later rows
        // are not tried.
        ASSERT_EQ(chart.edges.size(), 1u) << c.link;
        const auto& edge = chart.edges[0];
        EXPECT_EQ(edge.line, c.line) << c.link;
        EXPECT_EQ(edge.start, c.start) << c.link;
        EXPECT_EQ(edge.end, c.end) << c.link;
        EXPECT_EQ(edge.label, c.label) << c.link;
        EXPECT_EQ(edge.length, c.length) << c.link;
        // A third node would mean that part of the link was read as an id, such as the letter o in
        // "o--o" or a word of "two words".
        EXPECT_EQ(chart.nodes.size(), 2u) << c.link;
    }
}

TEST(Flowchart, ReadsDirectionsChainsAndAmpersands)
{
    const std::pair<std::string, RankDirection> directions[] = {
        {"TB", RankDirection::TopBottom}, {"TD", RankDirection::TopBottom}, {"BT", RankDirection::BottomTop},
        {"LR", RankDirection::LeftRight}, {"RL", RankDirection::RightLeft},
    };
    for (const auto& [word, direction] : directions)
        EXPECT_EQ(parse("flowchart " + word + "\nA-->B").direction, direction) << word;

    // The chain gives edges 0 and 1, and the two ampersand groups give 2 x 2 = 4 more, so edge 5
    // is the last pair, B to E. A and B are reused, which leaves five nodes.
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
    // A parent is an index into subgraphs: "inner", at 1, sits in "one", at 0.
    EXPECT_EQ(chart.subgraphs[1].parent, 0);
    // "one" names the subgraph, not a node: the link leaves its frame.
    ASSERT_EQ(chart.nodes.size(), 4u);
    EXPECT_EQ(chart.edges.back().from_subgraph, 0);
    for (const auto& node : chart.nodes) {
        if (node.id == "a2") {
            // a2 is first named outside the subgraph, by the link from c1, yet its later mention
            // inside "one" makes it a member.
            EXPECT_EQ(node.subgraph, 0);
            EXPECT_EQ(node.style.fill, "#bbf");
            EXPECT_EQ(node.style.color, "#fff");
        }
        // The class reaches a1 and c1 through a class statement and x through the ":::" suffix,
        // with the same result. The width "4px" is read as the number 4.
        if (node.id == "a1" || node.id == "c1" || node.id == "x") {
            EXPECT_EQ(node.style.fill, "#f96") << node.id;
            EXPECT_EQ(node.style.stroke_width, 4.0) << node.id;
        }
    }
}

TEST(Flowchart, ErrorsNameLineAndColumn)
{
    // Lines and columns count from 1 and include indentation: in "  C --> [x]" the bracket is
    // character 9. An unclosed bracket or label is reported where it opens, an unclosed subgraph
    // on the last line.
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
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(result.error().rfind(prefix, 0), 0u) << source << " -> " << result.error();
    }
}

TEST(Flowchart, LayoutKeepsNodesAndLabelsApart)
{
    std::string source = "flowchart LR\n";
    // Node i links to (5i + 3) mod 12, which gives each node one incoming link and none to itself.
    // The links form three rings of four, such as 0, 3, 6, 9 and back to 0, so the layout has to
    // cope with cycles.
    for (int i = 0; i < 12; ++i)
        source += "n" + std::to_string(i) + "[节点 " + std::to_string(i) + "] -->|边 " + std::to_string(i) + "| n"
            + std::to_string((i * 5 + 3) % 12) + "{判断}\n";
    source += "subgraph group\n n1\n n2\nend\n";
    for (const auto* theme : {&dark_theme(), &light_theme()}) {
        const auto scene = layout_diagram(source, *theme);
        ASSERT_TRUE(scene) << scene.error();
        // Nodes and labels share one list, so the pair check also catches a label lying on a node.
        // In a failure message, indexes 0 to 11 are nodes and higher ones are labels.
        std::vector<Box> boxes = scene->node_boxes;
        boxes.insert(boxes.end(), scene->label_boxes.begin(), scene->label_boxes.end());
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

} // namespace
} // namespace scrivlet::mermaid
