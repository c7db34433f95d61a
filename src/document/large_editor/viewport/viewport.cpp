// Row shaping and the layout of the visible rows.
#include "src/document/large_editor/viewport/viewport.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QTextLayout>

#include "src/text/large_edit/caret_motion.h"
#include "src/text/large_edit/edit_session.h"

namespace scrivlet::large_editor {

namespace {

constexpr float right_margin = 18.0F;
// A few screens of rows; past either bound the cache starts afresh. The
// shaped glyphs a layout keeps take a few dozen bytes a character, so the
// characters bound the memory where the rows are long.
constexpr std::size_t max_cached_row_layouts = 1024;
constexpr std::size_t max_cached_row_bytes = 128 * 1024;
constexpr double max_wheel_rows = 64.0;

QFont row_font()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    return font;
}

std::size_t row_index_at_y(const std::vector<ShapedRow>& rows, double y)
{
    const double index = std::floor((y - rows.front().origin.y()) / Viewport::row_height);
    if (index < 0)
        return 0;
    return std::min(static_cast<std::size_t>(index), rows.size() - 1);
}

} // namespace

tl::expected<ShapedRow, EditError> Viewport::shape_row(std::uint64_t offset)
{
    auto page = session_.pages().page_at(offset);
    if (!page)
        return tl::unexpected(std::move(page.error()));
    const EditorPage& p = **page;
    const PageLine& line = p.line_at(offset);
    ShapedRow row;
    row.text = p.text.substr(line.start, line.content_end - line.start);
    row.start = p.start + line.start;
    row.content_end = p.start + line.content_end;
    row.next_start = p.start + line.next_start;
    row.layout = row_layout(row.text);
    return row;
}

// A row's shape depends on its text alone, so a key reshapes only the row
// it changed; the others find their layout here.
std::shared_ptr<QTextLayout> Viewport::row_layout(const std::string& text)
{
    if (const auto found = row_layouts_.find(text); found != row_layouts_.end())
        return found->second;
    if (row_layouts_.size() >= max_cached_row_layouts || cached_row_bytes_ + text.size() > max_cached_row_bytes) {
        row_layouts_.clear();
        cached_row_bytes_ = 0;
    }
    auto layout =
        std::make_shared<QTextLayout>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), row_font());
    // Keeps the glyphs: painting a row (or the strip a scroll uncovers of
    // every row) and finding a caret's x then shape nothing again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine text_line = layout->createLine();
    text_line.setPosition(QPointF(0, 0));
    layout->endLayout();
    row_layouts_.emplace(text, layout);
    cached_row_bytes_ += text.size();
    return layout;
}

Viewport::Inputs Viewport::inputs(const QRectF& bounds) const
{
    return {bounds, top_offset_, scroll_x_, session_.text().document().revision(),
        session_.composition().shown_length(session_.text().document())};
}

// Without this, the paint after a key would lay out again the rows the
// key's repaint request has just made.
bool Viewport::rows_hold(const QRectF& bounds) const
{
    return !rows_.empty() && !session_.model().follow_cursor() && !session_.bulk_bar().scroll_to_match_pending()
        && inputs(bounds) == rows_inputs_;
}

tl::expected<void, EditError> Viewport::layout(const QRectF& bounds)
{
    if (rows_hold(bounds))
        return {};
    const double fit = std::floor((bounds.height() - text_inset) / row_height);
    const std::int64_t rows = std::clamp<std::int64_t>(fit < 0 ? 0 : static_cast<std::int64_t>(fit), 1, 256);
    const std::uint64_t length = session_.composition().shown_length(session_.text().document());
    {
        auto page = session_.pages().page_at(std::min(top_offset_, length));
        if (!page)
            return tl::unexpected(std::move(page.error()));
        top_offset_ = (*page)->start + (*page)->line_at(std::min(top_offset_, length)).start;
    }
    std::optional<std::uint64_t> target;
    const bool to_match = session_.bulk_bar().take_scroll_to_match() && !session_.composition().active()
        && session_.bulk_bar().current_match();
    if (to_match)
        target = session_.bulk_bar().current_match()->first;
    else if (session_.model().follow_cursor())
        target = session_.model().caret_row_offset();
    if (target) {
        auto row = shape_row(*target);
        if (!row)
            return tl::unexpected(std::move(row.error()));
        if (top_offset_ < row->start) {
            auto upper = offset_by_rows(session_.pages(), *target, 1 - rows, length);
            if (!upper)
                return tl::unexpected(std::move(upper.error()));
            top_offset_ = std::max(*upper, top_offset_);
        } else {
            top_offset_ = row->start;
        }
        const float x = row->x_of(to_match ? *target : session_.model().head());
        const float w = static_cast<float>(bounds.width()) - right_margin <= 1.0F
            ? 1.0F
            : static_cast<float>(bounds.width()) - right_margin;
        // Whole pixels, so that following the caret moves every row by whole
        // pixels and the widget can move the painted rows instead of painting
        // them again; the bounds round inward, so the caret stays in view.
        scroll_x_ = std::clamp(scroll_x_, std::ceil(std::max(x - w, 0.0F)), std::floor(std::max(x, 0.0F)));
    }
    std::vector<ShapedRow> built;
    std::uint64_t s = top_offset_;
    for (std::int64_t i = 0; i <= rows; ++i) {
        auto row = shape_row(s);
        if (!row)
            return tl::unexpected(std::move(row.error()));
        row->origin = QPointF(bounds.x() + text_inset - scroll_x_, bounds.y() + text_inset + row_height * i);
        const bool last =
            row->start == row->next_start || (row->content_end == row->next_start && row->next_start == length);
        s = row->next_start;
        built.push_back(std::move(*row));
        if (last)
            break;
    }
    rows_ = std::move(built);
    session_.model().set_follow_cursor(false);
    rows_inputs_ = inputs(bounds);
    return {};
}

tl::expected<void, EditError> Viewport::scroll_by(QPointF pixel_delta)
{
    tl::expected<void, EditError> scrolled;
    const double dy = pixel_delta.y();
    const auto rows = static_cast<std::int64_t>(std::min(std::ceil(std::fabs(dy) / row_height), max_wheel_rows));
    if (rows > 0) {
        auto moved = offset_by_rows(session_.pages(), top_offset_, dy > 0 ? -rows : rows,
            session_.composition().shown_length(session_.text().document()));
        if (moved) {
            top_offset_ = *moved;
            session_.model().set_follow_cursor(false);
        } else {
            scrolled = tl::unexpected(std::move(moved.error()));
        }
    }
    if (pixel_delta.x() != 0) {
        scroll_x_ = std::max(0.0F, scroll_x_ - static_cast<float>(pixel_delta.x()));
        session_.model().set_follow_cursor(false);
    }
    return scrolled;
}

std::optional<RowHit> Viewport::hit(QPointF position) const
{
    if (rows_.empty())
        return std::nullopt;
    const ShapedRow& row = rows_[row_index_at_y(rows_, position.y())];
    const std::uint64_t offset = row.offset_at_x(static_cast<float>(position.x() - row.origin.x()));
    return RowHit{offset, row_end_affinity(row.start, row.content_end, row.next_start, offset)};
}

std::optional<QRectF> Viewport::bounds_of(std::uint64_t start, std::uint64_t end, const QRectF& area)
{
    if ((rows_.empty() || session_.model().follow_cursor()) && !layout(area))
        return std::nullopt;
    const std::uint64_t p = start == session_.model().head() ? session_.model().caret_row_offset() : start;
    const ShapedRow* found = nullptr;
    for (const ShapedRow& row : rows_) {
        if (row.start <= p && p <= row.content_end)
            found = &row;
    }
    if (!found)
        return std::nullopt;
    const float xa = found->x_of(start);
    const float xb = found->x_of(end);
    return QRectF(found->origin.x() + xa, found->origin.y(), std::max(xb - xa, 1.0F), row_height);
}

} // namespace scrivlet::large_editor
