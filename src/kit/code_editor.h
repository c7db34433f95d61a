#pragma once

#include "src/kit/code_editor/fold_levels.h"
#include "src/kit/code_editor/prepared_text.h"
#include "src/kit/code_editor/style_applier.h"
#include "src/kit/code_editor/text_change.h"
#include "src/kit/event_source.h"
#include "src/kit/preedit.h"

#include <Qsci/qsciscintilla.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::kit {

// The editor's text as the two stretches around the buffer's gap, so that
// reading it never moves the gap (which costs a copy of the text).
struct TextParts {
    std::string_view head;
    std::string_view tail;

    std::size_t size() const { return head.size() + tail.size(); }
    bool operator==(std::string_view text) const
    {
        return size() == text.size() && text.starts_with(head) && text.ends_with(tail);
    }
};

// The code-editor input. Every position is a UTF-8 byte offset into text().
// Colours come from the theme registry and from runs that the program's
// highlighter supplies; fold points from fold ranges.
class CodeEditor : public QsciScintilla {
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);
    ~CodeEditor() override;

    void set_language(std::string language);
    const std::string& language() const;

    void set_tab_size(int columns);
    void set_line_numbers(bool shown);
    void set_soft_wrap(bool wrap);
    // No family: the system's fixed-width font.
    void set_editor_font(const std::optional<QString>& family, double pixel_size);

    std::string text_utf8() const;
    TextParts text_parts() const;
    std::size_t length() const;
    // The whole character that ends at `position`, or starts at it; empty at
    // the ends of the text.
    std::string character_before(std::size_t position) const;
    std::string character_at(std::size_t position) const;
    std::string range_text(std::size_t start, std::size_t end) const;
    // The bytes of [start, end): in place where the buffer holds them so,
    // else copied into `scratch`.
    std::string_view read(std::size_t start, std::size_t end, std::string& scratch) const;
    // The start of the character that holds byte `position`.
    std::size_t character_start(std::size_t position) const;
    // Lines of text() (zero-based), as the user counts them: however the
    // editor holds a long line, it is one line.
    std::size_t text_line_count() const;
    std::size_t text_line_start(std::size_t line) const;
    std::size_t text_line_of(std::size_t offset) const;

    // Replaces the whole text as one programmatic change.
    void set_value(std::string_view text);
    // The same, with the change event carrying this string rather than a
    // copy, and the caret and the view at the start. A text of many lines
    // goes in a slice per loop turn, so that the window answers meanwhile:
    // until the last slice the change event waits and the editor takes no
    // input; input anywhere in the program, and any read or edit of the
    // editor, puts the rest in at once first. Either way it is one undo step.
    void take_value(std::string text);
    // Texts from this size on go in by slices.
    static constexpr std::size_t sliced_value_bytes = 512 * 1024;
    // Whether a text taken by take_value, or put back or again by undo or
    // redo of such a text, or the rest of a prepared one, is still going in.
    bool taking_value() const;
    // The text the editor opens with: no change event, the caret at the
    // start, nothing to undo. While start-up holds work for the window's
    // first paint it goes in after that paint; until then the editor answers
    // with it, and input or an edit puts it in at once.
    void set_initial_value(std::string text);
    // Runs `work` once the opening text is in the editor's library: now when
    // none is held, else at the turn after it goes in.
    void after_opening_text(std::function<void()> work);
    void replace_range(ByteRange range, std::string_view replacement);
    // An empty document for this editor, to be filled elsewhere. Its
    // buffers are sized and cleared by the first text added, on the thread
    // that adds it: sized here, a text of megabytes would be cleared twice
    // over on the UI thread.
    PreparedText prepare_text() const;
    // Shows a filled document as the opening text: no change event, the
    // caret at the start, nothing to undo. The rest of a text of many lines
    // follows a slice per turn (see code_editor/prepared_text.h); input, or
    // any read or edit, puts it in at once first.
    void take_prepared_text(PreparedText text);

    std::size_t cursor() const;
    ByteRange selection() const;
    // Puts the caret at `range.end` and the anchor at `range.start`, both
    // at the start of their character; a line too long to show whole shows
    // the part around the caret. The first scrolls the caret into view as
    // the library does, the second leaves the view where it is.
    void select(ByteRange range);
    void select_keeping_view(ByteRange range);
    // Every range selected, the first the main one; typing goes into each.
    void select_all_of(const std::vector<ByteRange>& ranges);
    // Marks with the library's indicator `indicator`; clearing takes all.
    void fill_indicator(int indicator, ByteRange range);
    void clear_indicator(int indicator);
    // Brings the caret's own row into view, a wrapped line's row rather than
    // its first, scrolling as little as it can.
    void ensureCursorVisible() override;
    // Scrolls so that the row holding `position` sits `offset_px` below the
    // view's top.
    void scroll_to_row_of(std::size_t position, int offset_px);

    // Where styles come from: the runs touching a byte range.
    using StyleSource = StyleApplier::Source;
    void set_style_source(StyleSource source);
    // The runs of a range changed: what is in view (or near it) is styled
    // now, the rest when it comes into view, one style buffer per stretch.
    void restyle(ByteRange range);
    // Styles for the text past its coloured start are on their way (a
    // colouring pass runs elsewhere): until a restyle brings some, or the
    // wait is called off, the background wrap stops before lines that have
    // none rather than lay them out plain. Lines are still wrapped as they
    // are drawn or reached.
    void await_colours(bool awaited);
    // Sets the fold levels of the lines whose level differs from these
    // ranges'; Scintilla keeps the rest. Many levels go in over several
    // turns of the event loop, those of the lines in view first.
    void set_fold_ranges(const std::vector<FoldRange>& ranges);
    // Defining the fold markers resets their colours: keep them on the theme.
    void setFolding(FoldStyle fold, int margin = 2) override;
    // The library lays out every line of a wrapped text again on each wrap
    // change and keeps all those layouts: keep one page of them instead.
    void setWrapMode(WrapMode mode) override;

    EventSource<TextChange>& changes();
    // Sends the change event of an edit still being completed, so that a
    // copy kept in step with the events matches the text now.
    void flush_change();

    // An input method's composition shows at the caret until it is
    // committed, and is never text: no change event, no undo step, not in
    // text() or length(). Only its commit is an edit, one undo step of its
    // own.
    bool composing() const;
    // The next edit starts an undo step of its own; a save calls it, so that
    // no step reaches back across it.
    void end_undo_step();
    // While composing, undo and redo cancel the composition instead, in the
    // input method too; otherwise the caret's part of a long line and its
    // row are shown after them, as after the keys that run them. A step's
    // changes, which the library replays one by one (a text put in by slices
    // holds one per slice), reach listeners as one change where they join.
    // That of a text put in by slices goes back or again by slices the same
    // way, and its change event waits until it is whole.
    void undo() override;
    void redo() override;

    // For texts of many megabytes: the library's accessible editor counts
    // the characters from the text's start to the caret on every caret move,
    // tens of milliseconds per key deep in such a text; these editors offer
    // assistive tools the plain widget interface instead. Other editors
    // offer the library's only while an assistive tool is active.
    void use_plain_accessibility();
    bool plain_accessibility() const;

    // The library's own paste, after which the caret's part of a long line
    // and its row are shown, as after the keys that run it.
    void paste() override;

    // The brace before or at the caret and its partner as highlighted, in
    // text offsets: -1 for none in the text (the brace shows as unmatched),
    // nothing when the partner lies beyond brace_reach bytes (none shows).
    struct MatchedBraces {
        long brace = -1;
        std::optional<long> partner = -1;
        friend bool operator==(const MatchedBraces&, const MatchedBraces&) = default;
    };
    static constexpr long brace_reach = 256 * 1024;
    MatchedBraces matched_braces() const;

signals:
    // The composition was shown or changed: the user is typing, though no
    // text changed.
    void composition_changed();
    // A text goes in over several loop turns (see take_value and undo): its
    // change event comes once it is in, and nothing worked out from the text
    // before it applies after it.
    void change_under_way();

protected:
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Wrapping is off while a whole text goes in (see put_initial_value).
    class WrapPause {
    public:
        explicit WrapPause(CodeEditor& editor);
        ~WrapPause();
        WrapPause(const WrapPause&) = delete;
        WrapPause& operator=(const WrapPause&) = delete;

    private:
        CodeEditor& editor_;
        WrapMode mode_;
        long horizontal_bar_;
    };

    void put_initial_value(std::string_view text);
    // `taken`, when given, holds `replacement` and goes to the change event.
    void replace_held(ByteRange range, std::string_view replacement, std::string* taken);
    // A text put in by slices (see code_editor/sliced_put.h).
    class PutHost;
    void start_taking_value(std::string text);
    void put_taken_slice();
    void end_taking_value();
    // Undo and redo by slices (see code_editor/sliced_replay.h).
    class ReplayHost;
    void replay_step();
    void end_replay();
    // Puts in what is left of a text being taken, at once.
    void finish_taking_value() const;
    // A text whose whole is replaced, or put back, by slices: nothing of it
    // is drawn or laid out meanwhile.
    bool replacing_text() const;
    // The rest of a prepared text, a slice per turn.
    void start_putting_rest(PreparedText text);
    void put_rest_slice();
    void end_putting_rest();
    // The text's length as far as the library holds it, and once the rest
    // of a prepared text is in.
    std::size_t held_text_length() const;
    std::size_t whole_text_length() const;
    // Input to the editor runs `fill` first, until the filling stops; one
    // text at a time is held or going in.
    void fill_before_input(std::function<void()> fill);
    void stop_filling_before_input();
    // Builds the library's table of display rows now (see take_prepared_text).
    void build_display_rows();
    void replay(bool redoing);
    void send_change(TextChange change);
    void show_start();
    void forget_line_display();
    // Swaps the library's document for a prepared one, keeping the settings
    // that live in the document.
    void show_prepared(PreparedText& text);
    // Puts a held initial value in now; readers that need the library's
    // view of the text call it first.
    void settle_held_value() const;
    // Puts it in once its document, filled on another thread, is ready; also
    // the thread's word that it is (`document_done`).
    void settle_once_prepared(bool document_done);
    bool more_lines_than_screen_rows(std::string_view text) const;
    // Typing: one undo step per word group and per line break (see
    // code_editor_input.cpp).
    void type_key(QKeyEvent* event, int command);
    void type_line_break(QKeyEvent* event);
    bool starts_typing_step(const QKeyEvent& event);
    // What the input method reads around the caret, in UTF-16 units.
    struct Surrounding {
        QString text;
        int cursor = 0;
        int anchor = 0;
    };
    Surrounding surrounding() const;
    // Composition (see code_editor_composition.cpp).
    bool composition_takes_key(const QKeyEvent& event, int command);
    void commit_input(const QString& text);
    void show_preedit(const QRect& shown_before);
    void cancel_composition();
    PreeditRow preedit_row() const;
    QFont preedit_font() const;
    void paint_preedit(const QPaintEvent& event);
    void refresh_rest();
    void apply_theme();
    void apply_token_styles();
    void colour_fold_markers();
    void on_modified(int position, int type, const char* text, int length, int lines_added, int line, int fold_now,
        int fold_before, int token, int annotation_lines);
    void match_braces(int updated);
    std::optional<long> brace_partner(long brace) const;
    void update_line_number_width();
    void number_text_lines();
    void number_lines_in_view();
    struct LineSpan {
        long first = 0;
        long last = 0;
    };
    LineSpan lines_around_view() const;
    void style_visible();
    // Applies the waiting styles of the text between two offsets.
    void apply_waiting_styles(std::size_t start, std::size_t end);
    // Styles one stretch of library positions from the style source.
    void style_part(ByteRange part, std::string& buffer);
    // The library wraps every line still waiting for its background wrap
    // before it moves the caret by a key, seconds for a long text just
    // opened or resized. The common moves go to the same place and view
    // while only the lines shown get wrapped.
    bool move_caret_unwrapped(int command);
    // Where a key command puts the caret, found with the library's own
    // queries; none where the answer could depend on lines not yet wrapped.
    std::optional<std::size_t> caret_target(int command) const;
    // The start of the next word, as the library's word moves find it.
    std::size_t next_word_start(std::size_t position, int direction) const;
    bool space_at(std::size_t position) const;
    // The caret one row up or down at the remembered x.
    std::optional<std::size_t> row_step_target(std::size_t caret, int direction) const;
    // Whether a line's rows are counted as its layout now has them.
    bool line_settled(long line) const;
    // A row of the view: a line and one of the rows it wraps into.
    struct ViewRow {
        long line = 0;
        long row = 0;

        auto operator<=>(const ViewRow&) const = default;
    };
    struct RowStep {
        ViewRow at;
        long rows = 0;
    };
    // The library's page move, with the rows of every line counted as laid
    // out at this width.
    bool move_by_page(int direction, bool extend);
    // The library's deletion to the next word start, which then shows the
    // caret the same way as its moves.
    void delete_to_word_start(int direction);
    long laid_rows(long line) const;
    // Up to `rows` rows further (back when negative), stopping at the
    // text's first row and past its last.
    RowStep step_rows(ViewRow from, long rows) const;
    bool rows_settled(ViewRow top, long rows) const;
    ViewRow top_row() const;
    // The row of the view that holds `position`.
    ViewRow row_of(std::size_t position) const;
    bool row_in_view(ViewRow row) const;
    void bring_wrap_width_up_to_date();
    void take_posted_layout();
    void show_from(ViewRow top);
    // After a key: a caret a row move left in a hidden part stays at the
    // shown part's edge; any other move shows the caret's part and row.
    void follow_key(int command);
    // Keeps the copy of the library's remembered caret x after a key it
    // handled, and after a press of the mouse.
    void follow_press(const QMouseEvent& press);
    // Keeps the copy of the library's remembered caret x after a key it handled.
    void follow_caret_x(int command, const QString& text, ByteRange selected_before);
    int text_left() const;
    int caret_text_x() const;
    void reveal_caret();
    bool caret_on_screen() const;
    // Lines too long for the library to lay out quickly show one part and a
    // note (see the .cpp).
    static int hidden_style();
    static int note_style();
    ByteRange line_range(long line) const;
    long line_at(std::size_t position) const;
    // The part of a line that is shown: all of a short line.
    ByteRange shown_part(ByteRange line) const;
    // The parts of `range` that are shown, in order.
    std::vector<ByteRange> shown_parts_within(ByteRange range) const;
    bool line_noted(long line) const;
    void set_style(ByteRange range, int style);
    void end_styling();
    std::size_t characters_between(std::size_t start, std::size_t end) const;
    void note_line(long line, ByteRange range, ByteRange shown);
    void fit_long_lines_of_text();
    void fit_edited_lines(const TextChange& change);
    // Fits a line after an edit at `edit_start` that removed `removed`
    // bytes; `whole` when any byte of the line may have changed side.
    void fit_line(long line, std::size_t edit_start, std::size_t removed, bool whole);
    // A long insertion is fitted as soon as it is in, before the library
    // lays out the line it made.
    void watch_insertion(std::size_t bytes);
    void fit_long_insertion(std::size_t position, std::string_view inserted);
    // Shows the part of the caret's line around the caret when the caret is
    // in a hidden part; whether it did.
    bool show_caret_part();
    void count_rows_again(long line);
    // Puts a caret left in a hidden part at the edge of the shown part, for
    // moves that aim at what is on screen (clicks, rows up and down).
    void keep_caret_in_shown_part();
    // The library's document as the editor's parts see it.
    class Held;
    // The editor as its wrap scheduler sees it.
    class WrapHost;
    // Sets a slice of the fold levels still to set, then waits a turn for
    // the next.
    void apply_pending_folds();
    void shift_pending_folds(const TextChange& change);
    // Display pieces (see code_editor/display_pieces.h): library positions of text
    // offsets and back, the library's bytes in place and without the breaks, and the
    // breaks put into lines an edit made long.
    std::size_t held_position(std::size_t offset) const;
    std::size_t text_offset(long position) const;
    std::string_view held_view(std::size_t start, std::size_t end) const;
    std::string held_bytes(std::size_t start, std::size_t end) const;
    void cut_long_pieces(std::size_t start, std::size_t end);
    // The library's undo history holds the breaks' insertions and the
    // deletions that took breaks along; a record of ours in that history
    // tells which newlines undo or redo put back are breaks. A break's
    // insertion (no `breaks`) is recorded just before it. A deletion (its
    // breaks as offsets from `position`) is recorded just before it, and
    // just after it when it starts a step of its own (at the next edit, its
    // change event or a new step): a step may end between the deletion and
    // one record, never between it and both.
    struct PieceRecord {
        std::size_t position = 0;
        std::vector<std::size_t> breaks;
        std::size_t length = 0;
        bool after = true;
    };
    void forget_breaks(std::size_t position, std::size_t length, bool replayed);
    bool take_break(std::size_t position, std::size_t length, bool replayed);
    bool take_reinsertion(std::size_t position, std::size_t length);
    void replay_piece_record(std::size_t token, bool undone);
    void add_piece_record(PieceRecord record);
    void record_removal();
    void step_over_break(int command);
    void in_step_with_cuts(const std::function<void()>& edit);
    void keep_breaks_from_accessibility();
    // An edit about to make a line long opens an undo step that its cut
    // closes (see flush_change).
    void open_cut_step(int type, std::size_t position, std::size_t length);
    void close_cut_step();

    struct PendingChange {
        TextChange change;
        std::size_t inserted_length = 0;
        // By undo or redo, which put back lines already cut: cutting now
        // would end the history there.
        bool replayed = false;
    };
    void hold_frame();
    void paint_held_frame(const QPaintEvent& event);
    // The editor's state (see code_editor_state.h).
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace scrivlet::kit
