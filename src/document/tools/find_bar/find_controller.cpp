/*
 * Keeps the matches in step with the text, the query and the options, and runs the bar's
 * operations on them. Each search is labelled with the text version, query and options it was
 * started for, and matches count as current only while that label equals asked_for(). Public
 * operations go through when_matches_current(), which runs the matching *_now() method at once or
 * queues it; show() and land_replace_all() then drain the queue. Members are touched on the UI
 * thread, while the static functions search() and replace_all_in() do the pool's work from their
 * arguments alone. flush_change() has to precede every comparison or labelling by text_version_.
 */
#include "src/document/tools/find_bar/find_controller.h"

#include "src/document/error_texts/error_texts.h"
#include "src/document/tools/find_bar/editor_marks.h"
#include "src/kit/code_editor.h"
#include "src/kit/entity.h"
#include "src/kit/theme_registry.h"
#include "src/kit/utf8_text.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <iterator>
#include <utility>

namespace scrivlet {
namespace {

using kit::from_utf8;

// Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
bool is_enter(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

FindController::FindController(kit::CodeEditor& editor, kit::Entity& owner, TextSource text)
    : editor_(editor),
      owner_(owner),
      text_(std::move(text)),
      held_keys_(editor)
{
    // The highlight alphas follow the theme's appearance.
    style_find_highlights(editor_);
    // Lets this object see the editor's keys before the editor does, which pass_typeahead_to_bar()
    // relies on.
    editor_.installEventFilter(this);
    // A theme change needs no new search: the layers get their new look and the matches in hand
    // are painted again.
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, [this] {
        style_find_highlights(editor_);
        if (bar_open_)
            refresh_highlights();
    });
}

// If the view went first it deleted the inputs as its children, and the QPointers are null by now;
// deleting null does nothing, so either order of destruction works.
FindController::~FindController()
{
    // The inputs live in the bar's layout while it shows, but belong here.
    delete find_input_.data();
    delete replace_input_.data();
}

QLineEdit* FindController::find_input() const
{
    return find_input_;
}

QLineEdit* FindController::replace_input() const
{
    return replace_input_;
}

// Before the first open there is no input, and the query reads as empty, which the searches treat
// as nothing to look for.
std::string FindController::query() const
{
    return find_input_ ? find_input_->text().toStdString() : std::string();
}

std::string FindController::replacement() const
{
    return replace_input_ ? replace_input_->text().toStdString() : std::string();
}

// Hands the request out once: a second call returns null until something asks for the focus again.
QLineEdit* FindController::take_pending_focus()
{
    QLineEdit* input = pending_focus_;
    pending_focus_ = nullptr;
    return input;
}

// The inputs have no parent until the view adopts them. They are made once and kept when the bar
// closes, so the last query and replacement are still there at the next open.
void FindController::create_inputs()
{
    find_input_ = new QLineEdit;
    find_input_->setObjectName(QStringLiteral("editor-find-input"));
    find_input_->setPlaceholderText(QStringLiteral("查找"));
    replace_input_ = new QLineEdit;
    replace_input_->setObjectName(QStringLiteral("editor-replace-input"));
    replace_input_->setPlaceholderText(QStringLiteral("替换"));
    find_input_->installEventFilter(this);
    replace_input_->installEventFilter(this);
    connect(find_input_, &QLineEdit::textChanged, this, [this] {
        if (bar_open_)
            schedule_search();
    });
}

// Opening afresh without replace takes a selection within one line as the query; a selection with
// a line break, or an open replace row, leaves the old query. Calling this on an open bar only
// moves the focus and searches again.
void FindController::open(bool with_replace)
{
    if (!find_input_)
        create_inputs();
    const bool was_open = bar_open_;
    // Set before setText() below, whose textChanged handler ignores a closed bar. The delayed
    // search that handler may schedule is superseded by the immediate one at the end.
    bar_open_ = true;
    if (with_replace) {
        replace_row_open_ = true;
    } else if (!was_open && !replace_row_open_) {
        const kit::ByteRange selection = editor_.selection();
        const std::string selected = editor_.range_text(selection.start, selection.end);
        if (!selected.empty() && selected.find_first_of("\r\n") == std::string::npos) {
            find_input_->setText(from_utf8(selected));
            find_input_->selectAll();
        }
    }
    // With a query already there, asking for replace goes straight to the replacement input;
    // without one, the query has to be typed first.
    pending_focus_ = with_replace && !find_input_->text().isEmpty() ? replace_input_ : find_input_;
    if (was_open && !with_replace)
        find_input_->selectAll();
    search_in_background();
    owner_.notify();
}

// Drops the running work, the queued acts and the results, but keeps the options and the inputs'
// text for the next open.
void FindController::close()
{
    if (!bar_open_)
        return;
    // False before refresh_highlights() runs, since that is what makes it paint empty layers.
    bar_open_ = false;
    replace_row_open_ = false;
    search_slot_.clear();
    searching_.reset();
    replace_slot_.clear();
    replacing_.reset();
    waiting_acts_.clear();
    matches_.clear();
    truncated_ = false;
    error_.reset();
    // Makes has_result() false, so the next open shows no verdict until its first search ends.
    searched_.reset();
    pending_focus_ = nullptr;
    refresh_highlights();
    focus_editor();
    owner_.notify();
    // With the acts they waited for gone, keys go on to the editor.
    held_keys_.release();
}

// Runs on the pool, so it is static and reads no member. The query and options travel back in the
// outcome, so show() can label the matches with what was searched for and not with what the input
// holds by then.
FindController::Outcome FindController::search(
    std::string_view text, const std::string& query, const find::FindOptions& options)
{
    Outcome outcome;
    outcome.query = query;
    outcome.options = options;
    if (query.empty())
        return outcome;
    const auto pattern = find::FindPattern::build(query, options);
    if (!pattern) {
        outcome.error = error_texts::text(pattern.error());
        return outcome;
    }
    auto found = find::find_all(*pattern, text);
    if (!found) {
        outcome.error = error_texts::text(found.error());
        return outcome;
    }
    outcome.matches = std::move(found->matches);
    outcome.truncated = found->truncated;
    return outcome;
}

FindController::SearchedFor FindController::asked_for() const
{
    return {text_version_, query(), options_};
}

void FindController::search_in_background()
{
    // An edit still being completed counts before the search is labelled.
    editor_.flush_change();
    SearchedFor wanted = asked_for();
    // An empty query needs no pool: any running search is dropped and an empty result is shown at
    // once, which also lets waiting acts run.
    if (wanted.query.empty()) {
        search_slot_.clear();
        searching_.reset();
        show(Outcome{}, wanted.version);
        return;
    }
    // Copied before `wanted` is moved into the task. The result callback reads the version from
    // this copy, so it does not depend on the order in which the arguments are evaluated.
    searching_ = wanted;
    // Replacing the slot's task drops the earlier one, so only the newest result reaches show().
    // The snapshot is taken here on the UI thread; flattening it into one string is left to the
    // pool.
    search_slot_.replace(kit::run_in_background(
        this,
        [text = text_(), wanted = std::move(wanted)](
            const std::stop_token&) { return search(text.flatten(), wanted.query, wanted.options); },
        [this, version = searching_->version](Outcome outcome) { show(std::move(outcome), version); }));
}

void FindController::search_unless_under_way()
{
    // An empty optional equals no value, so this also starts a search when none is running.
    if (searching_ != asked_for())
        search_in_background();
}

// Takes over a finished search. The label in searched_ has to be set before run_waiting_acts(),
// which compares it with what is asked for now and would otherwise leave the acts waiting.
void FindController::show(Outcome outcome, std::uint64_t version)
{
    matches_ = std::move(outcome.matches);
    truncated_ = outcome.truncated;
    error_ = std::move(outcome.error);
    current_ = 0;
    searched_ = SearchedFor{version, std::move(outcome.query), outcome.options};
    searching_.reset();
    refresh_highlights();
    owner_.notify();
    run_waiting_acts();
}

void FindController::schedule_search()
{
    // Acts waiting for this text and query need not wait for typing to pause.
    if (!waiting_acts_.empty()) {
        search_in_background();
        return;
    }
    // The timer takes the slot of the running search, which is thereby dropped; a set searching_
    // would make search_unless_under_way() wait for a result that never comes. Each further key
    // restarts the 80 ms.
    searching_.reset();
    search_slot_.replace(kit::run_after(this, search_delay_ms, [this] { search_in_background(); }));
}

void FindController::text_changed()
{
    // Counted even while the bar is closed. The new number makes the matches stale at once, well
    // before the delayed search starts.
    ++text_version_;
    if (bar_open_)
        schedule_search();
}

bool FindController::matches_current()
{
    editor_.flush_change();
    return searched_ == asked_for();
}

// Acts may run inside this call or much later, so they must read the matches when they run and not
// capture them. A non-empty queue or a running replace-all sends even an act with current matches
// to the back, which keeps the order of the requests.
void FindController::when_matches_current(Act act)
{
    if (!replacing_ && waiting_acts_.empty() && matches_current()) {
        act();
        return;
    }
    waiting_acts_.push_back(std::move(act));
    held_keys_.hold();
    search_unless_under_way();
}

void FindController::run_waiting_acts()
{
    // Checked again before each act, because the one before may have edited the text or started a
    // replace-all.
    while (!replacing_ && !waiting_acts_.empty() && matches_current()) {
        const Act act = std::move(waiting_acts_.front());
        waiting_acts_.pop_front();
        // What an act leaves waiting itself goes before the acts after it.
        std::deque<Act> later = std::exchange(waiting_acts_, {});
        act();
        std::move(later.begin(), later.end(), std::back_inserter(waiting_acts_));
    }
    // The replacement's landing runs the acts after it.
    if (replacing_)
        return;
    // Held keys go on only when no act is left; otherwise the acts need a search for the text as
    // it is now.
    if (waiting_acts_.empty())
        held_keys_.release();
    else
        search_unless_under_way();
}

void FindController::refresh_highlights()
{
    if (!bar_open_) {
        paint_find_highlights(editor_, {}, std::nullopt);
        return;
    }
    // An empty list has no current match, and the check for it also keeps size() - 1 from
    // wrapping.
    paint_find_highlights(
        editor_, matches_, matches_.empty() ? std::nullopt : std::optional(std::min(current_, matches_.size() - 1)));
}

void FindController::step(int delta)
{
    when_matches_current([this, delta] { step_now(delta); });
}

void FindController::step_now(int delta)
{
    if (matches_.empty())
        return;
    // Signed, so that a step back from 0 can go below zero. With 5 matches, 0 - 1 gives -1, and
    // adding 5 lands on index 4; 4 + 1 gives 5 % 5 = 0.
    const auto count = static_cast<long long>(matches_.size());
    const long long next = (static_cast<long long>(current_) + delta) % count;
    current_ = static_cast<std::size_t>(next < 0 ? next + count : next);
    reveal_match(editor_, matches_[current_], reveal_offset_px);
    paint_current_highlight(editor_, matches_[current_]);
    owner_.notify();
}

void FindController::select_all_matches()
{
    when_matches_current([this] { select_all_now(); });
}

void FindController::select_all_now()
{
    if (matches_.empty())
        return;
    // Takes at most select_all_limit matches; the focus then moves to the editor so that typing
    // goes to the selections.
    select_ranges(editor_, matches_, find::select_all_limit);
    focus_editor();
    owner_.notify();
}

void FindController::replace_current()
{
    when_matches_current([this] { replace_current_now(); });
}

void FindController::replace_current_now()
{
    // Covers the empty list too, as 0 >= 0.
    if (current_ >= matches_.size())
        return;
    const find::MatchRange match = matches_[current_];
    // Inserted literally: '$1' stays '$1'. The view scrolls only to bring
    // the replacement into view.
    select_in_place(editor_, match);
    // Read back from the editor because select_in_place() clips the range to the text.
    const kit::ByteRange selection = editor_.selection();
    const std::string inserted = replacement();
    editor_.replace_range(selection, inserted);
    // In bytes, as toStdString() yields UTF-8: a selection starting at 10 replaced by "abc" puts
    // the caret at 13.
    const std::uint64_t caret = selection.start + inserted.size();
    select_in_place(editor_, {caret, caret});
    editor_.ensureCursorVisible();
    // The next match after the inserted text, so a replacement that itself
    // matches the query is not replaced again by the next Enter.
    when_matches_current([this, caret] { make_current_the_first_match_from(caret); });
}

void FindController::make_current_the_first_match_from(std::uint64_t position)
{
    // The act may have waited while the text changed, so the position can lie past the end by now.
    const std::uint64_t from = std::min<std::uint64_t>(position, editor_.length());
    const auto next = std::find_if(
        matches_.begin(), matches_.end(), [from](const find::MatchRange& range) { return range.start >= from; });
    // Wraps to the first match when none follows. With matches at 4, 20 and 31, position 13 picks
    // index 1 and position 40 picks index 0.
    current_ = next == matches_.end() ? 0 : static_cast<std::size_t>(next - matches_.begin());
    refresh_highlights();
    owner_.notify();
}

void FindController::replace_all()
{
    // Returns before anything is queued, so no keys are held for a request that has nothing to
    // replace.
    if (query().empty())
        return;
    when_matches_current([this] { replace_all_now(); });
}

void FindController::replace_all_now()
{
    if (error_ || matches_.empty())
        return;
    // The query, options and replacement are read when the act runs and then fixed in the request,
    // which a restart uses again.
    start_replace_all({query(), options_, replacement()});
}

FindController::Replaced FindController::replace_all_in(const std::string& text, const ReplaceRequest& request)
{
    const auto pattern = find::FindPattern::build(request.query, request.options);
    if (!pattern)
        return tl::make_unexpected(pattern.error());
    // Only a regular expression expands '$' groups; in a plain search '$1' goes in as typed.
    const bool expand = request.options.use_regex && request.with.find('$') != std::string::npos;
    auto replaced = pattern->replace_all(text, request.with, expand);
    if (!replaced)
        return tl::make_unexpected(replaced.error());
    // An unchanged text would still cost an undo step and a slow put-in.
    if (*replaced == text)
        return std::nullopt;
    return std::optional(std::move(*replaced));
}

// The task works on a copy of the request, and the original is kept in replacing_, which makes
// acts wait and allows a restart. The version taken with the snapshot tells at landing whether the
// result still fits.
void FindController::start_replace_all(ReplaceRequest request)
{
    editor_.flush_change();
    held_keys_.hold();
    replace_slot_.replace(kit::run_in_background(
        this, [text = text_(), request](const std::stop_token&) { return replace_all_in(text.flatten(), request); },
        [this, version = text_version_](Replaced replaced) { land_replace_all(std::move(replaced), version); }));
    replacing_ = std::move(request);
}

void FindController::land_replace_all(Replaced replaced, std::uint64_t version)
{
    // An edit that was not held, such as a paste with the mouse, reached
    // the text meanwhile: the result is for a text that is gone.
    editor_.flush_change();
    if (version != text_version_) {
        // Started at version 7 and landing at 8, the result is dropped and the same request runs
        // on the new text. The acts behind it keep waiting.
        start_replace_all(*std::exchange(replacing_, std::nullopt));
        return;
    }
    // Has to be cleared before run_waiting_acts(), which does nothing while a replacement is under
    // way.
    replacing_.reset();
    if (!replaced) {
        // A search that gives up part-way replaces nothing rather than some.
        error_ = error_texts::text(replaced.error());
        owner_.notify();
    } else if (*replaced) {
        replace_whole_text(editor_, **replaced);
        kit::free_in_background(std::move(**replaced));
        editor_.flush_change();
        // The matches belong to the old text now, so the waiting acts wait for this search. When
        // nothing was replaced they are still current, and the acts run at once.
        search_in_background();
    }
    run_waiting_acts();
}

void FindController::toggle_case()
{
    options_.match_case = !options_.match_case;
    toggled();
}

void FindController::toggle_whole_word()
{
    options_.whole_word = !options_.whole_word;
    toggled();
}

void FindController::toggle_regex()
{
    options_.use_regex = !options_.use_regex;
    toggled();
}

void FindController::toggled()
{
    // No typing delay here: a toggle is one complete request.
    search_in_background();
    // The toggle shows its new state before the search ends.
    owner_.notify();
}

void FindController::toggle_replace_row()
{
    replace_row_open_ = !replace_row_open_;
    if (find_input_)
        pending_focus_ = replace_row_open_ ? replace_input_ : find_input_;
    owner_.notify();
}

void FindController::focus_editor()
{
    editor_.setFocus(Qt::OtherFocusReason);
}

// Keys typed right after asking for the bar can all arrive before the bar
// shows and takes the focus; they belong to its input, not to the text.
bool FindController::pass_typeahead_to_bar(QEvent& event)
{
    if (!pending_focus_ || (event.type() != QEvent::KeyPress && event.type() != QEvent::InputMethod))
        return false;
    // A copy, because rendering takes and clears pending_focus_; as a QPointer it also turns null
    // if the input is deleted meanwhile.
    const QPointer<QLineEdit> input = pending_focus_;
    // Delivers the calls queued for the owner now, so that a pending render can show the bar
    // before this key is passed on.
    QCoreApplication::sendPostedEvents(&owner_, QEvent::MetaCall);
    // A request still pending means the bar has not been rendered, and the key then goes to the
    // editor as usual.
    if (pending_focus_ || !input || !input->isVisible())
        return false;
    // Passes through the input's event filter as well, so an Enter or Escape typed ahead works as
    // it does in the bar.
    QCoreApplication::sendEvent(input, &event);
    return true;
}

bool FindController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &editor_)
        return pass_typeahead_to_bar(*event);
    if (event->type() != QEvent::KeyPress || !bar_open_)
        return QObject::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (!is_enter(key))
        return QObject::eventFilter(watched, event);
    if (watched == replace_input_) {
        replace_current();
        return true;
    }
    // Ctrl is tested first, so Ctrl+Shift+Enter selects all matches instead of stepping back.
    if (key.modifiers() & Qt::ControlModifier)
        select_all_matches();
    else if (key.modifiers() & Qt::ShiftModifier)
        step(-1);
    else
        step(1);
    return true;
}

} // namespace scrivlet
