/*
 * Lays out a sequence diagram by moving a cursor down the page. Column positions come first, from
 * the widths of boxes, texts and notes; then each event is placed at the cursor and advances it.
 * Messages, activation bars and block frames share the cursor, the last message height and the
 * stacks of open bars and frames, so events must be handled in source order. Shapes are collected
 * in separate lists, and finish joins them from back to front, measures the extent and shifts the
 * result inside the margin.
 */
#include "libs/mermaid/sequence.h"

#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/style_rules.h"
#include "libs/mermaid/text_metrics.h"

#include <algorithm>
#include <map>

namespace scrivlet::mermaid {

namespace {

constexpr double margin = 10;
constexpr double participant_gap = 50;
constexpr double activation_width = 10;
constexpr double note_gap = 10;
constexpr double self_loop_width = 40;

struct Column {
    double center = 0;
    double box_width = 0;
};

// A block that is still open. left and right start inverted, so the first cover call sets both,
// and left > right at the end means that nothing was placed inside.
struct Frame {
    std::string kind;
    std::string label;
    double top = 0;
    double left = 1e18;
    double right = -1e18;
    std::vector<std::pair<double, std::string>> sections;
    std::string fill;
};

// Keeps references to the diagram and theme, so both must outlive it. An object serves for one
// run, since its lists and counters are filled along the way.
class SequenceLayout {
public:
    SequenceLayout(const SequenceDiagram& diagram, const Theme& theme)
        : diagram_(diagram),
          theme_(theme),
          font_(theme.font_size)
    {
    }

    Scene run()
    {
        // Placing events reads the column centers, so they must be final before the first event.
        place_columns();
        header_height_ = 0;
        for (const auto& p : diagram_.participants)
            header_height_ = std::max(header_height_, participant_height(p));
        double y = margin;
        if (!diagram_.title.empty()) {
            const auto size = text_block_size({diagram_.title}, font_ * 1.2);
            // The x of 0 is provisional; finish centers the title once the full width is known.
            foreground_.push_back(
                TextShape{{0, y + size.height / 2}, {diagram_.title}, Anchor::Middle, font_ * 1.2, {}, true});
            title_index_ = foreground_.size() - 1;
            y += size.height + 10;
        }
        top_ = y;
        cursor_ = top_ + header_height_ + 20;
        // One stack per participant, sized before the events because edge_x and activate index
        // into it directly.
        active_.assign(diagram_.participants.size(), {});
        // Each event type needs its own place overload, or the visit does not compile.
        for (const auto& event : diagram_.events)
            std::visit([this](const auto& e) { place(e); }, event);
        // Bars still open must be closed before finish, which draws only closed ones.
        close_open_activations();
        return finish();
    }

private:
    // An actor's figure takes the top 50 pixels and its label goes below; a box has 12 pixels of
    // padding above and below the text.
    double participant_height(const Participant& p) const
    {
        const auto text = text_block_size(label_lines(p.label), font_);
        return p.actor ? 50 + text.height : text.height + 24;
    }

    double participant_width(const Participant& p) const
    {
        return std::max(text_block_size(label_lines(p.label), font_).width + 30, 90.0);
    }

    // Columns are spaced so that boxes, message texts and notes fit between
    // the lifelines they belong to.
    void place_columns()
    {
        const auto n = diagram_.participants.size();
        columns_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            columns_[i].box_width = participant_width(diagram_.participants[i]);
        // Each entry demands a minimum distance between two lifelines, which need not be
        // neighbors.
        std::vector<std::tuple<std::size_t, std::size_t, double>> needs; // left, right, distance
        for (std::size_t i = 0; i + 1 < n; ++i)
            needs.emplace_back(i, i + 1, columns_[i].box_width / 2 + columns_[i + 1].box_width / 2 + participant_gap);
        for (const auto& event : diagram_.events) {
            if (const auto* m = std::get_if<Message>(&event)) {
                const double width = text_block_size(label_lines(m->text), font_).width + 30;
                if (m->from == m->to) {
                    // The last column has no neighbor to push away; finish widens the canvas for
                    // its text instead.
                    if (static_cast<std::size_t>(m->from) + 1 < n)
                        needs.emplace_back(m->from, m->from + 1, width + self_loop_width);
                } else {
                    needs.emplace_back(std::min(m->from, m->to), std::max(m->from, m->to), width);
                }
            } else if (const auto* note = std::get_if<SequenceNote>(&event)) {
                const double width = note_width(*note);
                if (note->placement == SequenceNote::Placement::RightOf
                    && static_cast<std::size_t>(note->first) + 1 < n)
                    needs.emplace_back(note->first, note->first + 1, width + 2 * note_gap);
                if (note->placement == SequenceNote::Placement::LeftOf && note->first > 0)
                    needs.emplace_back(note->first - 1, note->first, width + 2 * note_gap);
                // An Over note reaches 25 pixels beyond its outer lifelines, so they may be 50
                // closer together than the note is wide.
                if (note->placement == SequenceNote::Placement::Over && note->first != note->last)
                    needs.emplace_back(
                        std::min(note->first, note->last), std::max(note->first, note->last), width - 50);
            }
        }
        // Sorted by right column so that a later push moves only columns at or beyond that point
        // and leaves satisfied distances alone. With two boxes 90 wide, the centers start at 45
        // and 45; a box need of 140 moves the second to 185, and a message need of 230 moves it on
        // to 275.
        std::sort(
            needs.begin(), needs.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
        if (n > 0)
            columns_[0].center = columns_[0].box_width / 2;
        for (std::size_t i = 1; i < n; ++i)
            columns_[i].center = columns_[i - 1].center;
        for (const auto& [left, right, distance] : needs) {
            const double deficit = columns_[left].center + distance - columns_[right].center;
            if (deficit > 0) {
                // Moving all columns to the right as well keeps the gaps between them.
                for (std::size_t k = right; k < n; ++k)
                    columns_[k].center += deficit;
            }
        }
    }

    double note_width(const SequenceNote& note) const
    {
        return std::max(text_block_size(label_lines(note.text), font_).width + 20, 60.0);
    }

    double x_of(int participant) const { return columns_[participant].center; }

    // Where a message meets a lifeline, allowing for activation bars.
    double edge_x(int participant, double toward) const
    {
        const auto depth = active_[participant].size();
        if (depth == 0)
            return x_of(participant);
        // Each nested bar sits 5 pixels further right, so with two open bars a line arriving from
        // the right stops 10 pixels from the lifeline.
        const double half = activation_width / 2 + static_cast<double>(depth - 1) * 5;
        return x_of(participant) + (toward > x_of(participant) ? half : -half);
    }

    // Widens every open frame, not just the innermost, to take in the given range.
    void cover(double left, double right)
    {
        for (auto& frame : frames_) {
            frame.left = std::min(frame.left, left);
            frame.right = std::max(frame.right, right);
        }
    }

    void place(const Message& m)
    {
        const auto lines = label_lines(m.text);
        const auto text = text_block_size(lines, font_);
        const bool has_text = !m.text.empty();
        const double text_top = cursor_;
        // The text stands above the line, so the line moves down by the text's height plus a small
        // gap.
        double line_y = cursor_ + (has_text ? text.height : 0) + 6;
        Paint paint{"none", theme_.line_color, 1.5, m.dotted ? "4,3" : ""};
        const Marker head = m.head == MessageHead::Arrow ? Marker::Arrow
            : m.head == MessageHead::Cross               ? Marker::Cross
            : m.head == MessageHead::Open                ? Marker::ArrowOpen
                                                         : Marker::None;
        double label_x = 0;
        double start_x = 0;
        if (m.from == m.to) {
            // The +1 only selects the right-hand side of the bar, where the loop is drawn.
            const double x = edge_x(m.from, x_of(m.from) + 1);
            const double loop_height = 24;
            PathBuilder path;
            path.move_to({x, line_y})
                .curve_to({x + self_loop_width + 20, line_y - 4}, {x + self_loop_width + 20, line_y + loop_height + 4},
                    {x, line_y + loop_height});
            foreground_.push_back(PathShape{path.str(), paint, Marker::None, head});
            label_x = x + self_loop_width / 2 + 6 + text.width / 2;
            start_x = x;
            cover(x_of(m.from) - 20, x + self_loop_width + 30 + text.width);
            if (has_text)
                add_label(lines, {label_x, text_top + text.height / 2}, text);
            // From here on line_y is the loop's lower end, so the next event starts below the
            // loop.
            line_y += loop_height;
        } else {
            // Each end looks towards the other lifeline, so the line stops at the facing side of
            // any open bar.
            const double from_x = edge_x(m.from, x_of(m.to));
            const double to_x = edge_x(m.to, x_of(m.from));
            foreground_.push_back(PathShape{
                polyline_path({{from_x, line_y}, {to_x, line_y}}), paint, m.both_ends ? head : Marker::None, head});
            label_x = (from_x + to_x) / 2;
            start_x = from_x;
            cover(std::min(from_x, to_x) - 20, std::max(from_x, to_x) + 20);
            if (has_text)
                add_label(lines, {label_x, text_top + text.height / 2}, text);
        }
        if (diagram_.autonumber) {
            ++number_;
            foreground_.push_back(EllipseShape{{start_x, line_y}, 10, 10, Paint{theme_.line_color, "none", 1, {}}});
            foreground_.push_back(
                TextShape{{start_x, line_y}, {std::to_string(number_)}, Anchor::Middle, 10, theme_.background, true});
        }
        // Must be set before the activate calls below, which start or end a bar at this height.
        last_message_y_ = line_y;
        cursor_ = line_y + 20;
        // Done after drawing, so this message's own ends use the bar depth from before it.
        if (m.activate_target)
            activate(m.to, true);
        if (m.deactivate_source)
            activate(m.from, false);
    }

    // The box recorded here also lets finish widen the canvas for texts beyond the outer columns.
    void add_label(const std::vector<std::string>& lines, Point center, TextSize size)
    {
        foreground_.push_back(TextShape{center, lines});
        label_boxes_.push_back(Box{center.x - size.width / 2, center.y - size.height / 2, size.width, size.height});
    }

    void place(const SequenceNote& note)
    {
        const auto lines = label_lines(note.text);
        const auto text = text_block_size(lines, font_);
        double width = note_width(note);
        const double height = text.height + 16;
        double left = 0;
        switch (note.placement) {
        // The huge value is no coordinate; it only tells edge_x which side of the lifeline to use.
        case SequenceNote::Placement::LeftOf: left = edge_x(note.first, -1e9) - note_gap - width; break;
        case SequenceNote::Placement::RightOf: left = edge_x(note.first, 1e9) + note_gap; break;
        case SequenceNote::Placement::Over: {
            const double a = std::min(x_of(note.first), x_of(note.last));
            const double b = std::max(x_of(note.first), x_of(note.last));
            // Spans both lifelines with 25 pixels to spare on each side: centers at 100 and 300
            // give at least 250. On a single lifeline the text width decides.
            width = std::max(width, b - a + 50);
            left = (a + b) / 2 - width / 2;
            break;
        }
        }
        const Box box{left, cursor_, width, height};
        foreground_.push_back(RectShape{box, 0, Paint{theme_.note_fill, theme_.note_stroke, 1, {}}});
        foreground_.push_back(
            TextShape{{left + width / 2, cursor_ + height / 2}, lines, Anchor::Middle, 0, theme_.note_text});
        node_boxes_.push_back(box);
        cover(left - 10, left + width + 10);
        // A bar that starts or ends right after a note takes the note's middle as its height.
        last_message_y_ = cursor_ + height / 2;
        cursor_ += height + 12;
    }

    // Turning on pushes the start height; turning off pops the latest one and emits the finished
    // bar. Its height is unknown until then, so nothing is drawn at the start.
    void activate(int participant, bool on)
    {
        auto& stack = active_[participant];
        if (on) {
            // Zero means nothing has been placed yet, and the bar then starts at the cursor.
            stack.push_back(last_message_y_ > 0 ? last_message_y_ : cursor_);
            return;
        }
        // Turning off a participant without an open bar does nothing.
        if (stack.empty())
            return;
        const double start = stack.back();
        // A message at 100 that opens a bar and a reply at 145 that closes it give a height of 45.
        // Bars closed at the same height still get 10 pixels.
        const double end = std::max(last_message_y_, start + 10);
        // Read before the pop, so the size includes this bar: the first is centered on the
        // lifeline, the second lies 5 pixels to the right.
        const double x = x_of(participant) - activation_width / 2 + static_cast<double>(stack.size() - 1) * 5;
        stack.pop_back();
        activations_.push_back(RectShape{
            Box{x, start, activation_width, end - start}, 0, Paint{theme_.activation_fill, theme_.node_stroke, 1, {}}});
    }

    void place(const ActivationChange& change) { activate(change.participant, change.active); }

    void close_open_activations()
    {
        // Leftover bars end 10 pixels above the lower row of participants, unless the minimum
        // height takes them further.
        last_message_y_ = cursor_ - 10;
        for (std::size_t p = 0; p < active_.size(); ++p) {
            // Each call pops one entry, which ends the loop.
            while (!active_[p].empty())
                activate(static_cast<int>(p), false);
        }
    }

    double block_label_height() const { return line_height(font_) + 8; }

    void place(const BlockStart& block)
    {
        Frame frame;
        frame.kind = block.kind;
        frame.label = block.label;
        frame.top = cursor_;
        // For "rect" the label is a color rather than text; without a usable fill the theme's
        // cluster fill is taken. No tab is drawn, so 10 pixels of space are enough.
        if (block.kind == "rect") {
            const auto rules = parse_style_rules("fill:" + block.label);
            frame.fill = rules.fill.value_or(theme_.cluster_fill);
            cursor_ += 10;
        } else {
            cursor_ += block_label_height() + 6;
        }
        frames_.push_back(std::move(frame));
    }

    void place(const BlockSection& section)
    {
        if (frames_.empty())
            return;
        // Only the height is stored, because the divider spans the frame and its width is not
        // known until the block ends.
        frames_.back().sections.emplace_back(cursor_, section.label);
        cursor_ += block_label_height();
    }

    // Closes the innermost block. The frame leaves the stack before cover runs, so that call
    // reaches only the enclosing frames.
    void place(const BlockEnd&)
    {
        if (frames_.empty())
            return;
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        // An empty block spans all lifelines with 20 pixels on either side.
        if (frame.left > frame.right) {
            frame.left = columns_.empty() ? 0 : columns_.front().center - 20;
            frame.right = columns_.empty() ? 100 : columns_.back().center + 20;
        }
        if (frame.kind != "rect") {
            // The frame is at least as wide as its tab and bracketed label.
            const double label_width = text_width(frame.kind, font_ * 0.9) + 26
                + (frame.label.empty() ? 0 : text_width("[" + frame.label + "]", font_ * 0.9) + 10);
            frame.right = std::max(frame.right, frame.left + label_width);
        }
        // Taken before the cursor moves on, so the 10 pixel gap falls below the frame.
        const double bottom = cursor_;
        cursor_ += 10;
        // Enclosing frames grow around this one.
        cover(frame.left - 10, frame.right + 10);
        const Box box{frame.left, frame.top, frame.right - frame.left, bottom - frame.top};
        if (frame.kind == "rect") {
            // Kept in a separate list because the fill has to lie behind the lifelines and
            // everything else.
            backgrounds_.push_back(RectShape{box, 0, Paint{frame.fill, "none", 1, {}}});
            return;
        }
        const Paint line{"none", theme_.block_stroke, 1, {}};
        frames_out_.push_back(RectShape{box, 0, line});
        const double tab_width = text_width(frame.kind, font_ * 0.9) + 16;
        const double tab_height = block_label_height();
        // A label tab in the frame's top left corner, with its lower right corner cut off by 6
        // pixels.
        frames_out_.push_back(
            PolygonShape{{{box.x, box.y}, {box.x + tab_width, box.y}, {box.x + tab_width, box.y + tab_height - 6},
                             {box.x + tab_width - 6, box.y + tab_height}, {box.x, box.y + tab_height}},
                Paint{theme_.block_label_fill, theme_.block_stroke, 1, {}}});
        frames_out_.push_back(TextShape{
            {box.x + tab_width / 2, box.y + tab_height / 2}, {frame.kind}, Anchor::Middle, font_ * 0.9, {}, true});
        if (!frame.label.empty())
            frames_out_.push_back(TextShape{{box.x + tab_width + 10, box.y + tab_height / 2}, {"[" + frame.label + "]"},
                Anchor::Start, font_ * 0.9});
        for (const auto& [y, label] : frame.sections) {
            frames_out_.push_back(
                PathShape{polyline_path({{box.x, y}, {box.right(), y}}), Paint{"none", theme_.block_stroke, 1, "3,3"}});
            if (!label.empty())
                frames_out_.push_back(TextShape{{box.x + box.width / 2, y + block_label_height() / 2},
                    {"[" + label + "]"}, Anchor::Middle, font_ * 0.9});
        }
    }

    // Called twice per participant, for the rows above and below the lifelines. All boxes take the
    // tallest participant's height, so each row lines up.
    void draw_participant(Scene& scene, std::size_t i, double top)
    {
        const auto& p = diagram_.participants[i];
        const auto lines = label_lines(p.label);
        const double x = columns_[i].center;
        const double width = columns_[i].box_width;
        const double height = header_height_;
        const Box box{x - width / 2, top, width, height};
        const Paint paint{theme_.node_fill, theme_.node_stroke, 1, {}};
        if (p.actor) {
            const double head_y = top + 10;
            scene.add(EllipseShape{{x, head_y}, 8, 8, paint});
            scene.add(PathShape{PathBuilder()
                                    .move_to({x, head_y + 8})
                                    .line_to({x, head_y + 26})
                                    .move_to({x - 14, head_y + 14})
                                    .line_to({x + 14, head_y + 14})
                                    .move_to({x - 12, head_y + 40})
                                    .line_to({x, head_y + 26})
                                    .line_to({x + 12, head_y + 40})
                                    .str(),
                Paint{"none", theme_.node_stroke, 2, {}}});
            const auto text = text_block_size(lines, font_);
            // The label is aligned to the bottom, clear of the figure, even when another
            // participant makes the row taller.
            scene.add(TextShape{{x, top + height - text.height / 2}, lines});
        } else {
            scene.add(RectShape{box, 3, paint});
            scene.add(TextShape{{x, top + height / 2}, lines});
        }
        scene.node_boxes.push_back(box);
    }

    // Adds the lists from back to front: fills, lifelines, bars, frames, participants, then
    // messages and notes. Shapes are moved out of the lists, so this can run only once.
    Scene finish()
    {
        Scene scene;
        const double bottom_top = cursor_;
        for (auto& shape : backgrounds_)
            scene.add(std::move(shape));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            scene.add(PathShape{
                polyline_path({{columns_[i].center, top_ + header_height_}, {columns_[i].center, bottom_top}}),
                Paint{"none", theme_.grid_color, 1, "3,3"}});
        }
        for (auto& shape : activations_)
            scene.add(std::move(shape));
        for (auto& shape : frames_out_)
            scene.add(std::move(shape));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            draw_participant(scene, i, top_);
            draw_participant(scene, i, bottom_top);
        }
        for (auto& shape : foreground_)
            scene.add(std::move(shape));
        scene.node_boxes.insert(scene.node_boxes.end(), node_boxes_.begin(), node_boxes_.end());
        scene.label_boxes = label_boxes_;

        // left starts at 0, the left edge of the first box, and only goes lower when a note, label
        // or frame sticks out.
        double left = 0, right = 0;
        const auto extend = [&](const Box& b) {
            left = std::min(left, b.x);
            right = std::max(right, b.right());
        };
        for (const auto& b : scene.node_boxes)
            extend(b);
        for (const auto& b : scene.label_boxes)
            extend(b);
        // Picks up the block frames, which are not recorded in either box list.
        for (const auto& shape : scene.shapes) {
            if (const auto* r = std::get_if<RectShape>(&shape))
                extend(r->box);
        }
        // Leaves room for a self loop on any column, since path shapes are not measured.
        for (const auto& c : columns_)
            right = std::max(right, c.center + self_loop_width + 30);
        double title_width = 0;
        if (!diagram_.title.empty()) {
            title_width = text_width(diagram_.title, font_ * 1.2);
            right = std::max(right, left + title_width);
            // The foreground shapes were added last, so they fill the end of the list; moving them
            // out did not change the size of foreground_. Adding shapes after them would break
            // this index.
            auto& title = std::get<TextShape>(scene.shapes[scene.shapes.size() - foreground_.size() + title_index_]);
            title.position.x = (left + right) / 2;
        }
        scene.width = right - left + 2 * margin;
        scene.height = bottom_top + header_height_ + margin;
        // With left at -30 all shapes move right by 40, which leaves the margin of 10. Heights
        // need no shift, as run began at the margin. The title must have its x by now so that it
        // moves too.
        scene.translate(margin - left, 0);
        return scene;
    }

    const SequenceDiagram& diagram_;
    const Theme& theme_;
    const double font_;
    std::vector<Column> columns_;
    double header_height_ = 0;
    double top_ = 0;
    double cursor_ = 0;
    // Height of the last message line or note middle; bars start and end here.
    double last_message_y_ = 0;
    int number_ = 0;
    std::size_t title_index_ = 0;
    // Start heights of the open bars, per participant, innermost last.
    std::vector<std::vector<double>> active_;
    std::vector<Frame> frames_;
    std::vector<Shape> backgrounds_;
    std::vector<Shape> activations_;
    // Finished block frames; frames_ holds the open ones.
    std::vector<Shape> frames_out_;
    std::vector<Shape> foreground_;
    std::vector<Box> node_boxes_;
    std::vector<Box> label_boxes_;
};

} // namespace

tl::expected<Scene, std::string> layout_sequence(const SequenceDiagram& diagram, const Theme& theme)
{
    // Without participants there are no columns to place events against, so layout stops here with
    // an error.
    if (diagram.participants.empty())
        return tl::unexpected(std::string("The sequence diagram has no participants"));
    return SequenceLayout(diagram, theme).run();
}

} // namespace scrivlet::mermaid
