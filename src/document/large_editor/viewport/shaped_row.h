#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QPointF>

class QTextLayout;

namespace scrivlet::large_editor {

// One shaped row of the viewport: offsets are document (visible) offsets.
struct ShapedRow {
    std::shared_ptr<QTextLayout> layout;
    std::string text; // UTF-8 text of [start, content_end)
    std::uint64_t start = 0;
    std::uint64_t content_end = 0;
    std::uint64_t next_start = 0;
    QPointF origin;

    float width() const;
    // The x of `offset` inside the row, relative to the origin.
    float x_of(std::uint64_t offset) const;
    // The nearest caret offset to `x` (relative to the origin).
    std::uint64_t offset_at_x(float x) const;
};

} // namespace scrivlet::large_editor
