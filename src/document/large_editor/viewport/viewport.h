#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <tl/expected.hpp>

#include "src/document/large_editor/viewport/shaped_row.h"
#include "src/text/large_edit/edit_error.h"

class QTextLayout;

namespace scrivlet::large_editor {

class EditSession;

// Where a point falls in the rows: the caret offset nearest to it and the
// row-end affinity a caret there takes.
struct RowHit {
    std::uint64_t offset = 0;
    std::uint8_t row_end_affinity = 0;
};

// What the editor shows of its session's text: the first row, the
// horizontal scroll and the rows laid out last, each shaped once per text
// (a bounded cache keyed by the row's text). A layout scrolls to the bar's
// current match, or to the caret while the model follows it.
class Viewport {
public:
    static constexpr float row_height = 23.0F;
    static constexpr float text_inset = 8.0F;

    explicit Viewport(EditSession& session) : session_(session) {}

    std::uint64_t top_offset() const { return top_offset_; }
    float scroll_x() const { return scroll_x_; }
    const std::vector<ShapedRow>& rows() const { return rows_; }
    // The text changed under the rows: the next layout makes them again.
    void clear() { rows_.clear(); }

    tl::expected<ShapedRow, EditError> shape_row(std::uint64_t offset);
    // Lays out the rows that fit `bounds` (at least one, at most 256, and a
    // partial one at the bottom); nothing to do when the rows laid out last
    // were made for the same bounds, scroll and text and need not follow
    // the caret or a match.
    tl::expected<void, EditError> layout(const QRectF& bounds);
    // Scrolls by a wheel's pixels, at most 64 rows a turn; the view then
    // stops following the caret. A failed vertical step still scrolls sideways.
    tl::expected<void, EditError> scroll_by(QPointF pixel_delta);
    // The caret offset the rows laid out last put under `position`.
    std::optional<RowHit> hit(QPointF position) const;
    // Where [start, end) sits when `start` is on one row; the caret's row is
    // the one its affinity says. Lays out within `area` first when needed.
    std::optional<QRectF> bounds_of(std::uint64_t start, std::uint64_t end, const QRectF& area);

private:
    // What the rows were laid out for.
    struct Inputs {
        QRectF bounds;
        std::uint64_t top_offset = 0;
        float scroll_x = 0.0F;
        std::uint64_t revision = 0;
        std::uint64_t length = 0;

        bool operator==(const Inputs&) const = default;
    };

    std::shared_ptr<QTextLayout> row_layout(const std::string& text);
    Inputs inputs(const QRectF& bounds) const;
    bool rows_hold(const QRectF& bounds) const;

    EditSession& session_;
    std::uint64_t top_offset_ = 0;
    float scroll_x_ = 0.0F;
    std::vector<ShapedRow> rows_;
    Inputs rows_inputs_;
    std::unordered_map<std::string, std::shared_ptr<QTextLayout>> row_layouts_;
    std::size_t cached_row_bytes_ = 0;
};

} // namespace scrivlet::large_editor
