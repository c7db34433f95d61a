/*
 * Keeps the colours and fold ranges of a text up to date while it is edited, tokenizing as few
 * lines as it can. The tokenizer's state at the end of each line is recorded; an edit marks its
 * lines dirty, and step works down from there until a line ends in the state recorded before. A
 * whole-text pass or a single long line can be handed off as a job, whose result comes back
 * through the matching adopt method and is dropped if its number is no longer the awaited one.
 * Edits must be reported in order, each with the text it led to.
 */
#include "src/text/highlight/editor_highlighter.h"

#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/tokenizer.h"
#include "src/util/language.h"

#include <algorithm>

namespace scrivlet {
namespace {

// The part of a line the tokenizer colours, read without the rest: braces
// and elements are read from it too, as if the line ended there.
std::string_view coloured_part(const HighlightText& text, std::size_t line, std::string& scratch)
{
    // One byte more than the coloured length is asked for, which shows whether the line goes on
    // past it.
    return textmate::tokenized_part(text.line_head(line, textmate::tokenized_line_bytes + 1, scratch));
}

// The result also takes in any gap: {5, 8} and {20, 25} give {5, 25}.
ByteRange covering(const std::optional<ByteRange>& range, ByteRange more)
{
    return range ? ByteRange{std::min(range->start, more.start), std::max(range->end, more.end)} : more;
}

// What two steps in a row changed.
void add_change(HighlightChange& all, const HighlightChange& next)
{
    // Ranges and fold changes add up over the steps, whereas pending and long_line describe the
    // present and so come from the last step alone.
    if (next.restyle)
        all.restyle = covering(all.restyle, *next.restyle);
    all.folds_changed = all.folds_changed || next.folds_changed;
    all.pending = next.pending;
    all.long_line = next.long_line;
}

} // namespace

// The grammar is kept by pointer and must outlive the highlighter, as well as any whole-text job
// it hands off.
EditorHighlighter::EditorHighlighter(std::string language, const textmate::Grammar& grammar)
    : language_(std::move(language)),
      grammar_(&grammar),
      tokenizer_(std::make_unique<textmate::LineTokenizer>(grammar))
{
}

EditorHighlighter::EditorHighlighter(EditorHighlighter&&) noexcept = default;
EditorHighlighter& EditorHighlighter::operator=(EditorHighlighter&&) noexcept = default;
EditorHighlighter::~EditorHighlighter() = default;

// The edited lines are tokenized again, so a run that reaches into them
// from the lines around keeps its part there.
void EditorHighlighter::shift_spans(const TextEdit& edit, const LineEdit& lines)
{
    // The last argument is the end of the edited lines in the old text. If bytes 10 to 12 became
    // 10 to 15 and the line now ends at 30, it ended at 30 - 15 + 12 = 27.
    spans_.edit(
        edit.start, edit.old_end, edit.new_end, lines.first_start, lines.last_end - edit.new_end + edit.old_end);
}

void EditorHighlighter::mark_dirty(Dirty dirty)
{
    std::vector<Dirty> merged;
    merged.reserve(dirty_.size() + 1);
    bool placed = false;
    for (const Dirty& entry : dirty_) {
        if (entry.reach + 1 < dirty.first) {
            merged.push_back(entry);
        } else if (dirty.reach + 1 < entry.first) {
            if (!placed)
                merged.push_back(dirty);
            placed = true;
            merged.push_back(entry);
        } else {
            dirty.first = std::min(dirty.first, entry.first);
            dirty.reach = std::max(dirty.reach, entry.reach);
        }
    }
    if (!placed)
        merged.push_back(dirty);
    // step takes the front entry as the topmost work and looks only at the one behind it for
    // overlap, so the list must stay in line order.
    std::sort(merged.begin(), merged.end(), [](const Dirty& a, const Dirty& b) { return a.first < b.first; });
    dirty_ = std::move(merged);
}

// Lines [first, old_last] of the old text became [first, new_last]: their
// records make room for the new lines, and pending work moves with them.
void EditorHighlighter::shift_lines(const LineEdit& edit)
{
    const std::size_t count = edit.count;
    const std::size_t first = edit.first;
    const std::size_t new_last = edit.new_last;
    const auto delta = static_cast<long long>(count) - static_cast<long long>(states_.size());
    const long long old_last = static_cast<long long>(new_last) - delta;
    if (states_.empty() || old_last < static_cast<long long>(first)
        || old_last >= static_cast<long long>(states_.size())) {
        // Not the text the records describe: start over.
        restart(count);
        return;
    }
    std::optional<LineRecords>& offered = offered_records_;
    // With the line count unchanged the records stay where they are, and the old end states remain
    // for keep_line to compare with.
    if (delta != 0) {
        // The last edited line keeps the old end state of the edited
        // stretch: when it ends in that state again, nothing after it changes.
        const textmate::LineState end_state = states_[static_cast<std::size_t>(old_last)];
        const auto erase_from = static_cast<std::ptrdiff_t>(first);
        const auto erase_to = static_cast<std::ptrdiff_t>(old_last) + 1;
        const std::size_t inserted = new_last - first + 1;
        // When an edit replaces every line, blank records prepared in advance are moved in, which
        // saves filling new ones here. They are used only if their size fits the new line count.
        const bool every_line = first == 0 && static_cast<std::size_t>(old_last) + 1 == states_.size()
            && new_last + 1 == count && offered && offered->states.size() == count
            && (!want_folds_ || offered->braces.size() == count);
        if (every_line) {
            states_ = std::move(offered->states);
            if (want_folds_)
                braces_ = std::move(offered->braces);
        } else {
            states_.erase(states_.begin() + erase_from, states_.begin() + erase_to);
            states_.insert(states_.begin() + erase_from, inserted, textmate::LineState{});
            if (want_folds_) {
                braces_.erase(braces_.begin() + erase_from, braces_.begin() + erase_to);
                braces_.insert(braces_.begin() + erase_from, inserted, BraceSummary{});
            }
        }
        states_[new_last] = end_state;
        // Every fold below the edit moved.
        if (want_folds_)
            folds_stale_ = true;
        if (elements_)
            elements_->shift_lines(first, static_cast<std::size_t>(old_last), new_last, count);
    }
    // Moves pending work to the new line numbers. Lines after the edit shift by delta; a start
    // inside the edited lines goes to the first of them and an end to the last, so an entry can
    // grow but loses no line. With the same example {10, 20} becomes {10, 22}.
    const auto move_line = [&](std::size_t line, bool is_first) {
        if (line < first)
            return line;
        if (static_cast<long long>(line) > old_last)
            return static_cast<std::size_t>(static_cast<long long>(line) + delta);
        return is_first ? first : new_last;
    };
    for (Dirty& entry : dirty_)
        entry = {move_line(entry.first, true), move_line(entry.reach, false)};
    mark_dirty({first, new_last});
}

// Records of the shape shift_lines can take over whole through offered_records_.
EditorHighlighter::LineRecords EditorHighlighter::blank_line_records(std::size_t line_count)
{
    return {std::vector<textmate::LineState>(line_count), std::vector<BraceSummary>(line_count)};
}

// Nothing is known of the text: every line waits to be tokenized.
void EditorHighlighter::restart(std::size_t line_count)
{
    states_.assign(line_count, {});
    braces_.assign(want_folds_ ? line_count : 0, {});
    elements_.reset();
    // Only markup languages also fold by element; elsewhere elements_ stays empty and folds come
    // from braces alone.
    if (want_folds_ && is_markup_language(language_)) {
        elements_.emplace();
        elements_->reset(line_count);
    }
    folds_stale_ = want_folds_;
    spans_ = SpanStore();
    // line_count must be at least 1, as the last line's index is computed from it.
    dirty_ = {{0, line_count - 1}};
}

// Takes in one edit, or a wholly new text when there is none, and then tokenizes for as long as
// work and deadline allow. What remains is reported as pending and picked up by
// continue_highlight.
HighlightChange EditorHighlighter::shift_highlight_spans(const std::optional<TextEdit>& edit, const HighlightText& text,
    bool want_folds, std::size_t work, Deadline deadline)
{
    const std::size_t count = text.line_count();
    // A long line still out was read from the text before this call. Its job must still bring the
    // tokenizer back, but adopt_long_line will not use its runs.
    awaited_line_current_ = false;
    // Without an edit nothing links the records to the new text, and a change of want_folds leaves
    // the brace records missing or unwanted. Both start over, and a whole-text pass still out is
    // disowned.
    if (!edit || want_folds != want_folds_) {
        want_folds_ = want_folds;
        restart(count);
        awaited_pass_.reset();
        edits_since_hand_off_.clear();
    } else {
        const std::size_t first = text.line_of(edit->start);
        const std::size_t last = text.line_of(std::min(edit->new_end, text.size()));
        // Line numbers and offsets here are those of the new text; shift_lines and shift_spans
        // work back to the old ones.
        const LineEdit lines{first, last, count, text.line_start(first), text.line_end(last)};
        // Logged before shift_lines runs, because log_edit takes the old line count from the size
        // of states_.
        if (awaited_pass_)
            log_edit(*edit, lines);
        shift_spans(*edit, lines);
        // An edit inside one line and past the part of it that is coloured
        // (and the byte that tells the line goes on) changes no token, no
        // state and no fold: a key deep in a line of megabytes tokenizes
        // nothing again.
        const bool past_coloured_part = first == last && count == states_.size()
            && edit->start > lines.first_start + textmate::tokenized_line_bytes;
        if (!past_coloured_part)
            shift_lines(lines);
    }
    // The offer was made for this one change and is dropped whether or not it was used.
    offered_records_.reset();
    if (!want_folds_)
        folds_.clear();
    return step(text, work, deadline);
}

// Each text must be the one right after its edit, not the final one, since lines and offsets are
// looked up in it.
HighlightChange EditorHighlighter::apply_edits(
    const std::vector<std::pair<TextEdit, const HighlightText*>>& changes, bool want_folds)
{
    HighlightChange all;
    for (const auto& [edit, text] : changes)
        add_change(all, shift_highlight_spans(edit, *text, want_folds));
    return all;
}

// Remembers an edit made while a whole-text pass is out, for adopt_whole_pass to replay. An edit
// that touches the previous one is folded into it, as long as their ranges meet in the text
// between the two.
void EditorHighlighter::log_edit(const TextEdit& edit, const LineEdit& lines)
{
    if (!edits_since_hand_off_.empty()) {
        LoggedEdit& last = edits_since_hand_off_.back();
        // This refers into the entry itself, so all that is needed from it has to be worked out
        // before last.bytes is assigned.
        const TextEdit& before = last.bytes;
        // Typing goes on where it was: one stretch, so the replay moves the
        // runs after it once.
        if (edit.start <= before.new_end && edit.old_end >= before.start) {
            // Both edits are widened to one range of the text between them, whose ends are then
            // carried back to the oldest text and on to the newest. An insertion {5, 5, 8}
            // followed by {8, 8, 9} spans 5 to 8 and gives {5, 5, 9}.
            const std::size_t from = std::min(before.start, edit.start);
            const std::size_t to = std::max(before.new_end, edit.old_end);
            const auto line_delta = static_cast<long long>(lines.count) - static_cast<long long>(states_.size());
            const long long old_last = static_cast<long long>(lines.new_last) - line_delta;
            const auto to_line = std::max(static_cast<long long>(last.lines.new_last), old_last);
            last.bytes = {from, to - before.new_end + before.old_end, to - edit.old_end + edit.new_end};
            const bool earlier = lines.first < last.lines.first;
            // The earlier entry's line end is moved into the new text if it lies at or after this
            // edit; otherwise it becomes 0 and the maximum below picks this edit's own end.
            const std::size_t last_end =
                last.lines.last_end >= edit.old_end ? last.lines.last_end - edit.old_end + edit.new_end : 0;
            last.lines = {earlier ? lines.first : last.lines.first, static_cast<std::size_t>(to_line + line_delta),
                lines.count, earlier ? lines.first_start : last.lines.first_start, std::max(lines.last_end, last_end)};
            return;
        }
    }
    edits_since_hand_off_.push_back({edit, lines});
}

// Makes a job that tokenizes the whole text from a snapshot. It captures no pointer to the
// highlighter, so editing can go on while it runs; lines edited meanwhile are coloured
// provisionally by the tokenizer kept here.
WholeTextJob EditorHighlighter::hand_off_to_whole_pass(TextSnapshot text)
{
    // The pass covers all lines, so work queued so far is dropped. Only edits made from now on are
    // marked and logged.
    dirty_.clear();
    edits_since_hand_off_.clear();
    awaited_line_current_ = false;
    // A fresh number for each hand-off makes the result of an earlier one unacceptable.
    awaited_pass_ = ++passes_;
    return [grammar = grammar_, text = std::move(text), want_folds = want_folds_, elements = elements_.has_value(),
               generation = *awaited_pass_](const std::stop_token& stop) {
        WholeTextPass pass;
        pass.tokenizer = std::make_unique<textmate::LineTokenizer>(*grammar);
        pass.generation = generation;
        const SnapshotHighlightText lines(text);
        const std::size_t count = lines.line_count();
        pass.states.reserve(count);
        if (want_folds)
            pass.braces.reserve(count);
        if (elements) {
            pass.elements.emplace();
            pass.elements->reset(count);
        }
        std::string scratch;
        ScopeStyleCache cache;
        // The runs go into the store a batch at a time: a text of short
        // lines has millions, which as one list took four times the store.
        constexpr std::size_t batch_runs = std::size_t{1} << 18;
        std::vector<EditorSpan> spans;
        std::size_t batch_start = 0;
        const auto store_batch = [&](std::size_t end) {
            // Batches follow each other without gaps: each one replaces the bytes from the end of
            // the last batch up to `end`, and the list is emptied for reuse.
            pass.spans.replace(batch_start, end, spans);
            spans.clear();
            batch_start = end;
        };
        for (std::size_t line = 0; line < count; ++line) {
            // A stopped job returns a pass without a tokenizer, which adopt_whole_pass turns away.
            if (line % 1024 == 0 && stop.stop_requested())
                return WholeTextPass{};
            const std::string_view content = coloured_part(lines, line, scratch);
            push_line_runs(*pass.tokenizer, cache, content, lines.line_start(line), spans);
            // Batches end at line starts only. The last line never triggers one, as the call after
            // the loop stores whatever is left up to the end of the text.
            if (spans.size() >= batch_runs && line + 1 < count)
                store_batch(lines.line_start(line + 1));
            pass.states.push_back(pass.tokenizer->state());
            if (want_folds)
                pass.braces.push_back(summarize_braces(content));
            if (pass.elements)
                pass.elements->scan_line(line, content);
        }
        if (pass.elements)
            pass.elements->tidy();
        store_batch(text.size());
        return pass;
    };
}

// Replaces the provisional records with those of a finished pass, brings them up to the present
// text by replaying the logged edits, and then tokenizes the edited lines again.
HighlightChange EditorHighlighter::adopt_whole_pass(
    WholeTextPass pass, const HighlightText& text, std::size_t work, Deadline deadline)
{
    // Also true when no pass is awaited, because an empty optional differs from every number.
    if (!pass.tokenizer || pass.generation != awaited_pass_) {
        HighlightChange unchanged;
        unchanged.pending = pending();
        return unchanged;
    }
    // Cleared before step runs, since keep_line and update_folds behave differently while a pass
    // is awaited.
    awaited_pass_.reset();
    // A long line out with the old tokenizer comes back to nothing: the
    // pass's states are this tokenizer's.
    awaited_line_.reset();
    // Tokenizer and states are exchanged together: recorded states mean something only to the
    // tokenizer that made them.
    tokenizer_ = std::move(pass.tokenizer);
    states_ = std::move(pass.states);
    braces_ = std::move(pass.braces);
    elements_ = std::move(pass.elements);
    folds_stale_ = want_folds_;
    spans_ = std::move(pass.spans);
    dirty_.clear();
    // The pass describes the text as it was handed off. The edits are replayed in the order they
    // were made, each moving spans and records and marking its lines dirty for the step below.
    for (const LoggedEdit& edit : edits_since_hand_off_) {
        shift_spans(edit.bytes, edit.lines);
        shift_lines(edit.lines);
    }
    edits_since_hand_off_.clear();
    HighlightChange change = step(text, work, deadline);
    // The runs shown meanwhile came from another tokenizer's guesses.
    change.restyle = ByteRange{0, text.size()};
    return change;
}

// Goes on with the lines still marked dirty. The text must be the one last reported; if its line
// count differs, step does no work.
HighlightChange EditorHighlighter::continue_highlight(const HighlightText& text, std::size_t work, Deadline deadline)
{
    return step(text, work, deadline);
}

// Sends one long line off to be tokenized, and the tokenizer with it. Until adopt_long_line or
// adopt_whole_pass supplies a tokenizer again, step does nothing, though edits are still taken in.
LongLineJob EditorHighlighter::hand_off_long_line()
{
    awaited_line_ = ++line_jobs_;
    // If no line is set aside, the job gets an empty one, and its result serves only to return the
    // tokenizer.
    awaited_line_current_ = long_line_.has_value();
    LongLine long_line = long_line_ ? std::move(*long_line_) : LongLine{};
    long_line_.reset();
    // A line is tokenized from the state in which the line above it ended; the first line starts
    // from the blank state.
    const textmate::LineState before = long_line.line == 0 ? textmate::LineState{} : states_[long_line.line - 1];
    // The shared pointer around the unique one keeps the lambda copyable. The job moves the
    // tokenizer out when it runs, so it can run only once.
    return [tokenizer = std::make_shared<std::unique_ptr<textmate::LineTokenizer>>(std::move(tokenizer_)),
               long_line = std::make_shared<const LongLine>(std::move(long_line)), before,
               job = *awaited_line_](const std::stop_token&) {
        LongLinePass pass;
        pass.tokenizer = std::move(*tokenizer);
        pass.line = long_line->line;
        pass.job = job;
        pass.tokenizer->set_state(before);
        ScopeStyleCache cache;
        push_line_runs(*pass.tokenizer, cache, long_line->content, long_line->start, pass.runs);
        pass.state = pass.tokenizer->state();
        return pass;
    };
}

HighlightChange EditorHighlighter::adopt_long_line(
    LongLinePass pass, const HighlightText& text, std::size_t work, Deadline deadline)
{
    if (!pass.tokenizer || pass.job != awaited_line_) {
        HighlightChange unchanged;
        // Nothing counts as pending while the tokenizer is away, as continuing would achieve
        // nothing.
        unchanged.pending = pending() && tokenizer_;
        return unchanged;
    }
    awaited_line_.reset();
    tokenizer_ = std::move(pass.tokenizer);
    HighlightChange change;
    const std::size_t line = pass.line;
    // The runs are used only if no change was reported since the hand-off and the line is still
    // the topmost work. Otherwise just the tokenizer is taken back and step reads the line again.
    if (awaited_line_current_ && !dirty_.empty() && dirty_.front().first == line
        && text.line_count() == states_.size()) {
        std::string scratch;
        bool braces_changed = false;
        const Dirty dirty = dirty_.front();
        const bool converged = keep_line(line, coloured_part(text, line, scratch), pass.state, dirty, braces_changed);
        const ByteRange bytes{text.line_start(line), text.line_end(line)};
        spans_.replace(bytes.start, bytes.end, pass.runs);
        change.restyle = bytes;
        // The same bookkeeping as at the end of a pass in step: the entry is done once the states
        // meet or the text ends, else it goes on at the next line.
        if (converged || line + 1 >= states_.size())
            dirty_.erase(dirty_.begin());
        else
            dirty_.front() = {line + 1, dirty.reach};
        folds_stale_ = folds_stale_ || braces_changed;
    }
    awaited_line_current_ = false;
    add_change(change, step(text, work, deadline));
    return change;
}

// Stores what was learnt about a line and tells whether tokenizing can stop after it.
bool EditorHighlighter::keep_line(
    std::size_t line, std::string_view content, const textmate::LineState& state, Dirty dirty, bool& braces_changed)
{
    // While a whole-text pass is awaited, the lines after an edit hold no
    // states to meet: they wait for the pass.
    const bool elements_met = !elements_ || awaited_pass_ || elements_->scan_line(line, content);
    // Lines up to reach must all be read again. From there on, a line that ends in its recorded
    // state leaves the lines below unchanged, so typing a word usually costs one line, while
    // opening a block comment runs on until the states agree. The comparison has to come before
    // the new state is stored.
    const bool converged = line >= dirty.reach && (awaited_pass_ || (state == states_[line] && elements_met));
    states_[line] = state;
    if (want_folds_) {
        const BraceSummary braces = summarize_braces(content);
        braces_changed = braces_changed || braces != braces_[line];
        braces_[line] = braces;
    }
    return converged;
}

// Works through the dirty entries from the top until they are done, the budget is spent, the
// deadline has passed or a long line turns up. The limits are tested after a line, so a call that
// starts on a line may overrun them by that line.
HighlightChange EditorHighlighter::step(const HighlightText& text, std::size_t work, Deadline deadline)
{
    const auto out_of_time = [&deadline] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
    HighlightChange change;
    const std::size_t count = states_.size();
    // An edit not yet reported: its report comes next and redoes the work.
    // Nor is there anything to do while the tokenizer is out with a long
    // line: the work goes on when it comes back.
    if (text.line_count() != count || !tokenizer_) {
        change.pending = pending() && tokenizer_;
        return change;
    }
    // Forgotten here and found again below if the line is still dirty and still long.
    long_line_.reset();
    std::size_t spent = 0;
    bool braces_changed = false;
    std::string scratch;
    ScopeStyleCache cache;
    while (!dirty_.empty() && spent < work && !out_of_time() && !change.long_line) {
        Dirty dirty = dirty_.front();
        // An entry beyond the last line has nothing left to tokenize.
        if (dirty.first >= count) {
            dirty_.erase(dirty_.begin());
            continue;
        }
        std::size_t line = dirty.first;
        // Picks up where the line above ended, so work can start in the middle of the text.
        tokenizer_->set_state(line == 0 ? textmate::LineState{} : states_[line - 1]);
        const std::size_t begin = text.line_start(line);
        std::size_t offset = begin;
        std::vector<EditorSpan> runs;
        bool finished = false;
        for (;;) {
            // Work queued further down that this pass reaches joins it.
            while (dirty_.size() > 1 && dirty_[1].first <= line) {
                // Joining keeps the pass from stopping at its own reach while lines of the next
                // entry still wait.
                dirty.reach = std::max(dirty.reach, dirty_[1].reach);
                dirty_.erase(dirty_.begin() + 1);
            }
            const std::string_view content = coloured_part(text, line, scratch);
            if (long_lines_apart_ && content.size() > long_line_bytes) {
                // The entry stays at the front with this line as its first, which is what
                // adopt_long_line checks for. The content is copied because the job may run after
                // the text has changed.
                change.long_line = true;
                long_line_ = LongLine{line, offset, std::string(content)};
                break;
            }
            push_line_runs(*tokenizer_, cache, content, offset, runs);
            const bool converged = keep_line(line, content, tokenizer_->state(), dirty, braces_changed);
            // The end of a line serves as the start of the next, so the runs of one pass join up
            // without gaps.
            offset = text.line_end(line);
            // The extra one makes empty lines count towards the budget as well.
            spent += content.size() + 1;
            ++line;
            if (converged || line >= count) {
                finished = true;
                break;
            }
            if (spent >= work || out_of_time())
                break;
        }
        // False when the very first line was set aside as too long; nothing was tokenized then and
        // its old runs stay.
        if (offset > begin) {
            spans_.replace(begin, offset, runs);
            change.restyle = covering(change.restyle, ByteRange{begin, offset});
        }
        if (finished)
            dirty_.erase(dirty_.begin());
        else
            dirty_.front() = {line, dirty.reach};
    }
    folds_stale_ = folds_stale_ || braces_changed;
    update_folds(change);
    // A long line is reported by its own flag instead, because calling continue_highlight would
    // only meet the same line again.
    change.pending = pending() && !change.long_line;
    return change;
}

void EditorHighlighter::update_folds(HighlightChange& change)
{
    if (elements_) {
        // take_changed stands first so that it is called even when the folds are already known to
        // be stale.
        folds_stale_ = elements_->take_changed() || folds_stale_;
        elements_->tidy();
    }
    // Element ranges are made whole only once every line is scanned again:
    // halfway, an element may look closed far from where it ends.
    if (!folds_stale_ || awaited_pass_ || (elements_ && !dirty_.empty()))
        return;
    auto folds = brace_fold_ranges(braces_);
    if (elements_)
        folds = merge_fold_ranges(folds, elements_->closings());
    // The ranges are always built anew from all lines, but a change is reported only if they
    // differ from those shown.
    change.folds_changed = change.folds_changed || folds != folds_;
    folds_ = std::move(folds);
    folds_stale_ = false;
}

// Covers the range from end to end, with the default style where no span lies. For {0, 10} and one
// span {2, 5} it gives {0, 2} plain, {2, 5} styled and {5, 10} plain.
std::vector<std::pair<ByteRange, HighlightStyle>> EditorHighlighter::highlight_runs(
    ByteRange range, const ThemeLookup& theme) const
{
    std::vector<std::pair<ByteRange, HighlightStyle>> out;
    std::size_t cursor = range.start;
    for (const EditorSpan& span : spans_.touching(range.start, range.end)) {
        // A span can stick out of the range on either side and is cut to fit.
        const std::size_t start = std::max(span.start, range.start);
        const std::size_t end = std::min(span.end, range.end);
        if (start >= end || end <= cursor)
            continue;
        if (cursor < start)
            out.push_back({{cursor, start}, HighlightStyle{}});
        // Without a theme, or where the theme has no entry for the style, the run keeps the
        // default look.
        const auto style = theme ? theme(span.style) : std::nullopt;
        out.push_back({{start, end}, style.value_or(HighlightStyle{})});
        cursor = end;
    }
    if (cursor < range.end)
        out.push_back({{cursor, range.end}, HighlightStyle{}});
    return out;
}

// Unlike highlight_runs this neither cuts the spans to the range nor fills the gaps.
std::vector<EditorSpan> EditorHighlighter::spans_in(ByteRange range) const
{
    return spans_.touching(range.start, range.end);
}

// Gives nothing for a language without a grammar of its own, and nothing for plain text, where
// there would be nothing to colour.
std::optional<EditorHighlighter> highlighter_for_language(std::string_view name)
{
    const auto& grammars = textmate::embedded_grammar_set(textmate::GrammarSetKind::editor);
    const std::string canonical = canonical_language_name(name);
    const auto grammar_token = grammar_token_for_language(canonical);
    if (!grammar_token)
        return std::nullopt;
    // The name as given is tried first, then its canonical form, then the grammar token; the first
    // grammar found decides.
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
