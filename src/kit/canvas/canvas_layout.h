#pragma once

#include "src/kit/canvas/element.h"

#include <QImage>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace scrivlet::kit::canvas {

// Finds a loaded image by its source; a null image while it loads or when
// it cannot be read.
using ImageLookup = std::function<QImage(const QString& source)>;

// A vertical stretch of the canvas, in canvas coordinates.
struct Band {
    float top = 0.0F;
    float bottom = 0.0F;
};

// How many boxes a layout may estimate afresh for the part of the tree
// outside its band. Past that, a box estimated at another width takes that
// height for now and the layout says it `deferred` the rest: layouts
// repeated at the same width, each with its allowance, end where a layout
// without one does.
struct EstimateAllowance {
    std::size_t estimates = 0;
    bool deferred = false;
};

// Lays the tree out into `width` pixels from the origin and returns the
// height it takes, margins included. With a band, the boxes of columns that
// lie wholly outside it are not laid out: they take the height they had at
// this width, or an estimate, so the cost follows the band, not the tree.
// With `keep_laid_out`, an element laid out whole at the same width before
// is only moved; images are then not looked up again.
float layout_tree(Element& root, float width, const ImageLookup& images, std::optional<Band> band = std::nullopt,
    bool keep_laid_out = false, EstimateAllowance* allowance = nullptr);

// Estimates the heights of the tree's boxes as a layout `width` wide does
// for those outside its band, with no font or image, so on any thread: a
// large tree built on a worker comes to its first layout with those
// heights known.
void estimate_tree(Element& root, float width);

struct TakenOver {
    std::vector<const Element*> moved; // now in the new tree
    std::vector<std::unique_ptr<Element>> displaced; // the new tree's copies they replaced
};

// Moves the elements of `old_root` that `new_root` holds again (equal keys,
// found from both ends of each column, and inside boxes of equal shells)
// into `new_root`, with their layout.
TakenOver take_over_layout(Element& old_root, Element& new_root);

} // namespace scrivlet::kit::canvas
