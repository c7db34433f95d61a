#pragma once

#include "src/markup/markdown/block_walk.h"

#include <Qt>

namespace scrivlet::preview {

// A table column's alignment as Qt lays out a cell's text.
inline Qt::Alignment qt_alignment(markdown::CellAlignment alignment)
{
    switch (alignment) {
    case markdown::CellAlignment::Centre: return Qt::AlignHCenter;
    case markdown::CellAlignment::Right: return Qt::AlignRight;
    case markdown::CellAlignment::Left: break;
    }
    return Qt::AlignLeft;
}

} // namespace scrivlet::preview
