#include "src/document/tools/find_bar/find_controller.h"

#include "src/document/error_texts/error_texts.h"
#include "src/document/tools/find_bar/editor_marks.h"
#include "src/kit/code_editor.h"
#include "src/kit/entity.h"
#include "src/kit/theme_registry.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace scrivlet {
namespace {

QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool is_enter(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

FindController::FindController(kit::CodeEditor& editor, kit::Entity& owner, TextSource text)
    : editor_(editor),
      owner_(owner),
      text_(std::move(text))
{
    // The highlight alphas follow the theme's appearance.
    style_find_highlights(editor_);
    editor_.installEventFilter(this);
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, [this] {
        style_find_highlights(editor_);
        if (bar_open_)
            refresh_highlights();
    });
}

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

std::string FindController::query() const
{
    return find_input_ ? find_input_->text().toStdString() : std::string();
}

std::string FindController::replacement() const
{
    return replace_input_ ? replace_input_->text().toStdString() : std::string();
}

QLineEdit* FindController::take_pending_focus()
{
    QLineEdit* input = pending_focus_;
    pending_focus_ = nullptr;
    return input;
}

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

void FindController::open(bool with_replace)
{
    if (!find_input_)
        create_inputs();
    const bool was_open = bar_open_;
    bar_open_ = true;
    if (!was_open)
        drop_flat_text(/*keep=*/true);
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
    pending_focus_ = with_replace && !find_input_->text().isEmpty() ? replace_input_ : find_input_;
    if (was_open && !with_replace)
        find_input_->selectAll();
    search_in_background();
    owner_.notify();
}

void FindController::close()
{
    if (!bar_open_)
        return;
    bar_open_ = false;
    replace_row_open_ = false;
    search_slot_.clear();
    matches_.clear();
    truncated_ = false;
    error_.reset();
    searched_query_.reset();
    pending_focus_ = nullptr;
    drop_flat_text(/*keep=*/false);
    refresh_highlights();
    focus_editor();
    owner_.notify();
}

std::shared_ptr<const std::string> FindController::flatten(FlatText& flat, const TextSnapshot& text)
{
    {
        const std::scoped_lock lock(flat.mutex);
        if (flat.bytes && flat.of.same_version(text))
            return flat.bytes;
    }
    auto bytes = std::make_shared<const std::string>(text.flatten());
    const std::scoped_lock lock(flat.mutex);
    if (flat.keep) {
        flat.of = text;
        flat.bytes = bytes;
    }
    return bytes;
}

void FindController::drop_flat_text(bool keep)
{
    const std::scoped_lock lock(flat_->mutex);
    flat_->keep = keep;
    flat_->of = TextSnapshot();
    flat_->bytes.reset();
}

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

void FindController::run_find()
{
    const std::string text_query = query();
    // An edit still being completed reaches the snapshot, and the search it
    // schedules is covered by this one.
    const TextSnapshot text = text_query.empty() ? TextSnapshot() : text_();
    search_slot_.clear();
    const auto bytes = text_query.empty() ? std::make_shared<const std::string>() : flatten(*flat_, text);
    show(search(*bytes, text_query, options_), text_version_);
}

void FindController::search_in_background()
{
    std::string text_query = query();
    if (text_query.empty()) {
        run_find();
        return;
    }
    const std::uint64_t version = text_version_;
    search_slot_.replace(kit::run_in_background(
        this,
        [flat = flat_, text = text_(), text_query = std::move(text_query), options = options_](
            const std::stop_token&) { return search(*flatten(*flat, text), text_query, options); },
        [this, version](Outcome outcome) { show(std::move(outcome), version); }));
}

void FindController::show(Outcome outcome, std::uint64_t version)
{
    matches_ = std::move(outcome.matches);
    truncated_ = outcome.truncated;
    error_ = std::move(outcome.error);
    current_ = 0;
    searched_version_ = version;
    searched_query_ = std::move(outcome.query);
    searched_options_ = outcome.options;
    refresh_highlights();
    owner_.notify();
}

void FindController::schedule_search()
{
    search_slot_.replace(kit::run_after(this, search_delay_ms, [this] { search_in_background(); }));
}

void FindController::text_changed()
{
    ++text_version_;
    // A copy of an older text is never searched again; it only holds memory.
    if (bar_open_) {
        drop_flat_text(/*keep=*/true);
        schedule_search();
    }
}

bool FindController::matches_current()
{
    editor_.flush_change();
    return searched_version_ == text_version_ && searched_query_ == query() && searched_options_ == options_;
}

void FindController::refresh_highlights()
{
    if (!bar_open_) {
        paint_find_highlights(editor_, {}, std::nullopt);
        return;
    }
    paint_find_highlights(
        editor_, matches_, matches_.empty() ? std::nullopt : std::optional(std::min(current_, matches_.size() - 1)));
}

void FindController::step(int delta)
{
    if (!matches_current())
        run_find();
    if (matches_.empty())
        return;
    const auto count = static_cast<long long>(matches_.size());
    const long long next = (static_cast<long long>(current_) + delta) % count;
    current_ = static_cast<std::size_t>(next < 0 ? next + count : next);
    reveal_match(editor_, matches_[current_], reveal_offset_px);
    paint_current_highlight(editor_, matches_[current_]);
    owner_.notify();
}

void FindController::select_all_matches()
{
    if (!matches_current())
        run_find();
    if (matches_.empty())
        return;
    select_ranges(editor_, matches_, find::select_all_limit);
    focus_editor();
    owner_.notify();
}

void FindController::replace_current()
{
    if (!matches_current())
        run_find();
    if (current_ >= matches_.size())
        return;
    const find::MatchRange match = matches_[current_];
    // Inserted literally: '$1' stays '$1'. The view scrolls only to bring
    // the replacement into view.
    select_in_place(editor_, match);
    const kit::ByteRange selection = editor_.selection();
    const std::string inserted = replacement();
    editor_.replace_range(selection, inserted);
    const std::uint64_t caret = selection.start + inserted.size();
    select_in_place(editor_, {caret, caret});
    editor_.ensureCursorVisible();
    run_find();
    // The next match after the inserted text, so a replacement that itself
    // matches the query is not replaced again by the next Enter.
    const std::uint64_t from = std::min<std::uint64_t>(caret, editor_.length());
    const auto next = std::find_if(
        matches_.begin(), matches_.end(), [from](const find::MatchRange& range) { return range.start >= from; });
    current_ = next == matches_.end() ? 0 : static_cast<std::size_t>(next - matches_.begin());
    refresh_highlights();
    owner_.notify();
}

void FindController::replace_all()
{
    const std::string text_query = query();
    if (text_query.empty())
        return;
    run_find();
    if (error_ || matches_.empty())
        return;
    const auto pattern = find::FindPattern::build(text_query, options_);
    if (!pattern)
        return;
    const std::string with = replacement();
    const bool expand = options_.use_regex && with.find('$') != std::string::npos;
    const auto replaced = pattern->replace_all(editor_.text_utf8(), with, expand);
    // A search that gives up part-way replaces nothing rather than some.
    if (!replaced) {
        error_ = error_texts::text(replaced.error());
        owner_.notify();
        return;
    }
    replace_whole_text(editor_, *replaced);
    run_find();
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
    const QPointer<QLineEdit> input = pending_focus_;
    QCoreApplication::sendPostedEvents(&owner_, QEvent::MetaCall);
    if (pending_focus_ || !input || !input->isVisible())
        return false;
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
    if (key.modifiers() & Qt::ControlModifier)
        select_all_matches();
    else if (key.modifiers() & Qt::ShiftModifier)
        step(-1);
    else
        step(1);
    return true;
}

} // namespace scrivlet
