#include "src/kit/canvas/element.h"

#include <QTextLayout>

namespace scrivlet::kit::canvas {

Element::Element(Kind kind) : kind(kind) {}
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

Element* Element::add(std::unique_ptr<Element> child)
{
    children.push_back(std::move(child));
    return children.back().get();
}

} // namespace scrivlet::kit::canvas
