/*
 * Generates diagrams of a chosen size by repeating a line, and checks at which count render_svg
 * refuses them and with which message. A second test turns to the other extreme, frames with
 * nothing in them, and checks the boxes that layout_diagram gives them.
 */
#include "libs/mermaid/mermaid.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace scrivlet::mermaid {
namespace {

// Calls line with 0 to count - 1 and joins the results as they are, so each piece must bring its
// own newline.
std::string repeated(int count, const std::function<std::string(int)>& line)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line(i);
    return text;
}

// Diagrams one past a limit are refused before their layout, in the words
// the preview shows; one at the limit is drawn.
TEST(SizeLimits, DiagramsPastALimitAreRefusedInTheUsersWords)
{
    struct Case {
        std::string source;
        std::string refusal; // empty: drawn
    };
    // The inner lambda outlives this call, so it captures by value; the pointers it copies refer
    // to string literals.
    const auto numbered = [](const char* prefix, const char* suffix) {
        return [=](int i) { return prefix + std::to_string(i) + suffix; };
    };
    // Each source should pass one limit only. The 2001 links run between just eleven nodes, A0 to
    // A9 and B, so the node limit stays out of play, and each subgraph is closed before the next
    // one opens.
    const Case cases[] = {
        {"flowchart LR\n" + repeated(1001, numbered("  N", "\n")), "节点 1001 个，上限为 1000 个"},
        {"flowchart LR\n" + repeated(2001, [](int i) { return "  A" + std::to_string(i % 10) + " --> B\n"; }),
            "连线 2001 条，上限为 2000 条"},
        {"flowchart LR\n" + repeated(201, numbered("  subgraph S", "\n  end\n")), "子图 201 个，上限为 200 个"},
        {"sequenceDiagram\n" + repeated(2001, [](int) { return "  A->>B: hi\n"; }), "消息与事件 2001 条"},
        {"sequenceDiagram\n" + repeated(201, numbered("  participant P", "\n")), "参与者 201 个"},
        {"pie\n" + repeated(1001, numbered("  \"s", "\" : 1\n")), "扇区 1001 个，上限为 1000 个"},
        {"gantt\n  dateFormat YYYY-MM-DD\n" + repeated(1001, numbered("  t", " : 2024-01-01, 1d\n")), "任务 1001 个"},
        {"classDiagram\n" + repeated(1001, numbered("  class C", "\n")), "类 1001 个"},
        {"stateDiagram-v2\n" + repeated(1001, numbered("  S", " : s\n")), "状态 1001 个"},
        {"erDiagram\n" + repeated(1001, [](int i) { return "  E" + std::to_string(i) + " {\n    int id\n  }\n"; }),
            "实体 1001 个"},
        {"pie\n" + repeated(1000, numbered("  \"s", "\" : 1\n")), ""},
        {"sequenceDiagram\n" + repeated(300, [](int) { return "  A->>B: hi\n"; }), ""},
    };
    for (const Case& c : cases) {
        // The sources run to thousands of lines; their first 40 bytes are enough to tell which
        // case failed.
        SCOPED_TRACE(c.source.substr(0, 40));
        const auto drawn = render_svg(c.source, light_theme());
        if (c.refusal.empty()) {
            EXPECT_TRUE(drawn) << drawn.error();
            continue;
        }
        ASSERT_FALSE(drawn);
        EXPECT_EQ(drawn.error().rfind("图表过大，无法绘制：", 0), 0U) << drawn.error();
        EXPECT_NE(drawn.error().find(c.refusal), std::string::npos) << drawn.error();
    }
}

// A frame without nodes was never placed by the layout, whose bounds were
// then read from past the end of what it had allocated: empty frames get a
// place of their own, inside the frames that hold them.
TEST(SizeLimits, EmptyFramesArePlacedInsideTheirParents)
{
    // R is empty, A holds only the empty B, and x and y give the layout something to place.
    const auto scene =
        layout_diagram("graph TD\nsubgraph R\nend\nsubgraph A\nsubgraph B\nend\nend\nx-->y\n", light_theme());
    ASSERT_TRUE(scene) << scene.error();
    std::vector<Box> frames;
    for (const Shape& shape : scene->shapes) {
        // Takes the first three rectangles as the frames, which relies on frames being drawn
        // before nodes and in source order: R, A, B.
        if (const auto* rect = std::get_if<RectShape>(&shape); rect && frames.size() < 3)
            frames.push_back(rect->box);
    }
    ASSERT_EQ(frames.size(), 3U);
    for (const Box& frame : frames) {
        EXPECT_GT(frame.width, 10);
        EXPECT_GT(frame.height, 10);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.width, scene->width);
        EXPECT_LE(frame.y + frame.height, scene->height);
    }
    // The comparisons are strict, so B may not even touch the border of A on any side.
    const Box& outer = frames[1];
    const Box& inner = frames[2];
    EXPECT_GT(inner.x, outer.x);
    EXPECT_GT(inner.y, outer.y);
    EXPECT_LT(inner.x + inner.width, outer.x + outer.width);
    EXPECT_LT(inner.y + inner.height, outer.y + outer.height);
}

} // namespace
} // namespace scrivlet::mermaid
