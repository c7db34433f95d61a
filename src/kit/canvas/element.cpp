/*
 * Builds the nodes of a canvas tree: the factories return owned elements, `add` hands them to a
 * parent, and the predicates recognise line breaks and empty boxes by their fields, since neither
 * has a `Kind` of its own.
 */
#include "src/kit/canvas/element.h"

#include <QTextLayout>

namespace scrivlet::kit::canvas {

// Defined here, where QTextLayout is complete: the header only declares it, and destroying a
// unique_ptr to it needs the full type.
Fragment::Fragment() = default;
Fragment::Fragment(QRectF rect, int start, int end, float baseline)
    : rect(rect),
      start(start),
      end(end),
      baseline(baseline)
{
}
Fragment::~Fragment() = default;
Fragment::Fragment(Fragment&&) noexcept = default;
Fragment& Fragment::operator=(Fragment&&) noexcept = default;

Element::Element(Kind kind) : kind(kind)
{
}
Element::~Element() = default;
Element::Element(Element&&) noexcept = default;
Element& Element::operator=(Element&&) noexcept = default;

std::unique_ptr<Element> Element::box(Direction direction)
{
    auto element = std::make_unique<Element>(Kind::Box);
    element->direction = direction;
    return element;
}

std::unique_ptr<Element> Element::text_run(QString text, TextRunStyle style)
{
    auto element = std::make_unique<Element>(Kind::Text);
    element->text = std::move(text);
    element->text_style = style;
    return element;
}

std::unique_ptr<Element> Element::image(QString source)
{
    auto element = std::make_unique<Element>(Kind::Image);
    element->image_source = std::move(source);
    return element;
}

std::unique_ptr<Element> Element::empty()
{
    auto element = box();
    element->height = 0.0F;
    return element;
}

std::unique_ptr<Element> Element::line_break(TextRunStyle style)
{
    return text_run(QStringLiteral("\n"), style);
}

bool Element::is_line_break() const
{
    // The whole text must be the one newline: "a\n" is an ordinary run.
    return kind == Kind::Text && text == QLatin1String("\n");
}

bool Element::is_empty() const
{
    // An unset height compares unequal to 0, so a plain `box()` without children is not empty.
    return kind == Kind::Box && height == 0.0F && children.empty() && !inline_box && !full_width && !background
        && !border_colour;
}

Element* Element::add(std::unique_ptr<Element> child)
{
    children.push_back(std::move(child));
    // Stays valid as more children are added: the vector moves the owning pointers, not the
    // elements.
    return children.back().get();
}

} // namespace scrivlet::kit::canvas
