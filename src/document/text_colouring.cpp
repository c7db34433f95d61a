#include "src/document/text_colouring.h"

#include "src/kit/code_editor.h"
#include "src/kit/first_paint.h"

#include <chrono>
#include <utility>
#include <vector>

namespace scrivlet {
namespace {

// One step of colouring between two events.
constexpr std::chrono::milliseconds step_time{4};

EditorHighlighter::Deadline step_deadline()
{
    return std::chrono::steady_clock::now() + step_time;
}

// An edit that brings more text than this (a formatted or sorted text, a
// long paste) is coloured apart from the window like a new text: in steps
// on the UI thread, each step's restyle would cost a repaint, hundreds of
// them for a text of megabytes.
constexpr std::size_t colour_apart_bytes = 16 * EditorHighlighter::step_bytes;

// The editor's text as the highlighter reads it: in place in the editor's
// buffer where it can be (see CodeEditor::read).
class EditorHighlightText final : public HighlightText {
public:
    explicit EditorHighlightText(const kit::CodeEditor& editor) : editor_(editor), size_(editor.length()) {}

    std::size_t size() const override { return size_; }
    std::size_t line_count() const override { return editor_.text_line_count(); }
    std::size_t line_start(std::size_t line) const override { return editor_.text_line_start(line); }
    std::size_t line_of(std::size_t offset) const override { return editor_.text_line_of(offset); }
    std::string_view bytes(std::size_t start, std::size_t end, std::string& scratch) const override
    {
        return editor_.read(start, end, scratch);
    }

private:
    const kit::CodeEditor& editor_;
    std::size_t size_;
};

} // namespace

// A highlighter made off the UI thread, with its first step over `text`
// taken when there is one.
struct TextColouring::Prepared {
    std::optional<EditorHighlighter> highlighter;
    std::optional<HighlightChange> first_step;
    TextSnapshot text;
};

TextColouring::TextColouring(QObject* owner, kit::CodeEditor& editor, Text text)
    : owner_(owner),
      editor_(&editor),
      text_(std::move(text))
{
}

void TextColouring::start(const std::string& language, TextSnapshot opened)
{
    if (!kit::work_held_for_paint()) {
        begin({highlighter_for_language(language), std::nullopt, {}});
        return;
    }
    // It joins the held work only once it is ready: on a busy machine the
    // thread may still be at it when the window has painted, and waiting
    // for it there would hold the window.
    held_ = true;
    prepared_slot_.replace(kit::run_in_background(
        owner_,
        [language, opened = std::move(opened)](const std::stop_token&) {
            Prepared prepared{highlighter_for_language(language), std::nullopt, opened};
            if (prepared.highlighter)
                prepared.first_step =
                    prepared.highlighter->shift_highlight_spans(std::nullopt, SnapshotHighlightText(opened), true);
            return prepared;
        },
        [this](Prepared prepared) {
            kit::after_first_paint(owner_, [this, held = std::make_shared<Prepared>(std::move(prepared))] {
                // Colours go onto the editor's own text, which a thread may
                // still be filling: waiting for it here would hold the window.
                if (editor_)
                    editor_->after_opening_text([this, held] { begin(std::move(*held)); });
            });
        }));
}

void TextColouring::begin(Prepared prepared)
{
    highlighter_ = std::move(prepared.highlighter);
    held_ = false;
    if (!highlighter_)
        return;
    highlighter_->tokenize_long_lines_apart();
    editor_->set_style_source([this](kit::ByteRange range) {
        std::vector<kit::StyledRun> runs;
        for (const EditorSpan& span : highlighter_->spans_in({range.start, range.end}))
            runs.push_back({span.start, span.end, span.style});
        return runs;
    });
    // Edited meanwhile: the prepared lines are not the text's.
    if (prepared.first_step && prepared.text.same_version(text_.kept()))
        colour_new_text(*prepared.first_step);
    else
        edited(std::nullopt);
}

void TextColouring::offer_line_records(EditorHighlighter::LineRecords records)
{
    if (highlighter_)
        highlighter_->offer_line_records(std::move(records));
}

void TextColouring::edited(const std::optional<TextEdit>& edit)
{
    if (!highlighter_ || held_)
        return;
    const HighlightChange change = highlighter_->shift_highlight_spans(
        edit, EditorHighlightText(*editor_), true, EditorHighlighter::step_bytes, step_deadline());
    if (edit && edit->new_end - edit->start < colour_apart_bytes)
        apply(change);
    else
        colour_new_text(change);
}

// A new text's first step is taken; the rest is coloured on the pool.

void TextColouring::colour_new_text(HighlightChange first_step)
{
    whole_pass_slot_.clear();
    editor_->await_colours(false);
    if (first_step.pending || first_step.long_line) {
        first_step.pending = hand_off();
        first_step.long_line = false;
    }
    apply(first_step);
}

// A new text is coloured on the pool after its first step; meanwhile keys
// wait for no colouring work but their own lines.

bool TextColouring::hand_off()
{
    whole_pass_slot_.replace(kit::run_in_background(
        owner_, highlighter_->hand_off_to_whole_pass(text_.now()),
        [this](WholeTextPass pass) { adopt_whole_pass(std::make_shared<WholeTextPass>(std::move(pass))); },
        kit::AtExit::Leave));
    // The editor's background wrap waits for the pass's colours.
    editor_->await_colours(true);
    return highlighter_->pending();
}

// Reading the editor would put all the rest of a text going in by slices
// in at once: the pass waits, a turn at a time, for its last slice.

void TextColouring::adopt_whole_pass(std::shared_ptr<WholeTextPass> pass)
{
    if (editor_->taking_value()) {
        whole_pass_slot_.replace(kit::run_after(owner_, 0, [this, pass] { adopt_whole_pass(pass); }));
        return;
    }
    whole_pass_slot_.clear();
    editor_->await_colours(false);
    apply(highlighter_->adopt_whole_pass(
        std::move(*pass), EditorHighlightText(*editor_), EditorHighlighter::step_bytes, step_deadline()));
    // The pass's working memory is freed now; its pages go back to the
    // system rather than stay with the pool thread's allocator.
    pass.reset();
    kit::give_back_free_memory(owner_);
}

void TextColouring::apply(const HighlightChange& change)
{
    if (change.restyle)
        editor_->restyle({change.restyle->start, change.restyle->end});
    if (change.folds_changed) {
        std::vector<kit::FoldRange> folds;
        for (const auto& fold : highlighter_->fold_ranges_snapshot())
            folds.push_back({static_cast<int>(fold.start_line), static_cast<int>(fold.end_line)});
        editor_->set_fold_ranges(folds);
    }
    if (change.long_line)
        colour_long_line();
    if (!change.pending) {
        step_slot_.clear();
        return;
    }
    step_slot_.replace(kit::run_after(owner_, 0, [this] { continue_steps(); }));
}

// As a pass does, further steps wait for a text going in by slices.

void TextColouring::continue_steps()
{
    if (editor_->taking_value()) {
        step_slot_.replace(kit::run_after(owner_, 0, [this] { continue_steps(); }));
        return;
    }
    apply(highlighter_->continue_highlight(
        EditorHighlightText(*editor_), EditorHighlighter::step_bytes, step_deadline()));
}

// A line that takes longer to tokenize than a step may is tokenized on the
// pool; the runs shown meanwhile are the old ones, moved with the edit.
void TextColouring::colour_long_line()
{
    long_line_slot_.replace(kit::run_in_background(
        owner_, highlighter_->hand_off_long_line(),
        [this](LongLinePass pass) { adopt_long_line(std::make_shared<LongLinePass>(std::move(pass))); },
        kit::AtExit::Leave));
}

void TextColouring::adopt_long_line(const std::shared_ptr<LongLinePass>& pass)
{
    if (editor_->taking_value()) {
        long_line_slot_.replace(kit::run_after(owner_, 0, [this, pass] { adopt_long_line(pass); }));
        return;
    }
    long_line_slot_.clear();
    apply(highlighter_->adopt_long_line(
        std::move(*pass), EditorHighlightText(*editor_), EditorHighlighter::step_bytes, step_deadline()));
}

bool TextColouring::pending() const
{
    return held_ || (highlighter_ && (highlighter_->pending() || whole_pass_slot_.is_active()));
}

} // namespace scrivlet
