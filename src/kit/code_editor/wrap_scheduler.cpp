#include "src/kit/code_editor/wrap_scheduler.h"

#include "src/kit/repaints_held.h"
#include "src/kit/turn_clock.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QTimerEvent>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

namespace scrivlet::kit {

namespace {

using Sci = QsciScintillaBase;

// The UI thread's share of a turn for the idle work: a slice of lines laid
// out ahead, or the turn's work before a step of the library's wrap.
constexpr auto idle_slice = std::chrono::milliseconds(4);

// Runs each timer event of one timer through `run`, which delivers it.
class TimerWrap : public QObject {
public:
    explicit TimerWrap(std::function<void(const std::function<void()>&)> run) : run_(std::move(run)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event sent on from here passes this filter once more.
        if (event->type() != QEvent::Timer || delivering_)
            return false;
        delivering_ = true;
        run_([watched, event] { QCoreApplication::sendEvent(watched, event); });
        delivering_ = false;
        return true;
    }

private:
    std::function<void(const std::function<void()>&)> run_;
    bool delivering_ = false;
};

// What a scroll bar's range and value decide of its drawing: where the
// thumb sits, and which end's arrow is dimmed.
struct ScrollBarLook {
    QRect thumb;
    bool at_start = false;
    bool at_end = false;

    bool operator==(const ScrollBarLook&) const = default;
};

ScrollBarLook scroll_bar_look(const QScrollBar& bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    if (bar.orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    return {bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar),
        bar.value() == bar.minimum(), bar.value() == bar.maximum()};
}

} // namespace

WrapScheduler::WrapScheduler(QsciScintilla& library, std::unique_ptr<Host> host)
    : library_(library),
      host_(std::move(host)),
      restyled_timer_(std::make_unique<QTimer>())
{
    restyled_timer_->setInterval(0);
    QObject::connect(restyled_timer_.get(), &QTimer::timeout, [this] { lay_out_restyled(); });
}

WrapScheduler::~WrapScheduler() = default;

long WrapScheduler::send(unsigned int message, unsigned long wparam, long lparam) const
{
    return library_.SendScintilla(message, wparam, lparam);
}

bool WrapScheduler::wraps() const
{
    return library_.wrapMode() != QsciScintilla::WrapNone;
}

void WrapScheduler::change_wrap_mode(const std::function<void()>& turn_on)
{
    // Every line wraps again, from the first.
    colour_front_ = 0;
    painted_area_ = {-1, -1};
    lay_out_again(0);
    watch_idle_wrap(turn_on);
    fit_layout_cache(true);
}

// The library measures every character of a line it lays out and keeps
// what it measured in its layout cache. Kept for one page of lines, a new
// width (a switch between the split and the whole window) measures every
// line again, in background steps of at least a screen and fifty lines
// planned at no more than 100 us a line: a line of a kilobyte or more
// takes longer than that to measure, and a step through such lines takes
// many times the 10 ms planned. Kept for every line, a new width only
// breaks each kept line into rows again, and a changed line or style is
// measured afresh. Every line's layout costs about six bytes per byte of
// text, and a few hundred bytes more per line, so it is kept for a text of
// mostly long lines up to a size, and for a smaller one whose long lines
// would hold a step (see keeps_every_layout).
void WrapScheduler::fit_layout_cache(bool shape_read)
{
    constexpr long whole_layouts_bytes = 16L << 20;
    const long level = send(Sci::SCI_GETLAYOUTCACHE);
    bool whole = level == Sci::SC_CACHE_DOCUMENT;
    if (!wraps() || send(Sci::SCI_GETLENGTH) > whole_layouts_bytes)
        whole = false;
    else if (shape_read)
        whole = keeps_every_layout();
    const long chosen = whole ? Sci::SC_CACHE_DOCUMENT : Sci::SC_CACHE_PAGE;
    if (chosen == level)
        return;
    // A new level drops the layouts kept.
    lay_out_again(0);
    send(Sci::SCI_SETLAYOUTCACHE, static_cast<unsigned long>(chosen));
}

// A step of the background wrap lays out at least a screen and fifty lines
// (a thousand in an editor's first step), planned at no more than 100 us a
// line: a line of kilobytes takes milliseconds to measure, so a step through
// such lines holds the UI thread for seconds. With every line's layout
// kept, breaking a laid-out line into rows is cheap at any width (its
// measures do not depend on the width, only its rows do). So the lines the
// wrap will reach are laid out first, a slice of a few milliseconds per turn
// of the event loop, and the wrap's step runs once all of them are, with
// each line coloured first as the step itself would. A layout the library
// dropped unseen here is only measured by the step again, as before.
bool WrapScheduler::lay_out_ahead(long until)
{
    auto& [first, end] = lay_ahead_;
    end = std::min(end, send(Sci::SCI_GETLINECOUNT));
    if (first >= std::min(end, until))
        return true;
    if (!wraps() || send(Sci::SCI_GETLAYOUTCACHE) != Sci::SC_CACHE_DOCUMENT) {
        lay_ahead_ = {0, 0};
        return true;
    }
    // Colours go in a stretch of lines at a time: each time, the library
    // marks every kept layout to be checked against its text and styles.
    constexpr std::size_t colour_bytes = 256 * 1024;
    const auto started = std::chrono::steady_clock::now();
    std::size_t coloured_end = 0;
    do {
        const long start = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(first));
        if (host_->has_style_source()) {
            const long next = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(first + 1));
            const std::size_t line_end = next < 0 ? host_->text_length() : host_->text_offset(next);
            // Laid out plain, the line would be measured again once its
            // colours come (see wrap_waits_for_colours); a held first
            // screen is shown plain rather than not at all, and a hidden
            // editor's is laid out plain rather than all at once by the
            // paint that shows it, its colours perhaps still on their way.
            if (colours_awaited_ && line_end > styled_reach_ && !first_screen_held_ && library_.isVisible()) {
                pause_idle();
                return false;
            }
            if (line_end > coloured_end) {
                const std::size_t from = host_->text_offset(start);
                coloured_end = std::max(line_end, std::min(host_->text_length(), from + colour_bytes));
                host_->apply_waiting_styles(from, coloured_end);
            }
        }
        send(Sci::SCI_POINTXFROMPOSITION, 0UL, start);
        ++first;
    } while (first < std::min(end, until) && std::chrono::steady_clock::now() - started < idle_slice);
    return first >= std::min(end, until);
}

// Shown, the editor wraps at once as many lines from its top one as it has
// rows, before its first paint; a hidden editor may not have its shown
// height yet, the window has.
long WrapScheduler::lines_shown_first() const
{
    const long row_height = std::max(1L, send(Sci::SCI_TEXTHEIGHT, 0UL));
    const long rows = std::max(send(Sci::SCI_LINESONSCREEN), library_.window()->height() / row_height);
    const long top = send(Sci::SCI_GETFIRSTVISIBLELINE);
    return send(Sci::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(top)) + rows + 1;
}

void WrapScheduler::lay_out_again(long first, long end)
{
    auto& [from, to] = lay_ahead_;
    if (from >= to) {
        lay_ahead_ = {first, end};
        return;
    }
    from = std::min(from, first);
    to = std::max(to, end);
}

void WrapScheduler::lines_restyled(long first, long end)
{
    // Only kept layouts are measured again ahead.
    if (!wraps() || send(Sci::SCI_GETLAYOUTCACHE) != Sci::SC_CACHE_DOCUMENT)
        return;
    lay_out_again(first, end);
    if (!restyled_timer_->isActive())
        restyled_timer_->start();
}

// New styles drop the kept layouts of the lines they change, and the
// library measures those lines again where it next uses them. The lines
// styled around the view but not drawn would all be measured by the first
// paint at a new width or after the editor shows again, which wraps a
// screen of lines from the top one at once: a hundred milliseconds for
// lines of a kilobyte. So while the library's wrap has no step to run (its
// steps lay the lines out ahead themselves), they are laid out here, a
// slice per turn, as far as that paint reaches.
void WrapScheduler::lay_out_restyled()
{
    if (library_wrap_running() || host_->taking_value()) {
        restyled_timer_->stop();
        return;
    }
    if (defer_idle_step())
        return;
    const long first_before = lay_ahead_.first;
    // No line laid out: the lines wait for colours, which start it again.
    if (lay_out_ahead(lines_shown_first()) || lay_ahead_.first == first_before)
        restyled_timer_->stop();
}

void WrapScheduler::lines_edited(long line, long made)
{
    if (lay_ahead_.first < lay_ahead_.second && lay_ahead_.second > line
        && lay_ahead_.second < std::numeric_limits<long>::max() - made)
        lay_ahead_.second += made;
    lay_out_again(line, line + made + 1);
    if (edited_lines_)
        edited_lines_ =
            std::pair{std::min(edited_lines_->first, line), std::max(edited_lines_->second, line + made + 1)};
    else if (library_wrap_idle())
        edited_lines_ = std::pair{line, line + made + 1};
}

// Whether every line's layout is worth keeping: lines of a kilobyte or
// more hold at least half of the library's text, or enough bytes to hold a
// step of the wrap for tens of milliseconds (a plain line is measured at
// about two microseconds a byte) and a share of what every layout would cost
// by the estimate, itself at most a couple of hundred megabytes (the estimate
// is on the high side; freeing that many layouts holds a quit for a fraction
// of a second). A few long lines among a million short ones lengthen a step
// of the wrap by little. The text is read in place on both sides of its
// gap. A line held in pieces counts whole: its many pieces cost as much to
// lay out as a long line's rows. A kilobyte is not what makes a line long
// (see DisplayPieces::long_line_bytes) but what makes keeping every line's
// layout cost more than laying out a page again. Settled as soon as the
// answer is known: a large text of millions of short lines is not read
// through on every new width.
bool WrapScheduler::keeps_every_layout() const
{
    constexpr std::size_t costly_layout_bytes = 1024;
    constexpr std::size_t costly_lines_bytes = 16 * 1024;
    constexpr std::size_t layout_bytes_per_byte = 6;
    constexpr std::size_t layout_bytes_per_line = 256;
    constexpr std::size_t layouts_per_long_byte = 256;
    constexpr std::size_t most_layouts_bytes = 192u << 20;
    constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
    const auto total = static_cast<std::size_t>(std::max(send(Sci::SCI_GETLENGTH), 0L));
    const std::vector<std::size_t>& breaks = host_->piece_breaks();
    // Each line but the last ends in a byte of its own.
    const auto lines = static_cast<std::size_t>(std::max(send(Sci::SCI_GETLINECOUNT), 1L));
    const std::size_t layouts = total * layout_bytes_per_byte + lines * layout_bytes_per_line;
    const std::size_t long_bytes_worth =
        layouts <= most_layouts_bytes ? std::max(costly_lines_bytes, layouts / layouts_per_long_byte) : never;
    const std::size_t short_lines_at_least =
        lines - 1 - std::min(lines - 1, breaks.size() + total / costly_layout_bytes);
    if (long_bytes_worth == never && 2 * short_lines_at_least > total)
        return false;
    const long gap = std::clamp(send(Sci::SCI_GETGAPPOSITION), 0L, static_cast<long>(total));
    std::size_t in_long_lines = 0;
    std::size_t in_short_lines = 0;
    std::size_t line_length = 0;
    auto next_break = breaks.begin();
    const auto end_line = [&](std::size_t position) {
        while (next_break != breaks.end() && *next_break < position)
            ++next_break;
        if (next_break != breaks.end() && *next_break == position)
            return;
        (line_length >= costly_layout_bytes ? in_long_lines : in_short_lines) += line_length;
        line_length = 0;
    };
    const auto settled = [&] {
        return in_long_lines >= long_bytes_worth || (long_bytes_worth == never && 2 * in_short_lines > total);
    };
    for (const auto& [start, size] : {std::pair{0L, gap}, std::pair{gap, static_cast<long>(total) - gap}}) {
        if (size <= 0)
            continue;
        const std::string_view part(
            reinterpret_cast<const char*>(send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), size)),
            static_cast<std::size_t>(size));
        for (std::size_t at = 0; at < part.size();) {
            const std::size_t next = part.find('\n', at);
            if (next == std::string_view::npos) {
                line_length += part.size() - at;
                break;
            }
            line_length += next + 1 - at;
            end_line(static_cast<std::size_t>(start) + next);
            if (settled())
                return in_long_lines >= long_bytes_worth;
            at = next + 1;
        }
    }
    end_line(total);
    return in_long_lines >= long_bytes_worth || (in_long_lines > 0 && 2 * in_long_lines >= total);
}

// The library wraps a text's lines a screen at a time whenever the event
// loop is idle, and after each step redraws the whole view and the scroll
// bar because the scroll range grew: hundreds of repaints after opening or
// resizing a long text, though the lines in view stay as they are and the
// thumb of a long text barely moves. Its steps run with the view's and the
// bar's repaints held; the range itself is set as the library counts it,
// and each is repainted after a step only when what it shows changed. The
// steps come from a timer the library makes, without a parent reachable
// from here, when wrapping is first turned on; it is caught as it is made.
void WrapScheduler::watch_idle_wrap(const std::function<void()>& turn_on)
{
    if (idle_timer_) {
        turn_on();
        return;
    }
    class TimerMade : public QObject {
    public:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (!made && event->type() == QEvent::ChildAdded
                && std::strcmp(watched->metaObject()->className(), "QsciScintillaQt") == 0)
                made = static_cast<QChildEvent*>(event)->child();
            return false;
        }
        QObject* made = nullptr;
    } timer_made;
    QCoreApplication::instance()->installEventFilter(&timer_made);
    turn_on();
    QCoreApplication::instance()->removeEventFilter(&timer_made);
    if (!timer_made.made)
        return;
    idle_timer_ = timer_made.made;
    timer_wrap_ = std::make_unique<TimerWrap>([this](const std::function<void()>& step) { run_idle_step(step); });
    idle_timer_->installEventFilter(timer_wrap_.get());
}

// A step of the background wrap takes milliseconds of its own, the
// library's often ten and at times twenty. In a turn of the event loop that
// has already spent more than a slice of the lay-out ahead (a paint after a
// resize, the preview's slice, a stretch of fold levels), the step waits for
// a later turn, which the library's timer brings: the window answers input
// only once the whole turn is over. It waits as well in the turn after such
// a one (or after a step): input that came meanwhile is handled in that turn
// after its timers, so it would wait for the step too. It waits a few turns
// at most, so that the wrap goes on while every turn is busy, and in a loop
// pumped without waiting, whose turns the clock cannot tell apart.
bool WrapScheduler::defer_idle_step()
{
    constexpr int most_turns_deferred = 8;
    const auto slice = static_cast<double>(idle_slice.count());
    if (idle_steps_deferred_ >= most_turns_deferred
        || (turn_spent_ms() <= slice && previous_turn_spent_ms() <= slice)) {
        idle_steps_deferred_ = 0;
        return false;
    }
    ++idle_steps_deferred_;
    return true;
}

void WrapScheduler::run_idle_step(const std::function<void()>& step)
{
    edited_lines_.reset();
    // Nothing of a text half in is laid out: its reads would put the rest
    // in at once.
    if (host_->taking_value()) {
        pause_idle();
        return;
    }
    if (!wrapping_edited_lines_ && defer_idle_step())
        return;
    // A hidden editor (the preview mode's) has no lines to show: its idle
    // wrap would only take the UI thread's time. It only lays out ahead the
    // lines its first paint will wrap, so that showing it again measures
    // none; lines needed meanwhile are wrapped on demand, and the rest goes
    // on once the editor shows.
    if (!library_.isVisible()) {
        if (lay_out_ahead(lines_shown_first()))
            pause_idle();
        return;
    }
    if (wrap_waits_for_colours()) {
        pause_idle();
        return;
    }
    const std::pair area = host_->wrap_area();
    // A new area wraps every line again: the text's shape is read again
    // before that; between, an edit that made it too large for every line's
    // layout ends them before its lines are laid out.
    const bool rewrap = std::exchange(wrap_area_, area) != area;
    if (rewrap) {
        colour_front_ = 0;
        lay_out_again(0);
    }
    fit_layout_cache(rewrap);
    const bool laid_out = lay_out_ahead();
    // Lines waiting for colours are drawn plain, as before.
    if (laid_out || idle_paused_ || lay_ahead_.first >= lines_shown_first())
        release_first_screen();
    // The timer comes again at the next turn of the event loop.
    if (!laid_out)
        return;
    // A line laid out before its styles arrive costs the library several
    // times what a coloured one costs: it measures plain text in long
    // segments, where a coloured line is short runs its measures cache
    // holds. And the rows stay those of the plain line once its colours
    // come. So while the wrap goes through the whole text, a step colours
    // the lines it is about to wrap first: with its styled end set back,
    // the library asks for their styles. That request makes the library
    // measure every kept layout again, so a step asks only while styles
    // still wait or are on their way: a new width of a coloured text then
    // only breaks the kept layouts into rows.
    const auto wrap_step = [this, &step] {
        wrap_colours_ahead_ = host_->has_style_source() && (colours_awaited_ || host_->styles_waiting())
            && colour_front_ < static_cast<std::size_t>(send(Sci::SCI_GETLENGTH));
        if (wrap_colours_ahead_)
            send(Sci::SCI_STARTSTYLING, 0UL, 0L);
        step();
        if (std::exchange(wrap_colours_ahead_, false))
            host_->end_styling();
    };
    QWidget* view = library_.viewport();
    if (view->testAttribute(Qt::WA_UpdatesDisabled)) {
        wrap_step();
        return;
    }
    QScrollBar& bar = *library_.verticalScrollBar();
    const ShownView before = shown_view();
    const ScrollBarLook bar_before = scroll_bar_look(bar);
    {
        const RepaintsHeld view_held(*view);
        const RepaintsHeld bar_held(bar);
        wrap_step();
    }
    if (shown_view() != before)
        view->update();
    if (scroll_bar_look(bar) != bar_before)
        bar.update();
}

// Caught as a child of the library's object while that is made: a timer
// only once made.
QTimer* WrapScheduler::idle_timer() const
{
    return qobject_cast<QTimer*>(idle_timer_.data());
}

bool WrapScheduler::library_wrap_running() const
{
    const QTimer* timer = idle_timer();
    return timer && timer->isActive();
}

bool WrapScheduler::library_wrap_idle() const
{
    const QTimer* timer = idle_timer();
    return timer && !timer->isActive() && !idle_paused_;
}

// The library keeps a single range of lines to wrap again: two edits far
// apart before its next idle step (keys or undos queued in one turn) make
// it wrap every line between them, seconds of steps in a long text, and the
// first of those steps is planned by the measure of its last steps, which
// may have been of cheaper lines: a hundred milliseconds and more. So the
// lines an input edited, when they are all the library has to wrap and fit
// in one of its steps, are wrapped as the input ends.
void WrapScheduler::wrap_edited_lines()
{
    const auto lines = std::exchange(edited_lines_, std::nullopt);
    QTimer* timer = idle_timer();
    if (!lines || !timer || !timer->isActive() || !library_.isVisible())
        return;
    if (lines->second - lines->first > send(Sci::SCI_LINESONSCREEN))
        return;
    const QScopedValueRollback wrapping(wrapping_edited_lines_, true);
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
}

// A step that reaches lines with no styles yet would lay them out plain, at
// several times the cost, and again once their colours come: while a pass
// brings them, the wrap waits at the end of the coloured text. Only a wrap
// through the whole text that has passed its first step waits: one that
// starts from the first line again (a new width) begins on coloured lines.
bool WrapScheduler::wrap_waits_for_colours() const
{
    if (!colours_awaited_ || !host_->has_style_source() || colour_front_ == 0)
        return false;
    if (host_->wrap_area() != wrap_area_)
        return false;
    if (colour_front_ >= static_cast<std::size_t>(send(Sci::SCI_GETLENGTH)))
        return false;
    return host_->text_offset(static_cast<long>(colour_front_)) >= styled_reach_;
}

// Only a running wrap pauses: the library's timer started again without
// a wrap to run would never stop.
void WrapScheduler::pause_idle()
{
    if (library_wrap_running()) {
        idle_timer()->stop();
        idle_paused_ = true;
    }
}

// The library deems its idle work running while it waits: only the timer
// started again brings it back.
void WrapScheduler::resume_idle()
{
    if (!std::exchange(idle_paused_, false))
        return;
    if (QTimer* timer = idle_timer())
        timer->start(0);
}

void WrapScheduler::width_changed()
{
    colour_front_ = 0;
    // A wrap that waited for colours starts again on coloured lines.
    resume_idle();
}

// The first paint of a new text wraps as many lines from the top as the
// view has rows, before it knows how many rows the first of them take: for
// lines of kilobytes, hundreds of milliseconds in one paint. With every
// line's layout kept, a shown editor lays those lines out ahead in slices
// instead, and its paints show the frame drawn before meanwhile. The first
// colours make the library measure its kept layouts again, so colours for
// those lines that come before any input hold the screen again likewise.
void WrapScheduler::hold_first_screen()
{
    if (!library_.isVisible() || send(Sci::SCI_GETLAYOUTCACHE) != Sci::SC_CACHE_DOCUMENT)
        return;
    opening_screen_ = true;
    hold_screen_until_laid_out();
}

void WrapScheduler::hold_screen_until_laid_out()
{
    if (!first_screen_held_ && !host_->taking_value())
        host_->hold_frame();
    first_screen_held_ = true;
    resume_idle();
}

void WrapScheduler::release_first_screen()
{
    if (!std::exchange(first_screen_held_, false))
        return;
    if (!host_->taking_value())
        host_->drop_held_frame();
    library_.viewport()->update();
}

void WrapScheduler::end_opening_hold()
{
    opening_screen_ = false;
    release_first_screen();
}

void WrapScheduler::await_colours(bool awaited)
{
    colours_awaited_ = awaited;
    if (!awaited)
        resume_idle();
}

void WrapScheduler::colours_given(std::size_t start, std::size_t end, std::size_t merged_start)
{
    if (start <= styled_reach_)
        styled_reach_ = std::max(styled_reach_, end);
    if (!opening_screen_ || !library_.isVisible())
        return;
    const long screen_end = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lines_shown_first()));
    if (screen_end < 0 || merged_start < host_->text_offset(screen_end)) {
        lay_out_again(0, lines_shown_first());
        hold_screen_until_laid_out();
    }
}

void WrapScheduler::text_edited(std::size_t start, std::size_t removed, std::size_t inserted)
{
    if (styled_reach_ > start)
        styled_reach_ = styled_reach_ <= start + removed ? start : styled_reach_ - removed + inserted;
}

void WrapScheduler::colour_ahead_of_wrap(int position)
{
    if (!wrap_colours_ahead_)
        return;
    // The step lays out the lines from where the wrap stands to
    // `position`. A step of long lines spans a few hundred kilobytes; one
    // of cheap lines may span more, and is not worth colouring whole.
    constexpr std::size_t colour_ahead_bytes = std::size_t{1} << 20;
    const auto end = static_cast<std::size_t>(position);
    const std::size_t from = std::max(colour_front_, end - std::min(end, colour_ahead_bytes));
    if (from < end)
        host_->apply_waiting_styles(host_->text_offset(static_cast<long>(from)), host_->text_offset(position));
    colour_front_ = std::max(colour_front_, end);
    // Styled or not, nothing more is waited for in this step.
    host_->end_styling();
}

void WrapScheduler::painted()
{
    painted_area_ = host_->wrap_area();
}

bool WrapScheduler::width_up_to_date() const
{
    return !wraps() || host_->wrap_area() == painted_area_;
}

WrapScheduler::ShownView WrapScheduler::shown_view() const
{
    ShownView shown;
    shown.top = send(Sci::SCI_GETFIRSTVISIBLELINE);
    shown.x_offset = send(Sci::SCI_GETXOFFSET);
    shown.caret = send(Sci::SCI_GETCURRENTPOS);
    shown.anchor = send(Sci::SCI_GETANCHOR);
    const long on_screen = std::max(1L, send(Sci::SCI_LINESONSCREEN));
    // Where each line in view, and the one after them, starts among the
    // rows: the rows the library counts now, without laying a line out.
    const long first = send(Sci::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(shown.top));
    const long last = std::min(send(Sci::SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(shown.top + on_screen)) + 1,
        send(Sci::SCI_GETLINECOUNT));
    shown.first_line = first;
    for (long line = first; line <= last; ++line)
        shown.rows.push_back(send(Sci::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line)));
    return shown;
}

} // namespace scrivlet::kit
