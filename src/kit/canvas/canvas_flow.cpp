// Inline layout of a flow: the CSS inline formatting context in small.
// The flow's text runs are joined into one text, so that its line-break
// opportunities (UAX #14, as QTextBoundaryFinder finds them) hold across
// the runs: a word or a CJK text split over several elements breaks only
// where it may. The pieces between opportunities are measured once per
// content; lines are filled greedily, trailing spaces hang, and a piece
// wider than a line is cut at character boundaries; a short text is shaped
// once for each font (and width it is cut at). A line is as tall as CSS
// makes it: every run's inline box (its font's ascent and descent and half
// its leading on either side), atoms standing on the baseline, and at least
// the flow's own strut. Cost: linear in the content for each width.
// Tests: tests/kit/canvas/canvas_flow_test.cpp.
#include "src/kit/canvas/canvas_flow.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace scrivlet::kit::canvas {

struct FlowPiece {
    enum class Kind { Text, Atom, Block, Open, Close, Break, Opportunity };
    Kind kind = Kind::Opportunity;
    Element* element = nullptr;
    int start = 0; // text: the piece's range of the run's text
    int end = 0;
    float width = 0.0F; // text: with its trailing spaces; edges: margin, border and padding
    float trailing = 0.0F; // text: its trailing spaces, which hang at a line's end
    bool visible = false; // text: holds more than spaces
};

struct FlowMeasure {
    std::vector<FlowPiece> pieces;
};

namespace {

using Kind = FlowPiece::Kind;

constexpr float fit_tolerance = 0.01F;

// A run's inline box about its baseline: CSS's ascent and descent plus half
// the leading on either side.
struct VerticalExtent {
    float above = 0.0F;
    float below = 0.0F;
};

VerticalExtent measure_extent(const TextRunStyle& style)
{
    const QFontMetricsF metrics(font_for(style));
    const float line = std::max(style.size, 1.0F) * style.line_height;
    const auto ascent = static_cast<float>(metrics.ascent());
    const auto descent = static_cast<float>(metrics.descent());
    const float half_leading = (line - ascent - descent) / 2.0F;
    return {ascent + half_leading, descent + half_leading};
}

bool same_extent_inputs(const TextRunStyle& a, const TextRunStyle& b)
{
    return a.size == b.size && a.line_height == b.line_height && a.bold == b.bold && a.italic == b.italic
        && a.underline == b.underline && a.strike == b.strike && a.monospace == b.monospace;
}

// A page has many runs in few styles, and finding a font's metrics costs
// more than placing a run: a large table's cells spent a fifth of each
// layout on it. Each style's extent is measured once per application font.
VerticalExtent text_extent(const TextRunStyle& style)
{
    struct Known {
        QFont application_font;
        TextRunStyle style;
        VerticalExtent extent;
    };
    constexpr std::size_t most_known = 64;
    thread_local std::vector<Known> known;
    const QFont application_font = QGuiApplication::font();
    const auto found = std::find_if(known.begin(), known.end(), [&](const Known& entry) {
        return same_extent_inputs(entry.style, style) && entry.application_font == application_font;
    });
    if (found != known.end())
        return found->extent;
    if (known.size() == most_known)
        known.clear();
    known.push_back({application_font, style, measure_extent(style)});
    return known.back().extent;
}

// A part of a text cut to lines of a width: its range in the text and its width.
struct CutPart {
    int start = 0;
    int length = 0;
    float width = 0.0F;
};

thread_local std::uint64_t shaped_texts = 0;

std::vector<CutPart> shape_cut(const QString& text, const TextRunStyle& style, float width)
{
    ++shaped_texts;
    QTextLayout layout(text, font_for(style));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    std::vector<CutPart> parts;
    parts.reserve(static_cast<std::size_t>(layout.lineCount()));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        parts.push_back({line.textStart(), line.textLength(), static_cast<float>(line.naturalTextWidth())});
    }
    return parts;
}

// What shaping a text reads: the text, the style's font and the width it is cut at.
struct ShapedKey {
    QString text;
    float size = 0.0F;
    float width = 0.0F;
    int flags = 0; // the style's font switches

    bool operator==(const ShapedKey&) const = default;
};

struct ShapedKeyHash {
    std::size_t operator()(const ShapedKey& key) const
    {
        return qHashMulti(0, key.text, key.size, key.width, key.flags);
    }
};

template <typename Value>
struct Shaped {
    QFont application_font;
    std::unordered_map<ShapedKey, Value, ShapedKeyHash> kept;
};

// A page has many runs of the same few short texts in few fonts, as a
// large table's cells: measuring and cutting each one again took most of
// the first layout of such a page, and cutting most of each later one. What
// shaping a text gives is kept per text, font and width, for the
// application font in use; texts past a few words are rarely met twice and
// are not kept.
template <typename Value, typename Shape>
Value shaped_once(Shaped<Value>& shaped, const QString& text, const TextRunStyle& style, float width, Shape shape)
{
    constexpr qsizetype longest_kept = 64;
    constexpr std::size_t most_kept = 4096;
    if (text.size() > longest_kept)
        return shape();
    const QFont application_font = QGuiApplication::font();
    if (application_font != shaped.application_font || shaped.kept.size() >= most_kept) {
        shaped.kept.clear();
        shaped.application_font = application_font;
    }
    ShapedKey key{text, style.size, width,
        int(style.bold) | int(style.italic) << 1 | int(style.underline) << 2 | int(style.strike) << 3
            | int(style.monospace) << 4};
    const auto found = shaped.kept.find(key);
    if (found != shaped.kept.end())
        return found->second;
    Value value = shape();
    shaped.kept.emplace(std::move(key), value);
    return value;
}

std::vector<CutPart> cut_parts(const QString& text, const TextRunStyle& style, float width)
{
    thread_local Shaped<std::vector<CutPart>> cuts;
    return shaped_once(cuts, text, style, width, [&] { return shape_cut(text, style, width); });
}

// Keys of advances, which no cut has.
constexpr float text_advance = -1.0F;
constexpr float space_advance = -2.0F;

float advance_of(const QString& text, const TextRunStyle& style)
{
    thread_local Shaped<float> advances;
    return shaped_once(advances, text, style, text_advance, [&] {
        ++shaped_texts;
        return static_cast<float>(QFontMetricsF(font_for(style)).horizontalAdvance(text));
    });
}

float space_of(const TextRunStyle& style)
{
    thread_local Shaped<float> spaces;
    return shaped_once(spaces, QString(), style, space_advance,
        [&] { return static_cast<float>(QFontMetricsF(font_for(style)).horizontalAdvance(QLatin1Char(' '))); });
}

struct Item {
    Kind kind;
    Element* element;
    qsizetype position = 0; // in the joined text
};

void collect(Element& parent, std::vector<Item>& items)
{
    for (const auto& child : parent.children) {
        Element& element = *child;
        if (element.is_empty() || (element.kind == Element::Kind::Text && element.text.isEmpty()))
            continue;
        if (element.kind == Element::Kind::Text) {
            items.push_back({element.is_line_break() ? Kind::Break : Kind::Text, &element});
        } else if (element.kind == Element::Kind::Box && element.inline_box) {
            items.push_back({Kind::Open, &element});
            collect(element, items);
            items.push_back({Kind::Close, &element});
        } else {
            items.push_back({element.full_width ? Kind::Block : Kind::Atom, &element});
        }
    }
}

// Where a line may break, by position in the text of all the runs joined.
std::vector<bool> break_opportunities(std::vector<Item>& items)
{
    QString joined;
    for (Item& item : items) {
        item.position = joined.size();
        if (item.kind == Kind::Text)
            joined += item.element->text;
        else if (item.kind == Kind::Break)
            joined += QLatin1Char('\n');
        else if (item.kind == Kind::Atom)
            joined += QChar::ObjectReplacementCharacter;
        else if (item.kind == Kind::Block)
            joined += QChar::ParagraphSeparator;
    }
    std::vector<bool> opportunity(static_cast<std::size_t>(joined.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, joined);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < joined.size(); at = finder.toNextBoundary())
        opportunity[static_cast<std::size_t>(at)] = true;
    return opportunity;
}

class Measurer {
public:
    std::shared_ptr<const FlowMeasure> measure(Element& flow)
    {
        std::vector<Item> items;
        collect(flow, items);
        opportunity_ = break_opportunities(items);
        for (const Item& item : items)
            add(item);
        return std::make_shared<const FlowMeasure>(std::move(measure_));
    }

private:
    void push(FlowPiece piece) { measure_.pieces.push_back(piece); }

    // An opportunity at the end of a piece comes after the edges that close
    // there and before those that open.
    void flush()
    {
        if (std::exchange(pending_, false))
            push({});
    }

    void add(const Item& item)
    {
        Element& element = *item.element;
        switch (item.kind) {
        case Kind::Open:
            flush();
            push({Kind::Open, &element, 0, 0, element.margin.left + element.border.left + element.padding.left});
            return;
        case Kind::Close:
            push({Kind::Close, &element, 0, 0, element.padding.right + element.border.right + element.margin.right});
            return;
        case Kind::Break:
        case Kind::Block:
            pending_ = false;
            push({item.kind, &element});
            return;
        case Kind::Atom:
            flush();
            push({Kind::Atom, &element});
            pending_ = opportunity_[static_cast<std::size_t>(item.position) + 1];
            return;
        case Kind::Text:
        case Kind::Opportunity: break;
        }
        flush();
        add_text(element, item.position);
    }

    void add_text(Element& run, qsizetype position)
    {
        const QString& text = run.text;
        const float space = space_of(run.text_style);
        int from = 0;
        for (int at = 1; at <= text.size(); ++at) {
            const bool inner_break = at < text.size() && opportunity_[static_cast<std::size_t>(position + at)];
            if (at < text.size() && !inner_break)
                continue;
            const QString part = text.mid(from, at - from);
            int spaces = 0;
            while (spaces < part.size() && part.at(part.size() - 1 - spaces) == QLatin1Char(' '))
                ++spaces;
            push({Kind::Text, &run, from, at, advance_of(part, run.text_style), static_cast<float>(spaces) * space,
                spaces < part.size()});
            if (inner_break)
                push({});
            from = at;
        }
        pending_ = opportunity_[static_cast<std::size_t>(position + text.size())];
    }

    std::vector<bool> opportunity_;
    FlowMeasure measure_;
    bool pending_ = false;
};

const FlowMeasure& measured(Element& flow)
{
    if (!flow.flow_measure)
        flow.flow_measure = Measurer().measure(flow);
    return *flow.flow_measure;
}

// A piece on a line, with the room it takes there.
struct Placed {
    FlowPiece piece;
    float width = 0.0F;
    float height = 0.0F; // atoms: their margin box

    float hanging() const { return piece.kind == Kind::Text ? piece.trailing : 0.0F; }
    bool shows() const { return (piece.kind == Kind::Text && piece.visible) || piece.kind == Kind::Atom; }
};

struct Line {
    std::vector<Placed> pieces;
    bool forced = false; // ended by a line break, so it stands even when empty
};

class LineFiller {
public:
    LineFiller(float width, FlowHost& host) : width_(width), host_(host) {}

    void add(const FlowPiece& piece)
    {
        switch (piece.kind) {
        case Kind::Opportunity:
            current_.pieces.push_back({piece});
            last_opportunity_ = static_cast<int>(current_.pieces.size()) - 1;
            return;
        case Kind::Break:
            current_.pieces.push_back({piece});
            end_line(true);
            return;
        case Kind::Block:
            if (!current_.pieces.empty())
                end_line(false);
            current_.pieces.push_back({piece});
            end_line(false);
            return;
        case Kind::Atom: place(atom(piece)); return;
        case Kind::Text:
            if (piece.width - piece.trailing > width_ + fit_tolerance)
                cut(piece);
            else
                place({piece, piece.width});
            return;
        case Kind::Open:
        case Kind::Close: place({piece, piece.width}); return;
        }
    }

    std::vector<Line> finish()
    {
        if (!current_.pieces.empty())
            end_line(false);
        return std::move(lines_);
    }

private:
    Placed atom(const FlowPiece& piece)
    {
        Element& element = *piece.element;
        const float room = std::max(width_ - element.margin.horizontal(), 0.0F);
        const float width = std::min(host_.preferred_width(element), room);
        const float height = host_.place(element, QPointF(0.0, 0.0), width);
        return {piece, width + element.margin.horizontal(), height + element.margin.vertical()};
    }

    // A piece wider than a line goes on lines of its own, cut between
    // characters where they fill up.
    void cut(const FlowPiece& piece)
    {
        const Element& run = *piece.element;
        const std::vector<CutPart> parts =
            cut_parts(run.text.mid(piece.start, piece.end - piece.start), run.text_style, width_);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            FlowPiece part = piece;
            part.start = piece.start + parts[i].start;
            part.end = part.start + parts[i].length;
            part.width = parts[i].width;
            part.trailing = 0.0F;
            if (i + 1 == parts.size()) {
                part.width += piece.trailing;
                part.trailing = piece.trailing;
            } else {
                add({});
            }
            place({part, part.width});
        }
    }

    bool has_content() const
    {
        return std::any_of(
            current_.pieces.begin(), current_.pieces.end(), [](const Placed& placed) { return placed.shows(); });
    }

    void place(const Placed& placed)
    {
        const float needed = placed.width - placed.hanging();
        while (x_ + needed > width_ + fit_tolerance && has_content()) {
            if (last_opportunity_ < 0) {
                end_line(false);
                continue;
            }
            // What follows the last opportunity moves on to the next line.
            const auto cut_at = current_.pieces.begin() + last_opportunity_;
            std::vector<Placed> tail(cut_at + 1, current_.pieces.end());
            current_.pieces.erase(cut_at, current_.pieces.end());
            end_line(false);
            for (const Placed& moved : tail) {
                current_.pieces.push_back(moved);
                x_ += moved.width;
            }
        }
        current_.pieces.push_back(placed);
        x_ += placed.width;
    }

    void end_line(bool forced)
    {
        current_.forced = forced;
        lines_.push_back(std::move(current_));
        current_ = {};
        x_ = 0.0F;
        last_opportunity_ = -1;
    }

    float width_;
    FlowHost& host_;
    std::vector<Line> lines_;
    Line current_;
    float x_ = 0.0F;
    int last_opportunity_ = -1;
};

// Sets the lines' pieces in place, from the top of the flow's content down.
class LinePlacer {
public:
    LinePlacer(Element& flow, QPointF content, float width, FlowHost& host)
        : flow_(flow),
          content_(content),
          width_(width),
          host_(host),
          strut_(text_extent(flow.text_style))
    {
    }

    float place(const std::vector<Line>& lines)
    {
        for (const Line& line : lines) {
            if (line.pieces.size() == 1 && line.pieces[0].piece.kind == Kind::Block)
                place_block(*line.pieces[0].piece.element);
            else
                place_line(line);
        }
        return y_;
    }

private:
    void place_block(Element& block)
    {
        const float width = block.width ? *block.width : std::max(width_ - block.margin.horizontal(), 0.0F);
        const float height = host_.place(block, content_ + QPointF(0.0, y_), width);
        y_ += height + block.margin.vertical();
    }

    void place_line(const Line& line)
    {
        VerticalExtent extent = strut_;
        bool shows = line.forced;
        float used = 0.0F;
        float hanging = 0.0F;
        for (const Placed& placed : line.pieces) {
            shows = shows || placed.shows();
            used += placed.width;
            if (placed.piece.kind == Kind::Text) {
                const VerticalExtent run = text_extent(placed.piece.element->text_style);
                extent = {std::max(extent.above, run.above), std::max(extent.below, run.below)};
                hanging = placed.hanging();
            } else if (placed.piece.kind == Kind::Atom) {
                extent.above = std::max(extent.above, placed.height);
                hanging = 0.0F;
            }
        }
        // A line of nothing but spaces takes no room.
        if (!shows)
            return;
        const float free = std::max(width_ - (used - hanging), 0.0F);
        float x = static_cast<float>(content_.x());
        if (flow_.justify == Justify::Center)
            x += free / 2.0F;
        else if (flow_.justify == Justify::End)
            x += free;
        const float baseline = static_cast<float>(content_.y()) + y_ + extent.above;
        for (Element* box : open_)
            box_left_[box] = x;
        for (const Placed& placed : line.pieces) {
            place_piece(placed, x, baseline);
            x += placed.width;
        }
        for (Element* box : open_)
            add_box_fragment(*box, x, baseline, false);
        y_ += extent.above + extent.below;
    }

    void place_piece(const Placed& placed, float x, float baseline)
    {
        Element* element = placed.piece.element;
        switch (placed.piece.kind) {
        // Breaks between blocks and line-break opportunities carry no element.
        case Kind::Block:
        case Kind::Opportunity: return;
        case Kind::Open:
            box_left_[element] = x + element->margin.left;
            box_opens_here_[element] = true;
            open_.push_back(element);
            return;
        case Kind::Close:
            add_box_fragment(*element, x + element->padding.right + element->border.right, baseline, true);
            std::erase(open_, element);
            return;
        case Kind::Text: add_text_fragment(placed, x, baseline); return;
        case Kind::Atom: {
            const QPointF target(x + element->margin.left, baseline - placed.height + element->margin.top);
            host_.move(*element, target - element->frame.topLeft());
            return;
        }
        case Kind::Break: element->frame = QRectF(x, baseline, 0.0, 0.0); return;
        }
    }

    void add_text_fragment(const Placed& placed, float x, float baseline)
    {
        Element& run = *placed.piece.element;
        const VerticalExtent extent = text_extent(run.text_style);
        const QRectF rect(x, baseline - extent.above, placed.width, extent.above + extent.below);
        // Pieces of one run side by side on a line make one fragment.
        if (!run.fragments.empty() && run.fragments.back().end == placed.piece.start
            && run.fragments.back().baseline == baseline) {
            Fragment& last = run.fragments.back();
            last.rect = last.rect.united(rect);
            last.end = placed.piece.end;
            return;
        }
        run.fragments.emplace_back(rect, placed.piece.start, placed.piece.end, baseline);
    }

    // The box's part on this line: its border box about its font's content
    // area, from where it opened (or the line's start) to `right`.
    void add_box_fragment(Element& box, float right, float baseline, bool closes)
    {
        const QFontMetricsF metrics(font_for(box.text_style));
        const auto top = static_cast<float>(baseline - metrics.ascent()) - box.padding.top - box.border.top;
        const auto bottom = static_cast<float>(baseline + metrics.descent()) + box.padding.bottom + box.border.bottom;
        const float left = box_left_[&box];
        Fragment fragment(QRectF(left, top, std::max(right - left, 0.0F), bottom - top), 0, 0, baseline);
        fragment.first = std::exchange(box_opens_here_[&box], false);
        fragment.last = closes;
        box.fragments.push_back(std::move(fragment));
    }

    Element& flow_;
    QPointF content_;
    float width_;
    FlowHost& host_;
    VerticalExtent strut_;
    float y_ = 0.0F;
    std::vector<Element*> open_; // inline boxes open at this point, outermost first
    std::unordered_map<Element*, float> box_left_;
    std::unordered_map<Element*, bool> box_opens_here_;
};

// The fragments of the flow's inline content; boxes laid out on their own keep theirs.
void forget_fragments(Element& parent)
{
    for (const auto& child : parent.children) {
        if (child->kind == Element::Kind::Text || child->inline_box) {
            child->fragments.clear();
            forget_fragments(*child);
        }
    }
}

// Frames of what the flow holds: the bounds of their fragments.
void settle(Element& element, float width)
{
    for (const auto& child : element.children) {
        Element& inner = *child;
        const bool inline_content = inner.kind == Element::Kind::Text || inner.inline_box;
        if (inline_content) {
            settle(inner, width);
            QRectF bounds;
            for (const Fragment& fragment : inner.fragments)
                bounds = bounds.isNull() ? fragment.rect : bounds.united(fragment.rect);
            for (const auto& grandchild : inner.children)
                if (grandchild->laid_out && !grandchild->frame.isEmpty())
                    bounds = bounds.isNull() ? grandchild->frame : bounds.united(grandchild->frame);
            if (!inner.is_line_break())
                inner.frame = bounds;
            inner.laid_out = true;
            inner.complete = true;
            inner.measured_width = width;
            inner.measured_height = static_cast<float>(inner.frame.height());
            // Fragments shape their text when first painted.
            inner.holds_text_layout = true;
        } else if (!inner.laid_out) {
            inner.frame = QRectF(0.0, 0.0, 0.0, 0.0);
            inner.laid_out = true;
            inner.complete = true;
        }
    }
}

} // namespace

QFont font_for(const TextRunStyle& style)
{
    QFont font = QGuiApplication::font();
    if (style.monospace) {
        font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
    }
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::clamp(style.size, 1.0F, 1000.0F)))));
    font.setWeight(style.bold ? QFont::DemiBold : QFont::Normal);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    font.setStrikeOut(style.strike);
    return font;
}

float place_flow(Element& flow, QPointF content, float width, FlowHost& host)
{
    const FlowMeasure& measure = measured(flow);
    forget_fragments(flow);
    LineFiller filler(width, host);
    for (const FlowPiece& piece : measure.pieces)
        filler.add(piece);
    const float height = LinePlacer(flow, content, width, host).place(filler.finish());
    settle(flow, width);
    return height;
}

std::uint64_t texts_shaped()
{
    return shaped_texts;
}

float preferred_flow_width(Element& flow, FlowHost& host)
{
    float widest = 0.0F;
    float line = 0.0F;
    float hanging = 0.0F;
    const auto end_line = [&] {
        widest = std::max(widest, line - hanging);
        line = 0.0F;
        hanging = 0.0F;
    };
    for (const FlowPiece& piece : measured(flow).pieces) {
        switch (piece.kind) {
        case Kind::Text:
            line += piece.width;
            hanging = piece.trailing;
            break;
        case Kind::Open:
        case Kind::Close: line += piece.width; break;
        case Kind::Atom:
            line += host.preferred_width(*piece.element) + piece.element->margin.horizontal();
            hanging = 0.0F;
            break;
        case Kind::Block:
            end_line();
            widest = std::max(widest, host.preferred_width(*piece.element) + piece.element->margin.horizontal());
            break;
        case Kind::Break: end_line(); break;
        case Kind::Opportunity: break;
        }
    }
    end_line();
    return widest;
}

float min_content_flow_width(Element& flow, FlowHost& host)
{
    float widest = 0.0F;
    float piece_run = 0.0F;
    float hanging = 0.0F;
    const auto end_run = [&] {
        widest = std::max(widest, piece_run - hanging);
        piece_run = 0.0F;
        hanging = 0.0F;
    };
    for (const FlowPiece& piece : measured(flow).pieces) {
        switch (piece.kind) {
        case Kind::Text:
            piece_run += piece.width;
            hanging = piece.trailing;
            break;
        case Kind::Open:
        case Kind::Close: piece_run += piece.width; break;
        case Kind::Atom:
            piece_run += host.min_content_width(*piece.element) + piece.element->margin.horizontal();
            hanging = 0.0F;
            break;
        case Kind::Block:
            end_run();
            widest = std::max(widest, host.min_content_width(*piece.element) + piece.element->margin.horizontal());
            break;
        case Kind::Break:
        case Kind::Opportunity: end_run(); break;
        }
    }
    end_run();
    return std::ceil(widest);
}

float longest_unbreakable_width(const QString& text, const TextRunStyle& style)
{
    float widest = 0.0F;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        qsizetype end = at;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        if (end > from)
            widest = std::max(widest, advance_of(text.mid(from, end - from), style));
        from = at;
    }
    return std::ceil(widest);
}

} // namespace scrivlet::kit::canvas
