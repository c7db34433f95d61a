#pragma once

#include <QPointer>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QTimer;
class QsciScintilla;

namespace scrivlet::kit {

// When the editor library's background wrap runs, and what it lays out
// ahead of it. The library wraps a text's lines a screen at a time whenever
// the event loop is idle; this decides which of its steps run and in which
// turn, keeps its repaints to what changed, colours the lines a step is
// about to lay out, chooses how many line layouts the library keeps, lays
// out ahead of the wrap a slice per turn, and holds a new text's first
// screen until its lines are laid out. It speaks to the library directly
// and to the rest of the editor only through Host.
class WrapScheduler {
public:
    // What the scheduler needs of the editor beyond the library's calls.
    class Host {
    public:
        virtual ~Host() = default;
        // The text offset of a library position (long lines are held in
        // pieces, see display_pieces.h), and the text's length.
        virtual std::size_t text_offset(long position) const = 0;
        virtual std::size_t text_length() const = 0;
        // The library positions of the breaks between pieces, sorted.
        virtual const std::vector<std::size_t>& piece_breaks() const = 0;
        // The view's width and the x where its text starts: the library
        // wraps every line again when either changes.
        virtual std::pair<int, int> wrap_area() const = 0;
        // A text is going in by slices: nothing of it may be read.
        virtual bool taking_value() const = 0;
        // Styles: whether a source gives them, whether stretches wait for
        // them, applying those of the text between two offsets, and ending
        // a styling the library started.
        virtual bool has_style_source() const = 0;
        virtual bool styles_waiting() const = 0;
        virtual void apply_waiting_styles(std::size_t start, std::size_t end) = 0;
        virtual void end_styling() = 0;
        // Paints show the frame drawn last while it is held.
        virtual void hold_frame() = 0;
        virtual void drop_held_frame() = 0;
    };

    WrapScheduler(QsciScintilla& library, std::unique_ptr<Host> host);
    ~WrapScheduler();
    WrapScheduler(const WrapScheduler&) = delete;
    WrapScheduler& operator=(const WrapScheduler&) = delete;

    // The wrap mode changes by `turn_on`: every line wraps again, from the
    // first, and the layouts kept suit the new mode.
    void change_wrap_mode(const std::function<void()>& turn_on);
    // Keeps the layout of every line or of one page of lines, by the text's
    // shape; `shape_read` reads the lines' lengths, which otherwise keep the
    // last choice unless the text outgrew it.
    void fit_layout_cache(bool shape_read);
    // The library lays out the lines [first, end) again, or every line from
    // `first` on.
    void lay_out_again(long first, long end = std::numeric_limits<long>::max());
    // New styles went into the library lines [first, end): their kept
    // layouts are measured again ahead of the next paint that wraps them.
    void lines_restyled(long first, long end);
    // An edit is about to change library line `line`, making `made` lines
    // more: the library wraps them again.
    void lines_edited(long line, long made);
    // Wraps the lines an input edited as the input ends (see the .cpp).
    void wrap_edited_lines();
    // The line after those a paint wraps when the editor shows.
    long lines_shown_first() const;

    void pause_idle();
    void resume_idle();
    // A new width: the wrap starts again from the first line.
    void width_changed();

    // A shown editor's first screen of a new text of long lines is laid out
    // ahead before it is drawn (see the .cpp); `screen_held` while paints
    // show the frame drawn before.
    void hold_first_screen();
    bool screen_held() const { return first_screen_held_; }
    // Input and scrolling aim at what is drawn: the screen is drawn whole.
    void end_opening_hold();

    // Styles for the text past its coloured start are on their way: the
    // wrap stops before lines that have none (see the .cpp).
    void await_colours(bool awaited);
    // A new text: none of it has had styles given yet.
    void forget_colours() { styled_reach_ = 0; }
    // Styles were given for `start`..`end`, which the applier merged into
    // the waiting stretch `merged`.
    void colours_given(std::size_t start, std::size_t end, std::size_t merged_start);
    // An edit at text offset `start` replaced `removed` bytes with
    // `inserted`: text put in at the coloured end is styled by a restyle of
    // its own.
    void text_edited(std::size_t start, std::size_t removed, std::size_t inserted);
    // The library asks for the styles up to `position` (see the .cpp).
    void colour_ahead_of_wrap(int position);

    // A paint drew the view at its area now; whether the wrap width has been
    // taken since, so that rows counted now are those of this width.
    void painted();
    bool width_up_to_date() const;

private:
    // What the view shows, as far as a step of the background wrap can
    // change it.
    struct ShownView {
        long top = 0;
        long x_offset = 0;
        long caret = 0;
        long anchor = 0;
        long first_line = 0;
        std::vector<long> rows;
        bool operator==(const ShownView&) const = default;
    };
    ShownView shown_view() const;
    long send(unsigned int message, unsigned long wparam = 0, long lparam = 0) const;
    void watch_idle_wrap(const std::function<void()>& turn_on);
    void run_idle_step(const std::function<void()>& step);
    bool defer_idle_step();
    QTimer* idle_timer() const;
    bool library_wrap_idle() const;
    bool library_wrap_running() const;
    void lay_out_restyled();
    bool wrap_waits_for_colours() const;
    bool keeps_every_layout() const;
    bool wraps() const;
    // Lays out the lines the background wrap will reach, before `until`, a
    // slice of a few milliseconds per call, while every line's layout is
    // kept; whether all of them are laid out (see the .cpp).
    bool lay_out_ahead(long until = std::numeric_limits<long>::max());
    void hold_screen_until_laid_out();
    void release_first_screen();

    QsciScintilla& library_;
    std::unique_ptr<Host> host_;
    QPointer<QObject> idle_timer_;
    std::unique_ptr<QObject> timer_wrap_;
    // Lays out restyled lines while the library's wrap has nothing to do.
    std::unique_ptr<QTimer> restyled_timer_;
    // The library's idle work was stopped while the editor was hidden, or
    // to wait for colours.
    bool idle_paused_ = false;
    // Steps of the background wrap in a row that waited for a lighter turn.
    int idle_steps_deferred_ = 0;
    // The lines edited since the library last had nothing to wrap, while
    // they are all it has to wrap.
    std::optional<std::pair<long, long>> edited_lines_;
    bool wrapping_edited_lines_ = false;
    // Paints show the held frame until the first screen's lines are laid
    // out ahead; colours that come before any input lay them out again.
    bool first_screen_held_ = false;
    bool opening_screen_ = false;
    bool colours_awaited_ = false;
    // The text before this offset has had its styles given by a restyle
    // since it was put in; past it, none may have come yet.
    std::size_t styled_reach_ = 0;
    // Inside a step of the background wrap that colours the lines it reaches.
    bool wrap_colours_ahead_ = false;
    // How far the background wrap that started at the first line has come,
    // a library position; its lines up to here had their styles applied.
    std::size_t colour_front_ = 0;
    // The view's width and text start at the last step: the library wraps
    // every line again when they change.
    std::pair<int, int> wrap_area_{-1, -1};
    // The same at the last paint, which the library wrapped the lines in
    // view for; none since wrapping was last turned on.
    std::pair<int, int> painted_area_{-1, -1};
    // The library lines that may have no layout kept and that its wrap may
    // reach, [first, second): laid out ahead before its next step runs.
    std::pair<long, long> lay_ahead_{0, 0};
};

} // namespace scrivlet::kit
