#pragma once

#include "src/text/highlight/editor_runs.h"
#include "src/text/highlight/fold_ranges.h"
#include "src/text/highlight/highlight_task.h"
#include "src/markup/highlight/highlight_style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet {

namespace textmate {
class Grammar;
}

struct SharedLineMemory;

// A change as the editor input reports it, in byte offsets.
struct TextEdit {
    std::size_t start = 0;
    std::size_t old_end = 0;
    std::size_t new_end = 0;
};

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The input's whole text as a snapshot a background job may keep reading.
using SharedText = std::shared_ptr<const std::string>;
// Hands fold ranges to the editor input's fold state; it holds the input
// weakly and does nothing once the input is gone.
using ApplyFolds = std::function<void(std::vector<FoldRange>)>;
// The editor theme's style for a style name, if it has one.
using ThemeLookup = std::function<std::optional<HighlightStyle>(std::string_view style_name)>;

// Colours and fold ranges of one editor input. Texts up to 64 KiB are
// re-highlighted at once on every report; larger ones after a 150 ms pause
// in a background job, while the runs of untouched text move with the edits.
// Every operation runs on the UI thread.
class EditorHighlighter {
public:
    static constexpr std::size_t inline_limit = 65536;
    static constexpr std::chrono::milliseconds background_delay{150};

    EditorHighlighter(std::string language, const textmate::Grammar& grammar);

    std::string language() const { return language_; }

    // Reports a change (or none) with the whole current text.
    void shift_highlight_spans(const std::optional<TextEdit>& edit, SharedText text, bool want_folds,
                               HighlightTaskRunner& runner, ApplyFolds apply_folds);
    // Reports a series of changes, in order.
    void apply_edits(const std::vector<std::pair<TextEdit, SharedText>>& changes, bool want_folds,
                     HighlightTaskRunner& runner, const ApplyFolds& apply_folds);

    // Styled runs covering exactly the range, gaps in the default style.
    std::vector<std::pair<ByteRange, HighlightStyle>> highlight_runs(ByteRange range,
                                                                     const ThemeLookup& theme) const;
    std::vector<FoldRange> fold_ranges_snapshot() const { return *folds_; }

    const std::vector<EditorSpan>& spans() const { return *spans_; }
    bool has_pending_task() const { return task_ != nullptr; }

private:
    void shift_spans(const TextEdit& edit);

    std::unique_ptr<HighlightTask> task_;
    std::string language_;
    const textmate::Grammar* grammar_;
    std::shared_ptr<std::vector<EditorSpan>> spans_;
    std::shared_ptr<std::vector<FoldRange>> folds_;
    // Bumped for every background job; only the newest may apply.
    std::shared_ptr<std::uint64_t> generation_;
    // Lines tokenized in earlier runs, so a re-highlight after an edit
    // tokenizes little more than the edited lines.
    std::shared_ptr<SharedLineMemory> memory_;
};

// The highlighter the editor input asks for by language name ("rust", "js",
// "markdown_inline" …); none for "text", "plain", "plaintext" and names no
// grammar colours.
std::optional<EditorHighlighter> highlighter_for_language(std::string_view name);

} // namespace scrivlet
