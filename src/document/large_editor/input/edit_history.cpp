// The edit transaction over all selections, and undo/redo by version.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

#include "engine/errors.h"

namespace scrivlet::large_editor {

namespace {

constexpr std::uint64_t transaction_limit = 1024 * 1024;

bool merge_eligible(const std::vector<EditRange>& ranges, std::string_view text)
{
    if (text.empty() || text.find_first_of("\t\n\r") != std::string_view::npos)
        return false;
    return std::all_of(ranges.begin(), ranges.end(), [](const EditRange& range) { return range.start == range.end; });
}

std::string engine_text(const engine::EngineError& error)
{
    return engine::localize_engine_error(error.message());
}

} // namespace

tl::expected<std::uint64_t, std::string> LargeEditor::commit_engine_edits(const std::vector<EditRange>& ranges,
                                                                          std::string_view text)
{
    std::vector<engine::TextEdit> edits;
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        if (text.empty() && range->start == range->end)
            continue;
        edits.push_back({range->start, range->end, text});
    }
    if (edits.empty())
        return document_.revision();
    auto revision = document_.apply_edits(edits);
    if (!revision)
        return tl::unexpected(engine_text(revision.error()));
    return *revision;
}

Status LargeEditor::apply_edit(const std::vector<EditRange>& ranges, std::string_view text,
                               std::optional<Selection> caret_hint)
{
    if (auto page = cursor_page(); !page)
        return tl::unexpected(page.error());
    engine_trace(fmt::format("transact enter version={} ranges={} text_len={} others={} ime={}", document_.revision(),
                             ranges.size(), text.size(), extra_selections_.size(), composing()));
    for (const EditRange& range : ranges) {
        if (range.start == range.end) {
            auto snapped = snap(range.start, true);
            if (!snapped)
                return tl::unexpected(snapped.error());
            if (*snapped != range.start)
                return tl::unexpected(std::string("编辑范围未对齐字素边界；整笔未执行"));
            continue;
        }
        auto snapped = snap_range(range.start, range.end);
        if (!snapped)
            return tl::unexpected(snapped.error());
        if (snapped->first != range.start || snapped->second != range.end)
            return tl::unexpected(std::string("编辑范围未对齐字素边界；整笔未执行"));
    }
    const bool eligible = merge_eligible(ranges, text);
    const SelectionSnapshot before = selection_snapshot();

    std::uint64_t inserted = 0;
    std::uint64_t deleted = 0;
    const std::uint64_t length = document_.length();
    Selection primary;
    std::vector<Selection> extras;
    for (const EditRange& range : ranges) {
        if (range.end > length || range.start > range.end)
            return tl::unexpected(std::string("编辑范围无效"));
        if (inserted + text.size() > transaction_limit || deleted + (range.end - range.start) > transaction_limit)
            return tl::unexpected(std::string("单次同步编辑：合计插入和合计删除各限 1 MiB；整笔未执行"));
        inserted += text.size();
        const std::uint64_t caret = range.start - deleted + inserted;
        deleted += range.end - range.start;
        if (range.primary)
            primary = {caret, caret};
        else
            extras.push_back({caret, caret});
    }

    const std::uint64_t revision_before = document_.revision();
    auto revision = commit_engine_edits(ranges, text);
    if (!revision)
        return tl::unexpected(revision.error());

    if (caret_hint)
        primary = *caret_hint;
    invalidate_layout();
    clear_message();
    if (*revision != revision_before) {
        std::erase(extras, primary);
        extras.erase(std::unique(extras.begin(), extras.end()), extras.end());
        const SelectionSnapshot after{extras, primary.anchor, primary.head};
        if (eligible && merge_typing_ && !undo_stack_.empty() && undo_stack_.back().after == before) {
            undo_stack_.back().after = after;
            undo_stack_.back().version_after = *revision;
            ++undo_stack_.back().engine_steps;
        } else {
            undo_stack_.push_back({before, after, version_, *revision, 1});
        }
        merge_typing_ = eligible;
        redo_stack_.clear();
        version_ = *revision;
        engine_trace(fmt::format("transact commit version={} -> {} undo_len={}", revision_before, *revision,
                                 undo_stack_.size()));
        if (restarts_search())
            restart_search();
        emit changed();
    }

    // Carets land on boundaries of the new text; a failure keeps the computed offsets.
    auto snap_selection = [&](Selection& selection) -> Status {
        if (selection.anchor == selection.head) {
            auto at = snap(selection.head, true);
            if (!at)
                return tl::unexpected(at.error());
            selection = {*at, *at};
            return {};
        }
        const bool forward = selection.head >= selection.anchor;
        auto snapped = snap_range(selection.start(), selection.end());
        if (!snapped)
            return tl::unexpected(snapped.error());
        selection = forward ? Selection{snapped->first, snapped->second} : Selection{snapped->second, snapped->first};
        return {};
    };
    for (Selection* selection : [&] {
             std::vector<Selection*> all{&primary};
             for (Selection& extra : extras)
                 all.push_back(&extra);
             return all;
         }()) {
        if (auto snapped = snap_selection(*selection); !snapped)
            editor_message_ = "编辑已完成，但无法校准光标：" + snapped.error();
    }
    extra_selections_ = std::move(extras);
    anchor_ = primary.anchor;
    head_ = primary.head;
    row_end_affinity_ = 0;
    tell_input(true);
    notify();
    return {};
}

Status LargeEditor::undo_redo(bool undo)
{
    merge_typing_ = false;
    engine_trace(fmt::format("history back={} undo_len={} redo_len={} version={} state_id={}", undo, undo_stack_.size(),
                             redo_stack_.size(), document_.revision(), version_));
    auto& source = undo ? undo_stack_ : redo_stack_;
    auto& target = undo ? redo_stack_ : undo_stack_;
    if (source.empty())
        return {};
    const std::uint64_t steps = source.back().engine_steps;
    for (std::uint64_t step = 0; step < steps; ++step) {
        auto moved = document_.undo_redo(document_.revision(), undo);
        if (!moved) {
            show_message(engine_text(moved.error()));
            return {};
        }
        if (!*moved)
            return tl::unexpected(std::string("引擎撤销历史与视口不一致"));
    }
    LargeEditorHistoryEntry entry = std::move(source.back());
    source.pop_back();
    const std::uint64_t restored = undo ? entry.version_before : entry.version_after;
    target.push_back(std::move(entry));
    engine_trace(fmt::format("history restored id={} undo_len={} version={}", restored, undo_stack_.size(),
                             document_.revision()));
    version_ = restored;
    restore_snapshot(undo ? target.back().before : target.back().after);
    if (restarts_search())
        restart_search();
    invalidate_layout();
    clear_message();
    tell_input(true);
    emit changed();
    notify();
    return {};
}

} // namespace scrivlet::large_editor
