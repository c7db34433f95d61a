#include "src/text/highlight/editor_highlighter.h"

#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/tokenizer.h"
#include "src/util/language.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace scrivlet {

struct SharedLineMemory {
    std::mutex mutex;
    textmate::LineMemory lines;
};

EditorHighlighter::EditorHighlighter(std::string language, const textmate::Grammar& grammar)
    : language_(std::move(language)),
      grammar_(&grammar),
      spans_(std::make_shared<std::vector<EditorSpan>>()),
      folds_(std::make_shared<std::vector<FoldRange>>()),
      generation_(std::make_shared<std::uint64_t>(0)),
      memory_(std::make_shared<SharedLineMemory>())
{
}

void EditorHighlighter::shift_spans(const TextEdit& edit)
{
    const auto delta = static_cast<long double>(edit.new_end) - static_cast<long double>(edit.old_end);
    const auto move = [delta](std::size_t offset) {
        const long double moved = static_cast<long double>(offset) + delta;
        if (moved <= 0)
            return std::size_t{0};
        if (moved >= static_cast<long double>(std::numeric_limits<std::size_t>::max()))
            return std::numeric_limits<std::size_t>::max();
        return static_cast<std::size_t>(moved);
    };
    // Spans are sorted and disjoint: those before the edit stay, those
    // touching it go, those after it move. Done in place, since a long text
    // holds a great many spans and this runs on every keystroke.
    auto& spans = *spans_;
    const auto first_touched = std::partition_point(spans.begin(), spans.end(),
                                                     [&](const EditorSpan& span) { return span.end <= edit.start; });
    const auto first_after = std::partition_point(first_touched, spans.end(),
                                                  [&](const EditorSpan& span) { return span.start < edit.old_end; });
    const auto kept_after = spans.erase(first_touched, first_after);
    if (delta == 0)
        return;
    for (auto it = kept_after; it != spans.end(); ++it) {
        it->start = move(it->start);
        it->end = move(it->end);
    }
}

void EditorHighlighter::shift_highlight_spans(const std::optional<TextEdit>& edit, SharedText text,
                                              bool want_folds, HighlightTaskRunner& runner,
                                              ApplyFolds apply_folds)
{
    if (edit)
        shift_spans(*edit);
    std::string language = language_;
    if (!text)
        text = std::make_shared<const std::string>();

    if (text->size() > inline_limit) {
        const std::uint64_t generation = ++*generation_;
        auto job = [text, want_folds, language, grammar = grammar_, memory = memory_] {
            HighlightResult result;
            if (want_folds)
                result.folds = compute_fold_ranges(language, *text);
            const std::lock_guard lock(memory->mutex);
            result.spans = highlight_editor_text(*grammar, *text, &memory->lines);
            return result;
        };
        auto apply = [spans = spans_, folds = folds_, current = generation_, generation,
                      apply_folds = std::move(apply_folds)](HighlightResult result) {
            if (*current != generation)
                return;
            *spans = std::move(result.spans);
            *folds = std::move(result.folds);
            if (apply_folds)
                apply_folds(*folds);
        };
        // Replacing the slot drops, and so cancels, the task it held.
        task_ = runner.start(background_delay, std::move(job), std::move(apply));
        return;
    }

    task_.reset();
    ++*generation_;
    // The UI thread never waits for a job that still holds the memory.
    const std::unique_lock lock(memory_->mutex, std::try_to_lock);
    *spans_ = highlight_editor_text(*grammar_, *text, lock.owns_lock() ? &memory_->lines : nullptr);
    *folds_ = want_folds ? compute_fold_ranges(language, *text) : std::vector<FoldRange>{};
}

void EditorHighlighter::apply_edits(const std::vector<std::pair<TextEdit, SharedText>>& changes, bool want_folds,
                                    HighlightTaskRunner& runner, const ApplyFolds& apply_folds)
{
    for (const auto& [edit, text] : changes)
        shift_highlight_spans(edit, text, want_folds, runner, apply_folds);
}

std::vector<std::pair<ByteRange, HighlightStyle>> EditorHighlighter::highlight_runs(ByteRange range,
                                                                                    const ThemeLookup& theme) const
{
    std::vector<std::pair<ByteRange, HighlightStyle>> out;
    const auto& spans = *spans_;
    auto it = std::upper_bound(spans.begin(), spans.end(), range.start,
                               [](std::size_t offset, const EditorSpan& span) { return offset < span.end; });
    std::size_t cursor = range.start;
    for (; it != spans.end() && it->start < range.end; ++it) {
        const std::size_t start = std::max(it->start, range.start);
        const std::size_t end = std::min(it->end, range.end);
        if (start >= end || end <= cursor)
            continue;
        if (cursor < start)
            out.push_back({{cursor, start}, HighlightStyle{}});
        const auto style = theme ? theme(it->style) : std::nullopt;
        out.push_back({{start, end}, style.value_or(HighlightStyle{})});
        cursor = end;
    }
    if (cursor < range.end)
        out.push_back({{cursor, range.end}, HighlightStyle{}});
    return out;
}

std::optional<EditorHighlighter> highlighter_for_language(std::string_view name)
{
    const auto& grammars = textmate::embedded_grammar_set(textmate::GrammarSetKind::editor);
    const std::string canonical = canonical_language_name(name);
    const auto grammar_token = grammar_token_for_language(canonical);
    if (!grammar_token)
        return std::nullopt;
    for (const std::string_view token : {name, std::string_view(canonical), std::string_view(*grammar_token)}) {
        const textmate::Grammar* grammar = grammars.find_syntax(token);
        if (!grammar)
            continue;
        if (grammar == &grammars.plain_text())
            return std::nullopt;
        return EditorHighlighter(std::string(name), *grammar);
    }
    return std::nullopt;
}

} // namespace scrivlet
