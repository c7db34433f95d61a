#pragma once

// The private state of kit::CodeEditor, for its own source files only: the
// widget's header stays the interface and the glue.
#include "src/kit/code_editor.h"
#include "src/kit/code_editor/display_pieces.h"
#include "src/kit/code_editor/hidden_parts.h"
#include "src/kit/code_editor/sliced_put.h"
#include "src/kit/code_editor/sliced_replay.h"
#include "src/kit/code_editor/text_loader.h"
#include "src/kit/code_editor/wrap_scheduler.h"
#include "src/kit/input_method_reset.h"

#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scrivlet::kit {

struct CodeEditor::State {
    std::string language_;
    DisplayPieces pieces_;
    std::vector<PieceRecord> piece_records_;
    // The next insertion of one byte there is a break.
    std::optional<std::size_t> expected_break_;
    // A deletion that took breaks along, not yet in the history; undone,
    // the deletion's bytes put back next.
    std::optional<PieceRecord> unrecorded_removal_;
    std::optional<PieceRecord> expected_reinsertion_;
    // The insertion undo made just now, in this undo: a deletion's record
    // from before it comes next.
    std::optional<ByteRange> last_reinsertion_;
    // Inside the library's modification notifications.
    int notifying_ = 0;
    bool cutting_ = false;
    bool cut_step_open_ = false;
    // Text that changes completed inside the library's notifications put
    // in, its lines cut when the edit completes.
    std::optional<ByteRange> uncut_;
    // The text without the breaks, made when read while there are breaks.
    mutable std::string text_without_breaks_;
    bool line_numbers_ = true;
    bool programmatic_ = false;
    // Inside an undo step that replace_range opened.
    bool own_step_ = false;
    std::optional<PendingChange> pending_change_;
    EventSource<TextChange> changes_;
    StyleSource style_source_;
    // Stretches whose styles changed but were not yet applied, moved along
    // with edits.
    StyleApplier styles_;
    // The parts shown of long lines not yet cut into pieces.
    HiddenParts hidden_;
    // While a long insertion is under way: whether notes were shown before.
    std::optional<bool> long_insertion_;
    // Digits the line-number margin was last sized for; 0 forces a new size.
    int margin_digits_ = 0;
    // The library's lines and the breaks when the margin was last numbered.
    std::pair<long, std::size_t> numbered_layout_{-1, 0};
    // Which library lines carry their number since then, while pieces are held.
    std::vector<bool> numbered_lines_;
    // Paints left in which to bring the caret back into view: wrapping the
    // lines shown after a jump can push the caret's line below the view.
    int caret_reveals_left_ = 0;
    // The x the library's up and down moves aim for (its remembered caret
    // x), from the text's left edge; empty when something this editor does
    // not follow may have set it.
    std::optional<int> caret_x_;
    // The press sets the remembered x to the caret's on its release.
    bool release_chooses_x_ = false;
    bool plain_accessibility_ = false;
    std::optional<Preedit> preedit_;
    // What the caret's row showed from the caret on, captured once per
    // composition and moved along after it; `rest_at_` says where it was.
    QPixmap rest_;
    std::optional<PreeditRow> rest_at_;
    bool capturing_rest_ = false;
    // The composition needed the view to scroll past the text's end.
    bool scrolled_past_end_ = false;
    InputMethodReset input_method_reset_;
    // When the last typed key came, by the window system's clock.
    std::optional<unsigned long> last_typed_ms_;
    Subscription margin_follows_lines_;
    Subscription long_lines_follow_edits_;
    Subscription folds_follow_lines_;
    FoldLevels folds_;
    TextLoader opening_;
    // Puts the held text, or the rest of a prepared one, in before input.
    QObject* fill_before_input_ = nullptr;
    std::unique_ptr<SlicedPut> put_;
    std::uint64_t put_number_ = 0;
    std::unique_ptr<SlicedReplay> replay_;
    std::uint64_t replay_number_ = 0;
    // The rest of a prepared text still to go in.
    PreparedText rest_of_text_;
    std::optional<std::vector<FoldRange>> folds_after_rest_;
    // The view as last drawn before a text started going in by slices: a
    // paint meanwhile (the window's, under a widget drawn over the editor)
    // shows it, rather than half a text, and reads nothing of the text.
    QImage held_frame_;
    std::uint64_t taken_values_ = 0;
    MatchedBraces matched_braces_;
    std::unique_ptr<WrapScheduler> wrap_;
};

} // namespace scrivlet::kit
