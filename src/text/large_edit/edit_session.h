#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "engine/storage/engine_document.h"
#include "src/text/large_edit/bulk_bar.h"
#include "src/text/large_edit/bulk_operation.h"
#include "src/text/large_edit/edit_error.h"
#include "src/text/large_edit/edit_model.h"
#include "src/text/large_edit/editor_page.h"
#include "src/text/large_edit/marked_text.h"
#include "src/text/large_edit/page_cache.h"
#include "src/text/large_edit/versioned_document.h"

namespace scrivlet::large_editor {

// Why an edit did not happen: the text model refused it, or the storage failed.
using EditFailure = std::variant<EditError, engine::EngineError>;

// What a committed edit left behind.
struct EditOutcome {
    bool text_changed = false;
    // The bulk bar's matches were moved with the edit; no search is needed.
    bool bulk_followed = false;
    // The carets could not be placed on boundaries of the new text and keep
    // the offsets the edit computed.
    std::optional<EditError> snap_failure;
};

using EditResult = tl::expected<EditOutcome, EditFailure>;

// One bulk job as started: what it runs, the revision it reads and its
// generation in the bar.
struct BulkJob {
    BulkOperation operation;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    // The session's compiled patterns, which the job may outlive.
    std::shared_ptr<PatternCache> patterns;

    bool search() const { return std::holds_alternative<BulkSearch>(operation); }
};

// What became of a finished bulk job's result.
enum class BulkResultKind : std::uint8_t {
    Stale, // a newer job or a cancel took its place: nothing to show
    Outdated, // the text changed while it ran: dropped
    Failed, // `error`: the job's failure
    Matches, // a search's matches, now in the bar
    Composing, // output not taken while the input method composes
    Refused, // `error`: the output could not become the text
    Unchanged, // output equal to the text; `count` as the job counted
    Replaced, // output became the text as one undo step; `count` as the job counted
};

// What follows a change of the bar's query, options or replacement, or of
// the text: the running job stops (a write job's stop is worth telling),
// and while the bar is open with a query its search runs again.
struct BulkRestart {
    bool write_stopped = false;
    std::optional<BulkSearch> search;
};

struct BulkResult {
    BulkResultKind kind = BulkResultKind::Stale;
    std::optional<engine::BulkError> error;
    std::uint64_t count = 0;
};

// The primary selection's two ends as an input method counts them: UTF-16
// positions on the caret's page.
struct InputCaret {
    std::uint64_t cursor = 0;
    std::uint64_t anchor = 0;
};

// One large document being edited, without a window: the text and its
// versions, the selections and history, the input method's composition and
// the pages of the text as shown. Every edit runs here in one order; the
// editor widget only turns events into these calls and the state into
// pixels. Not copyable: the pages read through the session.
class EditSession {
public:
    EditSession(engine::EngineDocument document, bool replayed);
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    VersionedDocument& text() { return text_; }
    const VersionedDocument& text() const { return text_; }
    EditModel& model() { return model_; }
    const EditModel& model() const { return model_; }
    const Composition& composition() const { return composition_; }
    // The pages of the text as shown, read on demand.
    PageCache& pages() { return pages_; }
    // The bulk bar's query, options, job and results.
    BulkBar& bulk_bar() { return bulk_; }
    const BulkBar& bulk_bar() const { return bulk_; }

    // The page around the caret, or around the composition while one runs.
    tl::expected<EditorPagePtr, EditError> cursor_page();
    // The text or its layout changed: no page or drawing hint holds.
    void invalidate();
    // The whole text as shown; for small documents and tests.
    tl::expected<std::string, EditError> read_all() const;
    // The break a new line gets: CRLF when the caret's page uses it.
    tl::expected<std::string_view, EditError> line_break();

    // Moves the caret, the anchor too unless extending; true when the caret
    // left the page it was on, so an input method must read the text again.
    bool move_caret(std::uint64_t offset, bool extend);
    // Where a press at `offset` puts the caret, snapped to a boundary: Alt
    // adds a caret there (none to move when the primary is that caret),
    // Shift extends the selection, a plain press drops the other carets.
    tl::expected<std::optional<std::uint64_t>, EditError> press_target(std::uint64_t offset, bool alt, bool shift);

    // Replaces every sorted, disjoint range (one of them primary) with
    // `text`: checked and planned first, so a refusal changes nothing; then
    // written to storage, entered in the history, and the carets placed,
    // the primary at `caret_hint` when given.
    EditResult apply_edit(const std::vector<EditRange>& ranges, std::string_view text,
        std::optional<Selection> caret_hint = std::nullopt);
    // Undoes (or redoes) one entry of the history; false when there is none.
    // The storage's steps taken before a failure stay taken.
    tl::expected<bool, EditError> step_history(bool undo);

    // The input method's edits; ranges are UTF-16 on the caret's page.
    // Replaces the range (the selections outside a composition) with `text`,
    // committing a composition.
    EditResult replace_text(std::optional<Utf16Range> range, std::string_view text);
    // Shows `text` marked in place of the range, with `selected` (within the
    // text) as the selection, or the caret after it.
    tl::expected<void, EditError> mark(
        std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selected);
    // Commits the marked text; with one selection, the caret lands at
    // [caret_anchor, caret_head) of the text as shown then.
    EditResult finish_composition(std::uint64_t caret_anchor, std::uint64_t caret_head);
    // Ends a composition without committing, back at the selection it
    // started from; false when none ran.
    bool drop_composition();
    // The bytes of an input method's range.
    tl::expected<std::pair<std::uint64_t, std::uint64_t>, EditError> input_range(std::optional<Utf16Range> range);
    // Makes an input method's range the primary selection.
    tl::expected<void, EditError> select_input_range(Utf16Range range);
    // The primary selection as a UTF-16 range on the caret's page.
    std::optional<Utf16Range> selected_utf16_range();
    std::optional<InputCaret> input_caret();
    // A range an input method gives relative to the caret (a reconversion):
    // `start` code units from it, clamped at the page's start, `length` long.
    std::optional<Utf16Range> range_from_caret(std::int64_t start, std::int64_t length);

    // Bulk jobs. The search the bar's query and options ask for, once it has a query.
    std::optional<BulkSearch> bulk_query() const;
    // The replace-all the bar asks for: its query, options and replacement.
    std::optional<BulkReplaceAll> bulk_replacement() const;
    // Stops the bar's job for new parameters or a new text.
    BulkRestart restart_bulk();
    // Starts a job in the bar under `label`; a job that writes is refused
    // (and the bar's status cleared) while the input method composes.
    std::optional<BulkJob> start_bulk_job(BulkOperation operation, std::string label);
    // Takes a finished job's outcome: matches into the bar, output as the
    // new text when made from the text now held.
    BulkResult take_bulk_result(BulkOutcome outcome, const BulkJob& job);

private:
    BulkResult take_bulk_output(engine::BulkOutput& output);
    // Moves the bar's matches with the edits just applied to the text of
    // `revision_before`; false when only a new search can tell them.
    bool follow_bulk_matches(std::span<const engine::TextEdit> edits, std::uint64_t revision_before);
    tl::expected<Composition::Plan, EditError> composition_plan(
        std::pair<std::uint64_t, std::uint64_t> range, std::string_view text) const;

    VersionedDocument text_;
    EditModel model_;
    Composition composition_;
    PageCache pages_;
    BulkBar bulk_;
    // The revision the bar's matches were found in.
    std::uint64_t bulk_matches_revision_ = 0;
    std::shared_ptr<PatternCache> patterns_ = std::make_shared<PatternCache>();
};

} // namespace scrivlet::large_editor
