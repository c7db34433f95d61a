// Pointer input, cursor movement, keys and the clipboard.
#include "src/document/large_editor/large_editor.h"

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <fmt/format.h>

namespace scrivlet::large_editor {

namespace {

constexpr std::size_t max_selections = 256;
constexpr std::uint64_t clipboard_limit = 1024 * 1024;

std::size_t row_index_at_y(const std::vector<ShapedRow>& rows, double y)
{
    const double index = std::floor((y - rows.front().origin.y()) / LargeEditor::row_height);
    if (index < 0)
        return 0;
    return std::min(static_cast<std::size_t>(index), rows.size() - 1);
}

std::uint8_t hit_affinity(const ShapedRow& row, std::uint64_t hit)
{
    return hit == row.content_end && row.start < hit && row.content_end == row.next_start ? 1 : 0;
}

} // namespace

void LargeEditor::on_mouse_down(QPointF position, bool alt, bool shift)
{
    if (visible_rows_.empty())
        return;
    const ShapedRow& row = visible_rows_[row_index_at_y(visible_rows_, position.y())];
    std::uint64_t offset = row.offset_at_x(static_cast<float>(position.x() - row.origin.x()));
    std::uint8_t affinity = hit_affinity(row, offset);
    if (composing()) {
        affinity = 0;
        offset = visible_to_document(offset);
        cancel_composition();
        tell_input(true);
    }
    auto snapped = snap(offset, false);
    if (!snapped) {
        show_message(snapped.error());
        return;
    }
    offset = *snapped;
    if (alt) {
        if (anchor_ == head_ && head_ == offset)
            return;
        std::erase_if(extra_selections_, [&](const Selection& s) { return s.anchor == offset && s.head == offset; });
        if (extra_selections_.size() + 1 >= max_selections) {
            show_message("单次最多 256 个选区");
            return;
        }
        extra_selections_.push_back({anchor_, head_});
    } else if (!shift) {
        extra_selections_.clear();
    }
    preferred_x_.reset();
    move_cursor_to(offset, shift && !alt);
    row_end_affinity_ = affinity;
}

void LargeEditor::on_mouse_move(QPointF position, bool left_button)
{
    if (!left_button || !focused_ || composing() || visible_rows_.empty())
        return;
    const ShapedRow& row = visible_rows_[row_index_at_y(visible_rows_, position.y())];
    const std::uint64_t offset = row.offset_at_x(static_cast<float>(position.x() - row.origin.x()));
    const std::uint8_t affinity = hit_affinity(row, offset);
    preferred_x_.reset();
    auto snapped = snap(offset, false);
    if (!snapped) {
        show_message(snapped.error());
        return;
    }
    move_cursor_to(*snapped, true);
    row_end_affinity_ = affinity;
}

void LargeEditor::on_scroll_wheel(QPointF pixel_delta)
{
    const double dy = pixel_delta.y();
    const auto rows = static_cast<std::int64_t>(std::min(std::ceil(std::fabs(dy) / row_height), 64.0));
    if (rows > 0) {
        auto moved = offset_by_lines(top_offset_, dy > 0 ? -rows : rows);
        if (moved) {
            top_offset_ = *moved;
            follow_cursor_ = false;
        } else {
            editor_message_ = moved.error();
        }
    }
    if (pixel_delta.x() != 0) {
        scroll_x_ = std::max(0.0F, scroll_x_ - static_cast<float>(pixel_delta.x()));
        follow_cursor_ = false;
    }
    notify();
}

void LargeEditor::move_horizontally(bool right, bool extend)
{
    preferred_x_.reset();
    std::uint64_t target = 0;
    if (anchor_ != head_ && !extend) {
        target = right ? std::max(anchor_, head_) : std::min(anchor_, head_);
    } else {
        auto stepped = step_grapheme_boundary(head_, right);
        if (!stepped) {
            show_message(stepped.error());
            return;
        }
        target = *stepped;
    }
    auto snapped = snap(target, right);
    if (!snapped) {
        show_message(snapped.error());
        return;
    }
    move_cursor_to(*snapped, extend);
}

void LargeEditor::move_to_row_edge(bool end, bool extend)
{
    preferred_x_.reset();
    const std::uint64_t p = head_ >= row_end_affinity_ ? head_ - row_end_affinity_ : 0;
    auto page = page_at(p);
    if (!page) {
        show_message(page.error());
        return;
    }
    const PageLine& line = (*page)->line_at(p);
    const std::uint64_t target = (*page)->start + (end ? line.content_end : line.start);
    const std::uint8_t affinity = end && line.content_end == line.next_start && line.start < line.content_end ? 1 : 0;
    move_cursor_to(target, extend);
    row_end_affinity_ = affinity;
}

void LargeEditor::move_vertically(std::int64_t rows, bool extend)
{
    const std::uint64_t p = head_ >= row_end_affinity_ ? head_ - row_end_affinity_ : 0;
    auto row = shape_row(p);
    if (!row) {
        show_message(row.error());
        return;
    }
    const float x = preferred_x_.value_or(row->x_of(head_));
    preferred_x_ = x;
    auto target = offset_by_lines(p, rows);
    if (!target) {
        show_message(target.error());
        return;
    }
    auto target_row = shape_row(*target);
    if (!target_row) {
        show_message(target_row.error());
        return;
    }
    const std::uint64_t offset = target_row->offset_at_x(x);
    const std::uint8_t affinity = offset == target_row->content_end && offset == target_row->next_start
            && target_row->start < offset ? 1 : 0;
    auto snapped = snap(offset, false);
    if (!snapped) {
        show_message(snapped.error());
        return;
    }
    const std::optional<float> kept = preferred_x_;
    move_cursor_to(*snapped, extend);
    preferred_x_ = kept;
    row_end_affinity_ = affinity;
}

void LargeEditor::select_all()
{
    extra_selections_.clear();
    anchor_ = 0;
    head_ = document_length();
    move_cursor_to(document_length(), true);
}

Status LargeEditor::delete_selections(bool forward)
{
    std::vector<EditRange> ranges;
    auto add = [&](const Selection& selection, bool primary) -> Status {
        if (selection.anchor != selection.head) {
            auto snapped = snap_range(selection.start(), selection.end());
            if (!snapped)
                return tl::unexpected(snapped.error());
            ranges.push_back({snapped->first, snapped->second, primary});
            return {};
        }
        auto s = snap(selection.head, true);
        if (!s)
            return tl::unexpected(s.error());
        auto t = step_grapheme_boundary(*s, forward);
        if (!t)
            return tl::unexpected(t.error());
        ranges.push_back({std::min(*s, *t), std::max(*s, *t), primary});
        return {};
    };
    if (auto added = add({anchor_, head_}, true); !added)
        return added;
    for (const Selection& extra : extra_selections_) {
        if (auto added = add(extra, false); !added)
            return added;
    }
    return apply_edit(merge_edit_ranges(std::move(ranges)), {});
}

Status LargeEditor::insert_line_break_or_tab(bool tab)
{
    if (tab)
        return replace_text_in_range(std::nullopt, "\t");
    auto page = cursor_page();
    if (!page)
        return tl::unexpected(page.error());
    const bool crlf = (*page)->text.find("\r\n") != std::string::npos;
    return replace_text_in_range(std::nullopt, crlf ? "\r\n" : "\n");
}

Status LargeEditor::copy_selection_text(bool cut)
{
    const auto ranges = merge_selection_ranges(extra_selections_, std::min(anchor_, head_), std::max(anchor_, head_));
    std::string collected;
    bool any = false;
    for (const EditRange& range : ranges) {
        if (range.start == range.end)
            continue;
        if (collected.size() + (any ? 1 : 0) + (range.end - range.start) > clipboard_limit)
            return tl::unexpected(std::string("复制/剪切合计限 1 MiB；未更改剪贴板或文档"));
        if (any)
            collected.push_back('\n');
        if (auto read = document_.read(range.start, range.end, collected); !read)
            return tl::unexpected(read.error().message());
        any = true;
    }
    if (!any)
        return {};
    const QString text = QString::fromUtf8(collected.data(), static_cast<qsizetype>(collected.size()));
    if (text.toUtf8().size() != static_cast<qsizetype>(collected.size()))
        return tl::unexpected(fmt::format("invalid utf-8 sequence of 1 bytes from index 0"));
    if (cut) {
        if (auto edited = apply_edit(ranges, {}); !edited)
            return edited;
    }
    QGuiApplication::clipboard()->setText(text);
    return {};
}

void LargeEditor::paste()
{
    merge_typing_ = false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const std::string text = data->text().toStdString();
    if (text.empty())
        return;
    report_edit_result(replace_text_in_range(std::nullopt, text));
}

bool LargeEditor::on_key_down(const KeyInput& key)
{
    if (key.alt || (key.ctrl && key.platform)) {
        engine_trace(fmt::format("key ignored key={} alt={} ctrl={} platform={} shift={}", key.key, key.alt, key.ctrl,
                                 key.platform, key.shift));
        return false;
    }
    const bool command = key.ctrl || key.platform;
    if (composing()) {
        if (key.key == "escape") {
            cancel_composition();
            tell_input(true);
            notify();
            return true;
        }
        if (key.key == "z" && command) {
            engine_trace("history: ime active, cancelling composition");
            cancel_composition();
            tell_input(true);
            notify();
            return true;
        }
        return false;
    }
    Status outcome;
    const std::string& name = key.key;
    if (command) {
        if (name == "a")
            select_all();
        else if (name == "c" || name == "x")
            outcome = copy_selection_text(name == "x");
        else if (name == "v")
            paste();
        else if (name == "z")
            outcome = undo_redo(!key.shift);
        else if (name == "y")
            outcome = undo_redo(false);
        else if (name == "home" || name == "end") {
            preferred_x_.reset();
            move_cursor_to(name == "home" ? 0 : document_length(), key.shift);
        } else
            return false;
    } else if (name == "home" || name == "end") {
        move_to_row_edge(name == "end", key.shift);
    } else if (name == "left" || name == "right") {
        move_horizontally(name == "right", key.shift);
    } else if (name == "up" || name == "down" || name == "pageup" || name == "pagedown") {
        const std::int64_t page_rows = std::max<std::int64_t>(static_cast<std::int64_t>(visible_rows_.size()) - 1, 1);
        const std::int64_t rows = name == "up" ? -1 : name == "down" ? 1 : name == "pageup" ? -page_rows : page_rows;
        move_vertically(rows, key.shift);
    } else if (name == "enter" || name == "return" || name == "tab") {
        outcome = insert_line_break_or_tab(name == "tab");
    } else if (name == "backspace" || name == "delete") {
        outcome = delete_selections(name == "delete");
    } else if (name == "escape") {
        if (escape())
            return true;
        if (extra_selections_.empty())
            return false;
        extra_selections_.clear();
        notify();
    } else {
        return false;
    }
    if (!outcome)
        show_message(outcome.error());
    return true;
}

} // namespace scrivlet::large_editor
