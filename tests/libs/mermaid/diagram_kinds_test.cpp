/*
 * Feeds short diagram sources to the parsers, the layout and the SVG renderer, and checks what
 * comes out. The parser tests go through one helper that splits the source into statement lines
 * and hands back the parsed diagram, so they look at the model and not at any drawing. Layout
 * tests read the shapes and boxes of a scene to check geometry, canvas limits and colours. The
 * last tests render whole sources and compare error texts, root styling and escaping. The tests
 * share no state, so they can run in any order.
 */
#include "libs/mermaid/class_diagram.h"
#include "libs/mermaid/er_diagram.h"
#include "libs/mermaid/gantt_chart.h"
#include "libs/mermaid/mermaid.h"
#include "libs/mermaid/pie_chart.h"
#include "libs/mermaid/sequence.h"
#include "libs/mermaid/state_diagram.h"
#include "libs/mermaid/svg_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace scrivlet::mermaid {
namespace {

// Takes the parser as an argument so that one helper serves each diagram kind; the diagram type is
// read off the parser's result. A parse error is recorded without stopping the test, and an empty
// diagram comes back. Callers therefore assert the size of a list before they index into it.
template <typename Parse>
auto parsed(Parse parse, std::string_view source)
{
    auto result = parse(statement_lines(source));
    EXPECT_TRUE(result) << (result ? "" : describe(result.error()));
    using Diagram = std::remove_cvref_t<decltype(*result)>;
    return result ? *result : Diagram{};
}

// Every error names where it happened: "Parse error on line L, column C".
void expect_error(std::string_view source, std::string_view prefix, std::string_view message = {})
{
    // An ASSERT that fails here leaves only this helper, so the calls after it in the same test
    // still run and report.
    const auto result = render_svg(source, light_theme());
    ASSERT_FALSE(result) << source;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // starts-with check. A prefix that stops after the line number leaves the column open.
    EXPECT_EQ(result.error().rfind(prefix, 0), 0u) << source << "\n -> " << result.error();
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
}

// Participant C is not declared and comes into being with its first message, so it must take the
// third place. The autonumber and participant lines set fields and add no events.
TEST(Sequence, ParsesParticipantsMessagesAndBlocks)
{
    const auto d = parsed(&parse_sequence,
        "sequenceDiagram\n"
        "  autonumber\n"
        "  participant A as Alice\n"
        "  actor B as \"Bob B\"\n"
        "  A->>+B: hello\n"
        "  B-->>-A: hi\n"
        "  loop every day\n"
        "    A-xB: lost\n"
        "  end\n"
        "  alt ok\n"
        "    A-)C: async\n"
        "  else not ok\n"
        "    A->C: plain\n"
        "  end\n"
        "  Note over A,B: both\n"
        "  note left of C: 左边\n"
        "  activate C\n"
        "  deactivate C\n");
    ASSERT_EQ(d.participants.size(), 3u);
    EXPECT_EQ(d.participants[0].label, "Alice");
    EXPECT_TRUE(d.participants[1].actor);
    EXPECT_EQ(d.participants[1].label, "Bob B");
    EXPECT_EQ(d.participants[2].id, "C");
    EXPECT_TRUE(d.autonumber);
    // The events lie in one flat list in source order, with block starts, sections and ends among
    // them: loop is 2, its end 4, alt 5, else 7 and its end 9, and the two activation lines are 12
    // and 13.
    ASSERT_EQ(d.events.size(), 14u);
    // std::get throws if the event holds another type, so each of these reads checks the kind of
    // the event as well as its fields.
    const auto& hello = std::get<Message>(d.events[0]);
    EXPECT_TRUE(hello.activate_target);
    EXPECT_EQ(hello.head, MessageHead::Arrow);
    EXPECT_FALSE(hello.dotted);
    const auto& hi = std::get<Message>(d.events[1]);
    EXPECT_TRUE(hi.dotted);
    // The sign before the target works on different sides: "+" in A->>+B activates the target B,
    // while "-" in B-->>-A ends the activation of the source, which is B again.
    EXPECT_TRUE(hi.deactivate_source);
    EXPECT_EQ(std::get<BlockStart>(d.events[2]).label, "every day");
    EXPECT_EQ(std::get<Message>(d.events[3]).head, MessageHead::Cross);
    EXPECT_EQ(std::get<Message>(d.events[6]).head, MessageHead::Open);
    EXPECT_EQ(std::get<BlockSection>(d.events[7]).label, "not ok");
    EXPECT_EQ(std::get<Message>(d.events[8]).head, MessageHead::None);
    // Notes refer to participants by index, so a note over A,B ends at 1, the place of B.
    EXPECT_EQ(std::get<SequenceNote>(d.events[10]).last, 1);
    EXPECT_EQ(std::get<SequenceNote>(d.events[11]).placement, SequenceNote::Placement::LeftOf);
    EXPECT_TRUE(std::get<ActivationChange>(d.events[12]).active);
}

// The arrow is joined to both names without spaces, and the first name has a hyphen of its own. In
// "Web-Server-->DB" the parser must pass over the hyphen in the name and still take the whole of
// "-->", not a shorter arrow inside it.
TEST(Sequence, ArrowForms)
{
    struct Case {
        std::string arrow;
        bool dotted;
        MessageHead head;
        // True for the forms that open with "<<", which carry a head at both ends of the line.
        bool both;
    };
    const Case cases[] = {
        {"->", false, MessageHead::None, false},
        {"-->", true, MessageHead::None, false},
        {"->>", false, MessageHead::Arrow, false},
        {"-->>", true, MessageHead::Arrow, false},
        {"-x", false, MessageHead::Cross, false},
        {"--x", true, MessageHead::Cross, false},
        {"-)", false, MessageHead::Open, false},
        {"--)", true, MessageHead::Open, false},
        {"<<->>", false, MessageHead::Arrow, true},
        {"<<-->>", true, MessageHead::Arrow, true},
    };
    for (const auto& c : cases) {
        const auto d = parsed(&parse_sequence, "sequenceDiagram\nWeb-Server" + c.arrow + "DB: text");
        ASSERT_EQ(d.events.size(), 1u) << c.arrow;
        const auto& m = std::get<Message>(d.events[0]);
        EXPECT_EQ(d.participants[m.from].id, "Web-Server") << c.arrow;
        EXPECT_EQ(d.participants[m.to].id, "DB") << c.arrow;
        EXPECT_EQ(m.dotted, c.dotted) << c.arrow;
        EXPECT_EQ(m.head, c.head) << c.arrow;
        EXPECT_EQ(m.both_ends, c.both) << c.arrow;
    }
}

// The tilde has two meanings here: a pair around a type parameter turns into angle brackets, as in
// Shape~T~ to Shape<T>, while the one in front of draw() is kept as the member's first character.
TEST(ClassDiagram, ParsesMembersAnnotationsAndRelations)
{
    const auto d = parsed(&parse_class_diagram,
        "classDiagram\n"
        "  class Shape~T~ {\n"
        "    <<interface>>\n"
        "    +int sides\n"
        "    -List~T~ points\n"
        "    #area() double\n"
        "  }\n"
        "  Shape : ~draw()$\n"
        "  Shape \"1\" *-- \"many\" Point : has\n"
        "  Shape <|.. Square\n");
    ASSERT_EQ(d.classes.size(), 3u);
    const auto& shape = d.classes[0];
    EXPECT_EQ(shape.label, "Shape<T>");
    EXPECT_EQ(shape.annotations, std::vector<std::string>{"interface"});
    EXPECT_EQ(shape.attributes, (std::vector<std::string>{"+int sides", "-List<T> points"}));
    // Parentheses decide that a member is a method. The one added later by "Shape : ~draw()$"
    // joins the same class, after those from the braces.
    EXPECT_EQ(shape.methods, (std::vector<std::string>{"#area() double", "~draw()$"}));
    ASSERT_EQ(d.relations.size(), 2u);
    EXPECT_EQ(d.relations[0].from_end, RelationEnd::Composition);
    EXPECT_EQ(d.relations[0].from_cardinality, "1");
    EXPECT_EQ(d.relations[0].to_cardinality, "many");
    EXPECT_EQ(d.relations[0].label, "has");
    // The triangle of "<|.." is on the left, so it belongs to the from end, Shape; the dots make
    // the line dashed.
    EXPECT_EQ(d.relations[1].from_end, RelationEnd::Inheritance);
    EXPECT_TRUE(d.relations[1].dashed);
}

// Marks left of the line describe the from end and marks right of it the to end, so "*--" and
// "--*" must give mirrored results. Dots in place of dashes change only the dashed flag.
TEST(ClassDiagram, RelationEnds)
{
    struct Case {
        std::string token;
        RelationEnd from;
        RelationEnd to;
        bool dashed;
    };
    const Case cases[] = {
        {"<|--", RelationEnd::Inheritance, RelationEnd::None, false},
        {"*--", RelationEnd::Composition, RelationEnd::None, false},
        {"o--", RelationEnd::Aggregation, RelationEnd::None, false},
        {"-->", RelationEnd::None, RelationEnd::Arrow, false},
        {"--", RelationEnd::None, RelationEnd::None, false},
        {"..>", RelationEnd::None, RelationEnd::Arrow, true},
        {"..|>", RelationEnd::None, RelationEnd::Inheritance, true},
        {"--*", RelationEnd::None, RelationEnd::Composition, false},
        {"<-->", RelationEnd::Arrow, RelationEnd::Arrow, false},
    };
    for (const auto& c : cases) {
        const auto d = parsed(&parse_class_diagram, "classDiagram\nA " + c.token + " B");
        ASSERT_EQ(d.relations.size(), 1u) << c.token;
        EXPECT_EQ(d.relations[0].from_end, c.from) << c.token;
        EXPECT_EQ(d.relations[0].to_end, c.to) << c.token;
        EXPECT_EQ(d.relations[0].dashed, c.dashed) << c.token;
    }
}

// The source uses [*] in four places, as start and as end, at the top level and inside Busy, so
// the parser has to tell them apart by role and scope.
TEST(StateDiagram, StartEndCompositesChoicesAndNotes)
{
    const auto d = parsed(&parse_state_diagram,
        "stateDiagram-v2\n"
        "  [*] --> Idle\n"
        "  Idle --> Busy : job\n"
        "  state Busy {\n"
        "    [*] --> Working\n"
        "    Working --> [*]\n"
        "  }\n"
        "  state pick <<choice>>\n"
        "  state \"Waiting for input\" as Wait\n"
        "  Wait : 描述\n"
        "  note right of Idle : resting\n"
        "  note left of Busy\n"
        "    line one\n"
        "    line two\n"
        "  end note\n"
        "  Busy --> [*]\n");
    // Returns a copy of the state with this id. An unknown id records a failure and gives a
    // default node, so that the remaining checks still run.
    const auto find = [&](std::string_view id) {
        for (const auto& s : d.states) {
            if (s.id == id)
                return s;
        }
        ADD_FAILURE() << "no state " << id;
        return StateNode{};
    };
    // The id of a [*] state is made of its role and its parent, where -1 stands for the top level.
    EXPECT_EQ(find("[*]start@-1").kind, StateKind::Start);
    EXPECT_EQ(find("[*]end@-1").kind, StateKind::End);
    EXPECT_TRUE(find("Busy").composite);
    // Working is declared inside the braces of Busy, so it must have some parent other than the
    // top level.
    EXPECT_NE(find("Working").parent, -1);
    EXPECT_EQ(find("pick").kind, StateKind::Choice);
    EXPECT_EQ(find("Wait").label, "Waiting for input");
    EXPECT_EQ(find("Wait").descriptions, std::vector<std::string>{"描述"});
    // Notes are kept in the list of states under a kind of their own. Both ways to write one are
    // covered: on a single line after a colon, and over several lines up to "end note", which are
    // joined by a newline without their indentation.
    int notes = 0;
    for (const auto& s : d.states) {
        if (s.kind == StateKind::Note) {
            ++notes;
            EXPECT_TRUE(s.label == "resting" || s.label == "line one\nline two") << s.label;
        }
    }
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(d.transitions[1].label, "job");
}

// Entities are numbered as the relationships first mention them: CUSTOMER, ORDER, LINE-ITEM, A, B.
// The later CUSTOMER block must add its attributes to entity 0 and not make a sixth.
TEST(ErDiagram, EntitiesAttributesAndCardinalities)
{
    const auto d = parsed(&parse_er_diagram,
        "erDiagram\n"
        "  CUSTOMER ||--o{ ORDER : places\n"
        "  ORDER }|..|{ LINE-ITEM : \"made of\"\n"
        "  A |o--o| B : x\n"
        "  CUSTOMER {\n"
        "    string name PK \"the name\"\n"
        "    int id PK, FK\n"
        "  }\n");
    ASSERT_EQ(d.entities.size(), 5u);
    EXPECT_EQ(d.entities[2].id, "LINE-ITEM");
    ASSERT_EQ(d.entities[0].attributes.size(), 2u);
    EXPECT_EQ(d.entities[0].attributes[0].comment, "the name");
    // Several keys of one attribute stay together in one string, with the comma.
    EXPECT_EQ(d.entities[0].attributes[1].keys, "PK, FK");
    ASSERT_EQ(d.relationships.size(), 3u);
    // The symbols are mirrored on the two sides of the line: "}|" on the left and "|{" on the
    // right both mean one or more, and "|o" and "o|" both mean zero or one. A line of dashes is
    // identifying, a dotted one is not.
    EXPECT_EQ(d.relationships[0].from_cardinality, Cardinality::ExactlyOne);
    EXPECT_EQ(d.relationships[0].to_cardinality, Cardinality::ZeroOrMore);
    EXPECT_TRUE(d.relationships[0].identifying);
    EXPECT_EQ(d.relationships[1].from_cardinality, Cardinality::OneOrMore);
    EXPECT_EQ(d.relationships[1].to_cardinality, Cardinality::OneOrMore);
    EXPECT_FALSE(d.relationships[1].identifying);
    EXPECT_EQ(d.relationships[1].label, "made of");
    EXPECT_EQ(d.relationships[2].from_cardinality, Cardinality::ZeroOrOne);
    EXPECT_EQ(d.relationships[2].to_cardinality, Cardinality::ZeroOrOne);
}

// The flag and the title both stand on the header line, so the parser must take showData off
// before it reads the rest as the title.
TEST(PieChart, TitleShowDataAndSlices)
{
    const auto d = parsed(&parse_pie_chart, "pie showData title 宠物\n  \"Dogs\" : 386\n  \"Cats\" : 85.5\n");
    EXPECT_EQ(d.title, "宠物");
    EXPECT_TRUE(d.show_data);
    ASSERT_EQ(d.slices.size(), 2u);
    EXPECT_EQ(d.slices[1].label, "Cats");
    EXPECT_DOUBLE_EQ(d.slices[1].value, 85.5);
}

// The points of a path's data, in order.
std::vector<Point> path_points(std::string_view d)
{
    // Collects each number in the text, whatever command letter it follows, and then pairs them
    // up: "M10 20L-3.5,4" gives (10, 20) and (-3.5, 4). This holds only for paths whose commands
    // take nothing but coordinate pairs; the seven numbers of an arc command would shift the pairs
    // after it.
    std::vector<double> numbers;
    for (std::size_t i = 0; i < d.size();) {
        const bool starts = (d[i] >= '0' && d[i] <= '9') || d[i] == '-' || d[i] == '.';
        if (!starts) {
            ++i;
            continue;
        }
        // std::stod reports how many characters it read, sign and fraction included, and the scan
        // goes on right behind them.
        std::size_t used = 0;
        numbers.push_back(std::stod(std::string(d.substr(i)), &used));
        i += used;
    }
    std::vector<Point> points;
    // The bound stops before a last number that has no partner.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        points.push_back({numbers[i], numbers[i + 1]});
    return points;
}

// The slices go round the whole circle from the top, clockwise, each
// starting where the one before ended, each as wide as its share.
TEST(PieChart, SlicesShareTheWholeCircle)
{
    // With values 3 and 1 the slices take three quarters and one quarter, so their borders fall on
    // the top and the left of the circle, where the expected points need no trigonometry.
    const auto chart = parsed(&parse_pie_chart, "pie\n  \"A\" : 3\n  \"B\" : 1\n");
    const auto scene = layout_pie_chart(chart, light_theme());
    ASSERT_TRUE(scene);
    std::vector<std::vector<Point>> slices;
    for (const Shape& shape : scene->shapes) {
        if (const auto* path = std::get_if<PathShape>(&shape))
            slices.push_back(path_points(path->d));
    }
    ASSERT_EQ(slices.size(), 2u);
    // Each slice path starts at the centre and goes to the rim next. The first rim point is at the
    // top and y grows downwards, so the radius is the centre's y less that point's y.
    const Point center = slices[0][0];
    const double radius = center.y - slices[0][1].y;
    // Returns an assertion result and not a plain bool, so that a failure prints both points. The
    // tolerance allows for numbers rounded when they were written into the path text.
    const auto same = [](Point got, Point expected) {
        if (std::abs(got.x - expected.x) < 0.01 && std::abs(got.y - expected.y) < 0.01)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "(" << got.x << ", " << got.y << ") is not (" << expected.x << ", " << expected.y << ")";
    };
    EXPECT_TRUE(same(slices[0][1], {center.x, center.y - radius})) << "from the top";
    // Three quarters of a turn clockwise from the top, 270 degrees, ends at the left; a layout
    // that turned the other way would end at the right.
    EXPECT_TRUE(same(slices[0].back(), {center.x - radius, center.y})) << "three quarters, clockwise";
    EXPECT_TRUE(same(slices[1][1], slices[0].back()));
    EXPECT_TRUE(same(slices[1].back(), slices[0][1])) << "the last slice closes the circle";
}

// The tasks cover the ways to place a bar: a fixed date with a length, "after" another task, a
// length alone, and a start date with an end date.
TEST(GanttChart, DatesDurationsAndDependencies)
{
    const auto d = parsed(&parse_gantt_chart,
        "gantt\n"
        "  dateFormat YYYY-MM-DD\n"
        "  section One\n"
        "  First :done, a1, 2024-02-27, 3d\n"
        "  Second :crit, active, a2, after a1, 1w\n"
        "  Third :12h\n"
        "  section Two\n"
        "  Gate :milestone, m1, 2024-03-20, 0d\n"
        "  Last :2024-03-01, 2024-03-04\n");
    ASSERT_EQ(d.tasks.size(), 5u);
    // Task times are counted in seconds, so a day is 86400 and 12h is half of that.
    const double day = 86400;
    EXPECT_EQ(format_date(d.tasks[0].start, "%Y-%m-%d"), "2024-02-27");
    EXPECT_DOUBLE_EQ(d.tasks[0].end - d.tasks[0].start, 3 * day);
    EXPECT_TRUE(d.tasks[0].done);
    EXPECT_EQ(format_date(d.tasks[1].start, "%Y-%m-%d"), "2024-03-01"); // across the leap day
    EXPECT_TRUE(d.tasks[1].critical && d.tasks[1].active);
    // Third gives only a length, so it starts where the task before it ends.
    EXPECT_DOUBLE_EQ(d.tasks[2].start, d.tasks[1].end);
    EXPECT_DOUBLE_EQ(d.tasks[2].end - d.tasks[2].start, day / 2);
    EXPECT_TRUE(d.tasks[3].milestone);
    // Sections are counted from 0, so 1 is the section Two.
    EXPECT_EQ(d.tasks[3].section, 1);
    // The end date itself is not counted: from 1 March to 4 March is three days, not four.
    EXPECT_DOUBLE_EQ(d.tasks[4].end - d.tasks[4].start, 3 * day);
    // The day is written without padding, so there is one space between "May" and "1".
    EXPECT_EQ(format_date(*parse_date("2024-05-01 13:05", "YYYY-MM-DD HH:mm"), "%b %e %H:%M"), "May 1 13:05");
    // 2023 has no 29 February, so the date must be refused and not rolled over to 1 March.
    EXPECT_FALSE(parse_date("2023-02-29", "YYYY-MM-DD"));
}

// A milestone has no length, so its mark reaches out to both sides of its date. The sources put
// one at the end of the plan, one at its start, and one alone, where the whole plan spans no time
// at all.
TEST(GanttChart, MilestonesAndLabelsStayOnTheCanvas)
{
    const char* sources[] = {
        // The plan ends between two ticks of the axis.
        "gantt\n dateFormat YYYY-MM-DD\n section A\n Build :a1, 2024-01-02, 11d\n Release :milestone, m1, after a1, "
        "0d\n",
        "gantt\n dateFormat YYYY-MM-DD\n section A\n Kick-off :milestone, m0, 2024-01-01, 0d\n Build :2024-01-01, 3d\n",
        "gantt\n dateFormat YYYY-MM-DD\n Only :milestone, m1, 2024-01-01, 0d\n",
    };
    for (const char* source : sources) {
        // The themes differ in font family and size, so label widths have to fit under both.
        for (const Theme* theme : {&dark_theme(), &light_theme()}) {
            const auto scene = layout_diagram(source, *theme);
            ASSERT_TRUE(scene) << scene.error();
            std::vector<Box> boxes = scene->node_boxes;
            boxes.insert(boxes.end(), scene->label_boxes.begin(), scene->label_boxes.end());
            for (const Box& box : boxes) {
                // Only the left and right edges are checked, since the time axis runs across the
                // canvas.
                EXPECT_GE(box.x, 0) << source;
                EXPECT_LE(box.right(), scene->width) << source;
            }
        }
    }
}

// The contrast ratio of the web's accessibility guidelines, from "#rrggbb".
double contrast_ratio(const std::string& a, const std::string& b)
{
    // Weighs the red, green and blue parts after undoing the sRGB curve, which is a straight line
    // near black and a power above it. Black gives 0 and white 1.
    const auto luminance = [](const std::string& colour) {
        double sum = 0;
        const double weights[] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; ++i) {
            // The parts start at characters 1, 3 and 5, behind the "#". A short colour such as
            // "#ccc" has no character 5, and substr would throw.
            const double c = std::stoi(colour.substr(1 + 2 * static_cast<std::size_t>(i), 2), nullptr, 16) / 255.0;
            sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// One task each for the planned, done, active and critical looks, all over the same 20 days, so
// that each bar fill meets its label.
TEST(GanttChart, LabelsOnBarsStandOutFromTheirFill)
{
    const char* source = "gantt\n dateFormat YYYY-MM-DD\n section A\n"
                         " Planned work :p1, 2024-01-01, 20d\n Finished work :done, d1, 2024-01-01, 20d\n"
                         " Current work :active, a1, 2024-01-01, 20d\n Urgent work :crit, c1, 2024-01-01, 20d\n";
    for (const Theme* theme : {&dark_theme(), &light_theme()}) {
        const auto scene = layout_diagram(source, *theme);
        ASSERT_TRUE(scene) << scene.error();
        int labels = 0;
        for (const Shape& shape : scene->shapes) {
            const auto* text = std::get_if<TextShape>(&shape);
            // Texts without a colour of their own are passed over, as there is nothing here to
            // compare with a fill.
            if (!text || text->color.empty())
                continue;
            // The scene does not tie a label to its bar, so the two are matched by place: the
            // text's position must lie inside the rectangle.
            for (const Shape& under : scene->shapes) {
                const auto* bar = std::get_if<RectShape>(&under);
                // The empty box only gives the reference something to bind to when the shape is no
                // rectangle; the condition below tests for that first.
                const Box& b = bar ? bar->box : Box{};
                // Rectangles with square corners are left out, so only rounded ones count as bars.
                if (!bar || bar->corner_radius == 0 || text->position.x < b.x || text->position.x > b.right()
                    || text->position.y < b.y || text->position.y > b.bottom())
                    continue;
                ++labels;
                EXPECT_GE(contrast_ratio(text->color, bar->paint.fill), 3.0)
                    << text->lines[0] << " on " << bar->paint.fill;
            }
        }
        // Keeps the loop from passing with nothing compared: a label that lost its colour or moved
        // off its bar would lower the count.
        EXPECT_EQ(labels, 4);
    }
}

// Lines and columns count from 1 and include the indentation, so the first word after two spaces
// is at column 3.
TEST(Diagrams, ErrorsNameLineAndColumn)
{
    expect_error(
        "sequenceDiagram\n  A->>B: ok\n  what is this", "Parse error on line 3, column 3", "Expected a message");
    expect_error("sequenceDiagram\n  loop x\n  A->>B: y", "Parse error on line 3", "missing its \"end\"");
    expect_error("sequenceDiagram\n  end", "Parse error on line 2, column 3", "without an open block");
    expect_error("sequenceDiagram\n  Note A: x", "Parse error on line 2, column 8", "left of");
    expect_error("classDiagram\n  class A {\n  +x", "Parse error on line 3", "missing its \"}\"");
    expect_error("classDiagram\n  A <|-- ", "Parse error on line 2", "Expected a class name after the relation");
    expect_error("stateDiagram-v2\n  state A {\n  B --> C", "Parse error on line 3", "missing its \"}\"");
    expect_error("stateDiagram-v2\n  note right of A\n  text", "Parse error on line 3", "end note");
    // The arrow fills columns 5 to 7, so the error points at column 8, right behind it, where the
    // target should follow.
    expect_error("stateDiagram-v2\n  A --> ", "Parse error on line 2, column 8", "after \"-->\"");
    expect_error("erDiagram\n  A ||--x{ B : r", "Parse error on line 2, column 5", "Unknown relationship \"||--x{\"");
    expect_error("erDiagram\n  A {\n    string name KEY\n  }", "Parse error on line 3, column 17", "PK, FK or UK");
    expect_error("pie\n  \"A\" : ten", "Parse error on line 2, column 9", "Expected a number");
    expect_error("pie\n  \"A\" : -1", "Parse error on line 2, column 9", "must not be negative");
    expect_error("gantt\n  dateFormat YYYY-MM-DD\n  T :a, 2024-13-01, 1d", "Parse error on line 3, column 9",
        "Invalid date \"2024-13-01\"");
    // The column is that of the word "after", not of the unknown name behind it.
    expect_error("gantt\n  T :after nope, 1d", "Parse error on line 2, column 6", "Unknown task \"nope\"");
}

TEST(Diagrams, UnknownKindsGetAClearError)
{
    const std::pair<std::string, std::string> cases[] = {
        {"mindmap\n  root", "Unknown diagram type \"mindmap\" on line 1"},
        {"%% comment\n\njourney\n  title x", "Unknown diagram type \"journey\" on line 3"},
        {"graphTD\nA-->B", "Unknown diagram type \"graphTD\" on line 1"},
        {"", "No diagram type detected: the diagram is empty"},
        {"  \n%% only a comment\n", "No diagram type detected: the diagram is empty"},
    };
    for (const auto& [source, message] : cases) {
        const auto result = render_svg(source, dark_theme());
        ASSERT_FALSE(result) << source;
        EXPECT_EQ(result.error(), message);
    }
    // The block between the "---" lines is front matter, which must be skipped before the kind is
    // read.
    EXPECT_EQ(detect_kind("---\ntitle: x\n---\nstateDiagram-v2\n[*] --> A"), DiagramKind::State);
    EXPECT_EQ(detect_kind("stateDiagram\n[*] --> A"), DiagramKind::State);
}

TEST(Diagrams, SvgRootCarriesTheThemeValues)
{
    struct Case {
        const Theme* theme;
        std::string font_family;
        std::string size;
        std::string fill;
        std::string background;
    };
    const Case cases[] = {
        {&dark_theme(),
            "'trebuchet ms', verdana, arial, \"DejaVu Sans\", \"Liberation Sans\", sans-serif, \"Noto Color Emoji\", "
            "\"Apple Color Emoji\", \"Segoe UI Emoji\"",
            "16", "#ccc", "#333333"},
        {&light_theme(),
            "Inter, ui-sans-serif, system-ui, -apple-system, \"Segoe UI\", \"DejaVu Sans\", \"Liberation Sans\", "
            "sans-serif, \"Noto Color Emoji\", \"Apple Color Emoji\", \"Segoe UI Emoji\"",
            "14", "#0F172A", "#FFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.theme->font_family, c.font_family);
        const auto svg = render_svg("pie\n\"a\" : 1", *c.theme);
        ASSERT_TRUE(svg) << svg.error();
        // The family list goes into an attribute set in double quotes, so its own quotes must
        // appear as entities: "DejaVu Sans" in quotes becomes &quot;DejaVu Sans&quot;.
        std::string escaped_family;
        for (const char ch : c.font_family)
            escaped_family += ch == '"' ? std::string("&quot;")
                : ch == '\''            ? std::string("&apos;")
                                        : std::string(1, ch);
        EXPECT_NE(svg->svg.find(
                      "style=\"font-family:" + escaped_family + ";font-size:" + c.size + "px;fill:" + c.fill + "\""),
            std::string::npos)
            << svg->svg.substr(0, 400);
        // The background must be a rectangle from the origin over the full width and height of the
        // picture, in the theme's colour.
        EXPECT_NE(svg->svg.find("<rect x=\"0\" y=\"0\" width=\"" + number(svg->width) + "\" height=\""
                      + number(svg->height) + "\" fill=\"" + c.background + "\"/>"),
            std::string::npos);
    }
}

TEST(Diagrams, LabelTextIsEscaped)
{
    const auto svg = render_svg("graph TD\nA[\"<script>&x</script>\"] --> B", dark_theme());
    ASSERT_TRUE(svg) << svg.error();
    // This check alone would also pass if the label were dropped, so the next one asks for the
    // escaped text itself. Text escaped twice would fail there, since it would hold "&amp;lt;" in
    // place of "&lt;".
    EXPECT_EQ(svg->svg.find("<script>"), std::string::npos);
    EXPECT_NE(svg->svg.find("&lt;script&gt;&amp;x&lt;/script&gt;"), std::string::npos);
}

} // namespace
} // namespace scrivlet::mermaid
