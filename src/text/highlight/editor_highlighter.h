#pragma once

#include "src/markup/highlight/highlight_style.h"
#include "src/text/highlight/editor_runs.h"
#include "src/text/highlight/element_folds.h"
#include "src/text/highlight/fold_ranges.h"
#include "src/text/highlight/highlight_text.h"
#include "src/text/highlight/span_store.h"
#include "src/util/text_snapshot.h"

#include "libs/textmate/tokenizer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet {

namespace textmate {
class Grammar;
}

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

// The editor theme's style for a style name, if it has one.
using ThemeLookup = std::function<std::optional<HighlightStyle>(std::string_view style_name)>;

// What one step of highlighting changed.
struct HighlightChange {
    // Bytes whose runs were recomputed; the editor restyles them.
    std::optional<ByteRange> restyle;
    bool folds_changed = false;
    // Lines are still waiting to be tokenized: call continue_highlight.
    bool pending = false;
    // The next line to tokenize is long and goes elsewhere: run the job of
    // hand_off_long_line, then adopt_long_line.
    bool long_line = false;
};

// The line states, braces and runs of a whole text, made apart from the
// editor and handed to it when done.
struct WholeTextPass {
    std::unique_ptr<textmate::LineTokenizer> tokenizer;
    // Per line, as EditorHighlighter keeps them; the states are the
    // tokenizer's.
    std::vector<textmate::LineState> states;
    std::vector<BraceSummary> braces;
    // A markup text's elements, when folds are wanted.
    std::optional<ElementFolds> elements;
    SpanStore spans;
    std::uint64_t generation = 0;
};

// Makes a WholeTextPass on any thread; stopped, it returns an empty one.
using WholeTextJob = std::function<WholeTextPass(const std::stop_token&)>;

// One long line tokenized apart from the editor, with the tokenizer that
// did it: line states are bound to their tokenizer, so the editor's own one
// goes out with the job and comes back with it.
struct LongLinePass {
    std::unique_ptr<textmate::LineTokenizer> tokenizer;
    std::size_t line = 0;
    std::vector<EditorSpan> runs;
    // At the line's end.
    textmate::LineState state;
    std::uint64_t job = 0;
};

// Makes a LongLinePass on any thread.
using LongLineJob = std::function<LongLinePass(const std::stop_token&)>;

// Colours and fold ranges of one editor input, kept up to date line by
// line: a report re-tokenizes from the edited line until the parse state
// at a line's end is the one the previous pass left there, so an edit costs
// about its own lines. Work is done in steps of a bounded number of bytes;
// what one step leaves goes on in the next. Every operation runs on the UI
// thread and reads the text through HighlightText, never as a copy.
class EditorHighlighter {
public:
    // Text tokenized per step at most; a step also ends at its deadline,
    // which decides only when lines are coloured, never how.
    static constexpr std::size_t step_bytes = 24 * 1024;
    // A line whose coloured part is longer than this takes some milliseconds
    // to tokenize (a line of 16 KiB of markup prose, tens of them), more
    // than a step's deadline, which a single line cannot be cut at.
    static constexpr std::size_t long_line_bytes = 4 * 1024;
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    EditorHighlighter(std::string language, const textmate::Grammar& grammar);
    EditorHighlighter(EditorHighlighter&&) noexcept;
    EditorHighlighter& operator=(EditorHighlighter&&) noexcept;
    ~EditorHighlighter();

    std::string language() const { return language_; }

    // From now on a step stops at a long line and leaves it to a job
    // (HighlightChange::long_line); until it lands, reports only move runs.
    void tokenize_long_lines_apart() { long_lines_apart_ = true; }

    // Reports a change (none: the text is new) and tokenizes a first step
    // of at most `work` bytes from the edited lines.
    HighlightChange shift_highlight_spans(const std::optional<TextEdit>& edit, const HighlightText& text,
        bool want_folds, std::size_t work = step_bytes, Deadline deadline = {});
    // Blank per-line records for a text of `line_count` lines, made on any
    // thread: a change that replaces every line of the text with that many
    // takes them rather than making its own, tens of megabytes for a text
    // of hundreds of thousands of lines.
    struct LineRecords {
        std::vector<textmate::LineState> states;
        std::vector<BraceSummary> braces;
    };
    static LineRecords blank_line_records(std::size_t line_count);
    // For the next change reported; dropped after it.
    void offer_line_records(LineRecords records) { offered_records_ = std::move(records); }
    // Reports a series of changes, each with the text right after it.
    HighlightChange apply_edits(const std::vector<std::pair<TextEdit, const HighlightText*>>& changes, bool want_folds);
    // The next step of the work the last report left.
    HighlightChange continue_highlight(
        const HighlightText& text, std::size_t work = step_bytes, Deadline deadline = {});
    bool pending() const { return !dirty_.empty() || (folds_stale_ && !awaited_pass_); }

    // Leaves the lines the last step did not reach to a pass over `text`
    // (the text as last reported) that the returned job makes elsewhere, so
    // a long text is first coloured off the UI thread. Until the pass is
    // adopted, an edit colours its own lines alone, from the states at hand.
    WholeTextJob hand_off_to_whole_pass(TextSnapshot text);
    // Takes the pass's lines, then replays on them the edits reported since
    // the hand-off and tokenizes a first step of the lines they touched, so
    // the result is that of colouring the whole text on the UI thread. A
    // pass for an older text is ignored.
    HighlightChange adopt_whole_pass(
        WholeTextPass pass, const HighlightText& text, std::size_t work = step_bytes, Deadline deadline = {});

    // Tokenizes the long line the last step stopped at, from the state
    // before it, on any thread; call right after a change with long_line.
    // The job must be run and its pass adopted: the highlighter tokenizes
    // nothing until it has its tokenizer back.
    LongLineJob hand_off_long_line();
    // Takes the tokenizer back; the runs too when no report came since the
    // hand-off. Then goes on as continue_highlight does.
    HighlightChange adopt_long_line(
        LongLinePass pass, const HighlightText& text, std::size_t work = step_bytes, Deadline deadline = {});

    // Styled runs covering exactly the range, gaps in the default style.
    std::vector<std::pair<ByteRange, HighlightStyle>> highlight_runs(ByteRange range, const ThemeLookup& theme) const;
    // The runs that touch the range, unclipped.
    std::vector<EditorSpan> spans_in(ByteRange range) const;
    std::vector<FoldRange> fold_ranges_snapshot() const { return folds_; }

    std::vector<EditorSpan> spans() const { return spans_.all(); }

private:
    // Lines [first, ...) must be tokenized again, at least up to `reach`;
    // past it, only until a line ends in its old state.
    struct Dirty {
        std::size_t first = 0;
        std::size_t reach = 0;
    };

    // An edit in lines: [first, old_last] of the old text became
    // [first, new_last] of the new one, which has `count` lines.
    struct LineEdit {
        std::size_t first = 0;
        std::size_t new_last = 0;
        std::size_t count = 0;
        // Where line `first` starts and line `new_last` ends: the lines
        // between are tokenized again, so runs that cross these keep what
        // lies outside.
        std::size_t first_start = 0;
        std::size_t last_end = 0;
    };
    // An edit as the replay after a whole-text pass needs it; touching edits
    // are kept as one.
    struct LoggedEdit {
        TextEdit bytes;
        LineEdit lines;
    };

    void shift_spans(const TextEdit& edit, const LineEdit& lines);
    void shift_lines(const LineEdit& edit);
    void log_edit(const TextEdit& edit, const LineEdit& lines);
    void mark_dirty(Dirty dirty);
    void restart(std::size_t line_count);
    HighlightChange step(const HighlightText& text, std::size_t work, Deadline deadline);
    // Keeps the state and braces of a line just tokenized; true when the
    // lines after it are as they were.
    bool keep_line(std::size_t line, std::string_view content, const textmate::LineState& state, Dirty dirty,
        bool& braces_changed);
    void update_folds(HighlightChange& change);

    std::string language_;
    const textmate::Grammar* grammar_;
    std::unique_ptr<textmate::LineTokenizer> tokenizer_;
    SpanStore spans_;
    std::vector<FoldRange> folds_;
    // Per line: the parse state at its end and its braces.
    std::vector<textmate::LineState> states_;
    std::vector<BraceSummary> braces_;
    std::optional<LineRecords> offered_records_;
    // In a markup language, when folds are wanted.
    std::optional<ElementFolds> elements_;
    // Sorted, disjoint.
    std::vector<Dirty> dirty_;
    bool want_folds_ = false;
    // Braces or elements changed since folds_ was made.
    bool folds_stale_ = false;
    // The generation of the whole-text pass handed off and not yet adopted,
    // and the edits made since the hand-off.
    std::optional<std::uint64_t> awaited_pass_;
    std::uint64_t passes_ = 0;
    std::vector<LoggedEdit> edits_since_hand_off_;
    bool long_lines_apart_ = false;
    // The long line the last step stopped at: its coloured part, copied, is
    // all the job reads.
    struct LongLine {
        std::size_t line = 0;
        std::size_t start = 0;
        std::string content;
    };
    std::optional<LongLine> long_line_;
    // The long-line job out with the tokenizer, and whether its line is
    // still the one to tokenize: no report came since it left.
    std::optional<std::uint64_t> awaited_line_;
    std::uint64_t line_jobs_ = 0;
    bool awaited_line_current_ = false;
};

// The highlighter the editor input asks for by language name ("rust", "js",
// "markdown_inline" …); none for "text", "plain", "plaintext" and names no
// grammar colours.
std::optional<EditorHighlighter> highlighter_for_language(std::string_view name);

} // namespace scrivlet
