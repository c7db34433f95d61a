#pragma once

#include "src/kit/canvas/element.h"

#include <QFont>
#include <QPointF>

#include <cstdint>

namespace scrivlet::kit::canvas {

// What a flow asks of the box layout around it for the boxes it holds.
class FlowHost {
public:
    virtual ~FlowHost() = default;
    // The border box width the element would like.
    virtual float preferred_width(Element& element) = 0;
    // The narrowest border box the element takes without breaking a word.
    virtual float min_content_width(Element& element) = 0;
    // Lays the element out `width` wide with its margin box at `origin`;
    // returns its border box height.
    virtual float place(Element& element, QPointF origin, float width) = 0;
    // Moves a laid-out element and everything inside it.
    virtual void move(Element& element, QPointF offset) = 0;
};

// Lays out a flow's content (`Element::flow`) `width` wide from `content`,
// its content box's top left; returns the content's height.
float place_flow(Element& flow, QPointF content, float width, FlowHost& host);

// The width the flow's content takes when no line is broken but where it
// must be.
float preferred_flow_width(Element& flow, FlowHost& host);

// The width of the flow's widest piece that no line may break: a word with
// the edges of the boxes around it, or an atom.
float min_content_flow_width(Element& flow, FlowHost& host);

// The widest part of a text between two line-break opportunities, its
// trailing spaces left out.
float longest_unbreakable_width(const QString& text, const TextRunStyle& style);

// How many texts this thread has shaped to measure them or cut them to
// lines; a short text met again in a font (and at a width) is not shaped
// again.
std::uint64_t texts_shaped();

// The font a text run is drawn in.
QFont font_for(const TextRunStyle& style);

} // namespace scrivlet::kit::canvas
