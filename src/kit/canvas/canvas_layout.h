#pragma once

#include "src/kit/canvas/element.h"

#include <QImage>
#include <QString>

#include <functional>

namespace scrivlet::kit::canvas {

// Finds a loaded image by its source; a null image while it loads or when
// it cannot be read.
using ImageLookup = std::function<QImage(const QString& source)>;

// Lays the tree out into `width` pixels from the origin and returns the
// height it takes, margins included.
float layout_tree(Element& root, float width, const ImageLookup& images);

} // namespace scrivlet::kit::canvas
