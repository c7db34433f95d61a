#include "src/kit/code_editor.h"
#include "src/kit/code_editor_state.h"

#include "src/kit/code_editor/sliced_put.h"
#include "src/kit/code_editor/sliced_replay.h"
#include "src/kit/code_editor/wrap_scheduler.h"
#include "src/kit/code_editor_input.h"
#include "src/kit/executor.h"
#include "src/kit/first_paint.h"
#include "src/kit/font_families.h"
#include "src/kit/repaints_held.h"
#include "src/kit/theme_registry.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <Qsci/qscicommandset.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>

namespace scrivlet::kit {

// The styles after the token kinds': the hidden tails of long lines, and
// the note under such a line.
int CodeEditor::hidden_style()
{
    return StyleApplier::token_style(syntax_token_kinds().size());
}

int CodeEditor::note_style()
{
    return StyleApplier::token_style(syntax_token_kinds().size() + 1);
}

// The library's document as the editor's parts see it.
class CodeEditor::Held final : public HeldText {
public:
    explicit Held(const CodeEditor& editor) : editor_(editor) {}

    std::size_t held_position(std::size_t offset) const override { return editor_.held_position(offset); }
    std::size_t text_offset(std::size_t position) const override
    {
        return editor_.text_offset(static_cast<long>(position));
    }
    std::size_t text_line_count() const override { return editor_.text_line_count(); }
    std::size_t text_line_start(std::size_t line) const override { return editor_.text_line_start(line); }
    long held_line_count() const override { return editor_.SendScintilla(SCI_GETLINECOUNT); }
    long held_line_at(std::size_t position) const override { return editor_.line_at(position); }
    bool ends_in_piece_break(long line) const override
    {
        return !editor_.state_->pieces_.empty()
            && editor_.state_->pieces_.is_break(static_cast<std::size_t>(
                editor_.SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line))));
    }

private:
    const CodeEditor& editor_;
};

// The editor as its wrap scheduler sees it.
class CodeEditor::WrapHost final : public WrapScheduler::Host {
public:
    explicit WrapHost(CodeEditor& editor) : editor_(editor) {}

    std::size_t text_offset(long position) const override { return editor_.text_offset(position); }
    std::size_t text_length() const override { return editor_.held_text_length(); }
    const std::vector<std::size_t>& piece_breaks() const override { return editor_.state_->pieces_.breaks(); }
    std::pair<int, int> wrap_area() const override { return {editor_.viewport()->width(), editor_.text_left()}; }
    bool taking_value() const override { return editor_.replacing_text(); }
    bool has_style_source() const override { return static_cast<bool>(editor_.state_->style_source_); }
    bool styles_waiting() const override { return !editor_.state_->styles_.empty(); }
    void apply_waiting_styles(std::size_t start, std::size_t end) override { editor_.apply_waiting_styles(start, end); }
    void end_styling() override { editor_.end_styling(); }
    void hold_frame() override { editor_.hold_frame(); }
    void drop_held_frame() override { editor_.state_->held_frame_ = QImage(); }

private:
    CodeEditor& editor_;
};

namespace {

long colour_value(const QColor& colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// Whether an assistive tool is active, as the activation reports tell.
bool tool_active = false;

// The library's interface counts the characters from the text's start to
// the caret on every caret move, which costs milliseconds per key deep in a
// long text. It is worth that only while an assistive tool reads it.
QAccessibleInterface* plain_editor_interface(const QString&, QObject* object)
{
    auto* editor = qobject_cast<CodeEditor*>(object);
    if (!editor || (!editor->plain_accessibility() && tool_active))
        return nullptr;
    return new QAccessibleWidget(editor, QAccessible::EditableText);
}

// An assistive tool that starts later gets the library's interface for the
// editors that are not long texts: their plain ones go, and the next query
// makes the library's.
class ToolStartObserver : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        tool_active = active;
        if (!active)
            return;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* editor = qobject_cast<CodeEditor*>(widget);
            if (!editor || editor->plain_accessibility())
                continue;
            QAccessibleInterface* made = QAccessible::queryAccessibleInterface(editor);
            if (made && !made->textInterface())
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
    }
};

// Input that could edit or move in the text: it must find the text in place,
// or what it typed would land in an empty editor and then be overwritten.
// A key's shortcut check is not such input, nor the press of a modifier
// alone (the first half of a shortcut): a key the editor takes comes as a
// key press next, and a program command reads or edits the editor through
// calls that put the text in first.
class FillBeforeInput : public QObject {
public:
    FillBeforeInput(QObject* parent, std::function<void()> fill) : QObject(parent), fill_(std::move(fill)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!modifier_alone(*static_cast<QKeyEvent*>(event)))
                fill_();
            break;
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop: fill_(); break;
        default: break;
        }
        return false;
    }

private:
    static bool modifier_alone(const QKeyEvent& key)
    {
        switch (key.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr: return true;
        default: return false;
        }
    }

    std::function<void()> fill_;
};

// The part of an opened text whose characters are measured before it shows.
constexpr std::size_t font_sample_bytes = 64 * 1024;

// Each distinct printable character of the start of `text` once, in UTF-8.
std::string distinct_characters(std::string_view text)
{
    const std::string_view start = text.substr(0, font_sample_bytes);
    QList<uint> points = QString::fromUtf8(start.data(), static_cast<qsizetype>(start.size())).toUcs4();
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.erase(points.begin(), std::upper_bound(points.begin(), points.end(), uint(' ')));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size()).toStdString();
}

} // namespace

CodeEditor::CodeEditor(QWidget* parent) : QsciScintilla(parent), state_(std::make_unique<State>())
{
    state_->wrap_ = std::make_unique<WrapScheduler>(*this, std::make_unique<WrapHost>(*this));
    // Installed after the library's own, so asked first.
    static const bool plain_factory_installed = [] {
        QAccessible::installFactory(plain_editor_interface);
        tool_active = QAccessible::isActive();
        static ToolStartObserver observer;
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    (void)plain_factory_installed;
    setUtf8(true);
    setEolMode(QsciScintilla::EolUnix);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    setAutoIndent(true);
    setCaretLineVisible(true);
    setMarginType(0, QsciScintilla::NumberMargin);
    setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    // Braces are matched here, within a reach (code_editor_braces.cpp).
    setBraceMatching(QsciScintilla::NoBraceMatch);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &CodeEditor::match_braces);
    // Only the "before" notifications: the library's handling of the "after"
    // ones walks the text from its start, which costs milliseconds per key in
    // a long document.
    SendScintilla(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE | SC_MOD_CONTAINER);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this, &CodeEditor::on_modified);
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this,
        [this](int position) { state_->wrap_->colour_ahead_of_wrap(position); });
    // The library's own line-count signal needs notifications we switch off.
    state_->margin_follows_lines_ =
        state_->changes_.subscribe([this](const TextChange&) { update_line_number_width(); });
    state_->long_lines_follow_edits_ =
        state_->changes_.subscribe([this](const TextChange& change) { fit_edited_lines(change); });
    state_->folds_follow_lines_ =
        state_->changes_.subscribe([this](const TextChange& change) { shift_pending_folds(change); });
    connect(&ThemeRegistry::instance(), &ThemeRegistry::changed, this, &CodeEditor::apply_theme);
    apply_theme();
    update_line_number_width();
    install_editor_input_rules(this);
}

// The library's accessible text would hold the breaks and count in its own
// positions: once an editor holds pieces, assistive tools get the plain
// interface, as for long texts.
void CodeEditor::keep_breaks_from_accessibility()
{
    if (!state_->pieces_.empty())
        use_plain_accessibility();
}

void CodeEditor::use_plain_accessibility()
{
    if (state_->plain_accessibility_)
        return;
    state_->plain_accessibility_ = true;
    // An interface made before now is the library's: it goes, and the next
    // query makes the plain one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void CodeEditor::set_tab_size(int columns)
{
    // A new tab width drops every line's layout.
    state_->wrap_->lay_out_again(0);
    setTabWidth(columns);
    setIndentationWidth(columns);
}

void CodeEditor::set_line_numbers(bool shown)
{
    state_->line_numbers_ = shown;
    update_line_number_width();
}

void CodeEditor::set_soft_wrap(bool wrap)
{
    setWrapMode(wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

void CodeEditor::setWrapMode(WrapMode mode)
{
    state_->wrap_->change_wrap_mode([this, mode] { QsciScintilla::setWrapMode(mode); });
}

void CodeEditor::await_colours(bool awaited)
{
    state_->wrap_->await_colours(awaited);
}

void CodeEditor::set_editor_font(const std::optional<QString>& family, double pixel_size)
{
    QFont font = family ? QFont(installed_family(*family)) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    // Scintilla sizes its styles in points; a pixel-sized font would reach
    // it as size -1.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    font.setPointSizeF(std::max(1.0, pixel_size) * 72.0 / dpi);
    setFont(font);
    apply_theme();
    // The margin was measured in the previous font.
    state_->margin_digits_ = 0;
    update_line_number_width();
}

TextParts CodeEditor::text_parts() const
{
    finish_taking_value();
    if (const std::string* held = state_->opening_.text())
        return {*held, {}};
    if (!state_->pieces_.empty()) {
        state_->text_without_breaks_ = held_bytes(0, static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH)));
        return {state_->text_without_breaks_, {}};
    }
    const std::size_t total = length();
    const auto gap = std::min(static_cast<std::size_t>(SendScintilla(SCI_GETGAPPOSITION)), total);
    return {held_view(0, gap), held_view(gap, total)};
}

// A range of library positions on one side of the buffer's gap, in place.
std::string_view CodeEditor::held_view(std::size_t start, std::size_t end) const
{
    if (start >= end)
        return {};
    const auto* data = reinterpret_cast<const char*>(
        SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), static_cast<long>(end - start)));
    return {data, end - start};
}

std::string CodeEditor::text_utf8() const
{
    const TextParts parts = text_parts();
    std::string text;
    text.reserve(parts.size());
    text.append(parts.head);
    text.append(parts.tail);
    return text;
}

std::string CodeEditor::range_text(std::size_t start, std::size_t end) const
{
    settle_held_value();
    return held_bytes(held_position(start), held_position(end));
}

std::string_view CodeEditor::read(std::size_t start, std::size_t end, std::string& scratch) const
{
    if (!state_->pieces_.empty()) {
        scratch = range_text(start, end);
        return scratch;
    }
    const TextParts parts = text_parts();
    const std::size_t split = parts.head.size();
    if (end <= split)
        return parts.head.substr(start, end - start);
    if (start >= split)
        return parts.tail.substr(start - split, end - start);
    scratch.assign(parts.head.substr(start));
    scratch.append(parts.tail.substr(0, end - split));
    return scratch;
}

// The library's bytes of [start, end) without the breaks among them.
std::string CodeEditor::held_bytes(std::size_t start, std::size_t end) const
{
    end = std::min(end, static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH)));
    if (start >= end)
        return {};
    // Read in place on each side of the buffer's gap, which stays where it
    // is: one copy of megabytes, not two.
    const auto gap = std::clamp(static_cast<std::size_t>(SendScintilla(SCI_GETGAPPOSITION)), start, end);
    const auto breaks = std::lower_bound(state_->pieces_.breaks().begin(), state_->pieces_.breaks().end(), start);
    std::string plain;
    plain.reserve(
        end - start - static_cast<std::size_t>(std::lower_bound(breaks, state_->pieces_.breaks().end(), end) - breaks));
    auto next_break = breaks;
    const auto append = [&](std::size_t from, std::size_t to) {
        if (from >= to)
            return;
        const char* held = held_view(from, to).data();
        for (; next_break != state_->pieces_.breaks().end() && *next_break < to; ++next_break) {
            plain.append(held, *next_break - from);
            held += *next_break + 1 - from;
            from = *next_break + 1;
        }
        plain.append(held, to - from);
    };
    append(start, gap);
    append(gap, end);
    return plain;
}

// Where a break sits before the character, the library's step back from
// the character's held position lands on a real byte: breaks are held
// before the offsets they sit at.
std::string CodeEditor::character_before(std::size_t position) const
{
    if (position == 0)
        return {};
    settle_held_value();
    const auto start =
        text_offset(SendScintilla(SCI_POSITIONBEFORE, static_cast<unsigned long>(held_position(position))));
    return range_text(start, position);
}

std::string CodeEditor::character_at(std::size_t position) const
{
    if (position >= length())
        return {};
    settle_held_value();
    std::size_t held = held_position(position);
    while (state_->pieces_.is_break(held))
        ++held;
    const std::size_t end = text_offset(SendScintilla(SCI_POSITIONAFTER, static_cast<unsigned long>(held)));
    return range_text(position, end);
}

std::size_t CodeEditor::length() const
{
    finish_taking_value();
    if (const std::string* held = state_->opening_.text())
        return held->size();
    return static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH)) - state_->pieces_.breaks().size();
}

std::size_t CodeEditor::text_line_of(std::size_t offset) const
{
    settle_held_value();
    const std::size_t held = held_position(std::min(offset, length()));
    return static_cast<std::size_t>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(held)))
        - state_->pieces_.breaks_before(held);
}

std::size_t CodeEditor::text_line_count() const
{
    // The rest of a text going in knows its lines already.
    if (state_->rest_of_text_.has_rest())
        return state_->rest_of_text_.line_ends() + 1 - state_->pieces_.breaks().size();
    return text_line_of(length()) + 1;
}

// Text line `line` is held from library line line + k, for the least k at
// which the breaks before that line's start number no more than k: each
// library line holds one break at most, so that count falls by one or
// stays as k grows.
std::size_t CodeEditor::text_line_start(std::size_t line) const
{
    settle_held_value();
    const auto held_lines = static_cast<std::size_t>(SendScintilla(SCI_GETLINECOUNT));
    const auto held_start = [this, held_lines](std::size_t held_line) {
        if (held_line >= held_lines)
            return static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
        return static_cast<std::size_t>(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(held_line)));
    };
    std::size_t low = 0;
    std::size_t high = state_->pieces_.breaks().size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (line + middle >= held_lines || state_->pieces_.breaks_before(held_start(line + middle)) <= middle)
            high = middle;
        else
            low = middle + 1;
    }
    return text_offset(static_cast<long>(held_start(line + low)));
}

void CodeEditor::set_value(std::string_view text)
{
    replace_range({0, length()}, text);
}

// The editor as a text put in by slices sees it.
class CodeEditor::PutHost final : public SlicedPut::Host {
public:
    explicit PutHost(CodeEditor& editor) : editor_(editor) {}

    std::string text() const override { return editor_.range_text(0, editor_.length()); }
    void own_step(bool inside) override { editor_.state_->own_step_ = inside; }
    void text_emptied() override { editor_.forget_line_display(); }
    void text_filled(std::size_t length) override
    {
        editor_.record_removal();
        editor_.cut_long_pieces(0, length);
    }

private:
    CodeEditor& editor_;
};

// The editor as an undo or redo by slices sees it.
class CodeEditor::ReplayHost final : public SlicedReplay::Host {
public:
    explicit ReplayHost(CodeEditor& editor) : editor_(editor) {}

    void replay_library_step(bool redoing) override
    {
        if (redoing)
            editor_.QsciScintilla::redo();
        else
            editor_.QsciScintilla::undo();
        // Its last change is read before the next step moves the text.
        editor_.flush_change();
        // As when a text is taken: the display's state of the text going
        // out is cleared while it costs nothing, rather than line by line
        // of the text coming in.
        if (editor_.SendScintilla(SCI_GETLENGTH) == 0)
            editor_.forget_line_display();
    }
    void flush_change() override { editor_.flush_change(); }
    QObject* goes_on_over_turns() override
    {
        // Nothing was drawn since the replay began.
        editor_.hold_frame();
        auto* filter = new FillBeforeInput(&editor_, [this] { editor_.finish_taking_value(); });
        qApp->installEventFilter(filter);
        emit editor_.change_under_way();
        return filter;
    }
    void send(const TextChange& change) override { editor_.state_->changes_.send(change); }

private:
    CodeEditor& editor_;
};

CodeEditor::~CodeEditor() = default;

void CodeEditor::set_language(std::string language)
{
    state_->language_ = std::move(language);
}

const std::string& CodeEditor::language() const
{
    return state_->language_;
}

bool CodeEditor::taking_value() const
{
    return replacing_text() || state_->rest_of_text_.has_rest();
}

bool CodeEditor::replacing_text() const
{
    return state_->put_ != nullptr || state_->replay_ != nullptr;
}

EventSource<TextChange>& CodeEditor::changes()
{
    return state_->changes_;
}

bool CodeEditor::composing() const
{
    return state_->preedit_.has_value();
}

bool CodeEditor::plain_accessibility() const
{
    return state_->plain_accessibility_;
}

CodeEditor::MatchedBraces CodeEditor::matched_braces() const
{
    return state_->matched_braces_;
}

std::size_t CodeEditor::held_position(std::size_t offset) const
{
    return state_->pieces_.to_library(offset);
}

std::size_t CodeEditor::text_offset(long position) const
{
    return state_->pieces_.to_text(static_cast<std::size_t>(position));
}

void CodeEditor::take_value(std::string text)
{
    if (text.size() >= sliced_value_bytes) {
        start_taking_value(std::move(text));
        return;
    }
    replace_held({0, length()}, text, &text);
    show_start();
}

// The undo step stays open from the removal of the old text to the last
// slice, and nothing but the slices edits meanwhile: every entry that reads
// or edits puts the rest in first, and so does any input, caught before it
// reaches a widget.
void CodeEditor::start_taking_value(std::string text)
{
    settle_held_value();
    flush_change();
    // Half a text is never shown, nor asked to be coloured.
    hold_frame();
    viewport()->setUpdatesEnabled(false);
    auto* filter = new FillBeforeInput(this, [this] { finish_taking_value(); });
    qApp->installEventFilter(filter);
    state_->put_ = std::make_unique<SlicedPut>(*this, std::make_unique<PutHost>(*this), std::move(text), filter);
    state_->put_number_ = ++state_->taken_values_;
    emit change_under_way();
    put_taken_slice();
}

void CodeEditor::put_taken_slice()
{
    state_->programmatic_ = true;
    const bool more = state_->put_->step();
    state_->programmatic_ = false;
    if (!more) {
        end_taking_value();
        return;
    }
    QTimer::singleShot(0, this, [this, number = state_->put_number_] {
        if (state_->put_ && state_->put_number_ == number)
            put_taken_slice();
    });
}

void CodeEditor::end_taking_value()
{
    const std::unique_ptr<SlicedPut> put = std::move(state_->put_);
    // Removed while the filter may be the one calling: deleted afterwards.
    qApp->removeEventFilter(put->input_filter());
    put->input_filter()->deleteLater();
    state_->held_frame_ = QImage();
    show_start();
    viewport()->setUpdatesEnabled(true);
    state_->wrap_->resume_idle();
    state_->changes_.send(put->take_change());
}

void CodeEditor::replay(bool redoing)
{
    finish_taking_value();
    if (composing()) {
        cancel_composition();
        return;
    }
    // An edit not yet complete is cut and its step closed first.
    flush_change();
    record_removal();
    state_->last_reinsertion_.reset();
    state_->replay_ = std::make_unique<SlicedReplay>(std::make_unique<ReplayHost>(*this), redoing);
    state_->replay_number_ = ++state_->taken_values_;
    // Whether the step goes on past the library's first is known only once
    // that is replayed: nothing of it is drawn before.
    viewport()->setUpdatesEnabled(false);
    replay_step();
}

// A step of the user's made of joined library steps goes a library step
// per loop turn, under the same guard as a text going in.
void CodeEditor::replay_step()
{
    if (!state_->replay_->step()) {
        end_replay();
        return;
    }
    QTimer::singleShot(0, this, [this, number = state_->replay_number_] {
        if (state_->replay_ && state_->replay_number_ == number)
            replay_step();
    });
}

void CodeEditor::end_replay()
{
    const std::unique_ptr<SlicedReplay> replay = std::move(state_->replay_);
    state_->held_frame_ = QImage();
    viewport()->setUpdatesEnabled(true);
    if (QObject* filter = replay->input_filter()) {
        qApp->removeEventFilter(filter);
        filter->deleteLater();
        state_->wrap_->resume_idle();
    }
    keep_breaks_from_accessibility();
    ensureCursorVisible();
    replay->send_rest();
}

void CodeEditor::send_change(TextChange change)
{
    if (state_->replay_ && state_->replay_->collect(change))
        return;
    state_->changes_.send(change);
}

void CodeEditor::finish_taking_value() const
{
    auto* self = const_cast<CodeEditor*>(this);
    while (self->state_->put_ && !self->state_->put_->putting())
        self->put_taken_slice();
    while (self->state_->replay_ && !self->state_->replay_->stepping())
        self->replay_step();
    if (self->state_->rest_of_text_.has_rest()) {
        while (self->state_->rest_of_text_.put_rest_slice(*self)) {}
        self->end_putting_rest();
    }
}

void CodeEditor::set_initial_value(std::string text)
{
    finish_taking_value();
    if (!work_held_for_paint()) {
        put_initial_value(text);
        return;
    }
    state_->opening_.hold(
        std::move(text), [this] { return prepare_text(); }, this, [this] { settle_once_prepared(true); });
    const std::string& held = *state_->opening_.text();
    // With more lines than the screen has rows the text needs the scroll bar:
    // shown with the window, it is not shown later as the text goes in, and
    // showing a widget under the pointer asks the display server where the
    // pointer is and waits for its answer, tens of milliseconds while the
    // server is still busy with the first frames.
    if (more_lines_than_screen_rows(held))
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fill_before_input([this] { settle_held_value(); });
    // The fonts for the text's characters, fallbacks included, are found and
    // their glyphs measured in a turn of their own, which would otherwise
    // fall to the paint that first shows the text and to the first lines
    // wrapped after it.
    after_first_paint(this, [this, sample = distinct_characters(held)] {
        SendScintilla(SCI_TEXTWIDTH, static_cast<unsigned long>(STYLE_DEFAULT), sample.c_str());
    });
    after_first_paint(this, [this] { settle_once_prepared(false); });
}

void CodeEditor::after_opening_text(std::function<void()> work)
{
    state_->opening_.after_opening(std::move(work));
}

// After the first paint the held text goes in once its document is ready.
void CodeEditor::settle_once_prepared(bool document_done)
{
    if (state_->opening_.ready(document_done))
        settle_held_value();
}

void CodeEditor::settle_held_value() const
{
    finish_taking_value();
    if (!state_->opening_.holding())
        return;
    auto* self = const_cast<CodeEditor*>(this);
    TextLoader::Taken taken = self->state_->opening_.take();
    self->stop_filling_before_input();
    // Putting the text in reconfigures the library's bars over the still
    // empty document first, which would hide the bar shown for the text
    // for a moment: a range of one keeps it until the text's own comes.
    const bool bar_kept = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    if (bar_kept)
        verticalScrollBar()->setMaximum(std::max(1, verticalScrollBar()->maximum()));
    if (taken.document)
        self->take_prepared_text(std::move(taken.document));
    else
        self->put_initial_value(*taken.text);
    // The library itself never keeps the bar on (see set_initial_value).
    if (bar_kept)
        self->setVerticalScrollBarPolicy(
            SendScintilla(SCI_GETVSCROLLBAR) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Not inside the read or edit that put the text in.
    for (auto& work : taken.after_opening)
        post_to_ui(self, std::move(work));
}

bool CodeEditor::more_lines_than_screen_rows(std::string_view text) const
{
    const QScreen* shown_on = screen();
    const long row_height = std::max(1L, SendScintilla(SCI_TEXTHEIGHT, 0UL));
    const long rows = (shown_on ? shown_on->geometry().height() : 0) / row_height + 1;
    long lines = 1;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos && lines <= rows; at = text.find('\n', at + 1))
        ++lines;
    return lines > rows;
}

PreparedText CodeEditor::prepare_text() const
{
    // Sized by the first text added, the buffers get that text's size and
    // a few bytes: sized exactly here, a text that filled them would double
    // them (its bytes and their styles) and keep them doubled.
    return PreparedText(
        reinterpret_cast<void*>(SendScintilla(SCI_CREATELOADER, 0UL, static_cast<long>(SC_DOCUMENTOPTION_DEFAULT))));
}

void CodeEditor::take_prepared_text(PreparedText text)
{
    settle_held_value();
    flush_change();
    {
        // As with a text put in, wrapping goes on afterwards, visible lines first.
        const WrapPause pause(*this);
        show_prepared(text);
        fit_long_lines_of_text();
        show_start();
    }
    // The library builds its table of display rows, one entry per line, the
    // first time a line wraps into several rows, all at once: for half a
    // million short lines that held the window for a tenth of a second at
    // the first switch to a narrower pane. Built over the first lines of a
    // text of many, it grows with the rest; for a text held whole, built
    // right after it, in a turn of its own, it costs the wait for the text.
    if (text.has_rest()) {
        build_display_rows();
        start_putting_rest(std::move(text));
    } else if (wrapMode() != WrapNone) {
        post_to_ui(this, [this] { build_display_rows(); });
    }
    state_->styles_.clear();
    state_->wrap_->forget_colours();
    update_line_number_width();
    keep_breaks_from_accessibility();
}

void CodeEditor::fill_before_input(std::function<void()> fill)
{
    state_->fill_before_input_ = new FillBeforeInput(this, std::move(fill));
    installEventFilter(state_->fill_before_input_);
    viewport()->installEventFilter(state_->fill_before_input_);
}

void CodeEditor::stop_filling_before_input()
{
    // Removed while the filter may be the one calling: deleted afterwards.
    removeEventFilter(state_->fill_before_input_);
    viewport()->removeEventFilter(state_->fill_before_input_);
    state_->fill_before_input_->deleteLater();
    state_->fill_before_input_ = nullptr;
}

void CodeEditor::build_display_rows()
{
    SendScintilla(SCI_SETFOLDEXPANDED, 0UL, 0L);
    SendScintilla(SCI_SETFOLDEXPANDED, 0UL, 1L);
}

void CodeEditor::start_putting_rest(PreparedText text)
{
    state_->rest_of_text_ = std::move(text);
    fill_before_input([this] { finish_taking_value(); });
    QTimer::singleShot(0, this, [this] { put_rest_slice(); });
}

void CodeEditor::put_rest_slice()
{
    // Put in by a read or input meanwhile.
    if (!state_->rest_of_text_.has_rest())
        return;
    if (!state_->rest_of_text_.put_rest_slice(*this)) {
        end_putting_rest();
        return;
    }
    QTimer::singleShot(0, this, [this] { put_rest_slice(); });
}

void CodeEditor::end_putting_rest()
{
    stop_filling_before_input();
    update_line_number_width();
    // Not inside the read or input that put the rest in.
    if (state_->folds_after_rest_) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (const auto ranges = std::exchange(state_->folds_after_rest_, std::nullopt))
                    set_fold_ranges(*ranges);
            },
            Qt::QueuedConnection);
    }
}

std::size_t CodeEditor::whole_text_length() const
{
    return state_->rest_of_text_.held_bytes() - state_->pieces_.breaks().size();
}

std::size_t CodeEditor::held_text_length() const
{
    const auto held = static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    return held - state_->pieces_.breaks_before(held);
}

void CodeEditor::show_prepared(PreparedText& text)
{
    // These settings belong to the library's document, not to the view.
    const long read_only = SendScintilla(SCI_GETREADONLY);
    const long tab_width = SendScintilla(SCI_GETTABWIDTH);
    const long indent = SendScintilla(SCI_GETINDENT);
    const long use_tabs = SendScintilla(SCI_GETUSETABS);
    const long tab_indents = SendScintilla(SCI_GETTABINDENTS);
    const long backspace_unindents = SendScintilla(SCI_GETBACKSPACEUNINDENTS);
    const long eol_mode = SendScintilla(SCI_GETEOLMODE);
    const long code_page = SendScintilla(SCI_GETCODEPAGE);
    state_->pieces_.assign(std::move(text.breaks_));
    state_->numbered_layout_ = {-1, 0};
    void* document = text.to_document();
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    // The loader's own reference; the view holds the document now.
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);
    SendScintilla(SCI_SETCODEPAGE, static_cast<unsigned long>(code_page));
    SendScintilla(SCI_SETEOLMODE, static_cast<unsigned long>(eol_mode));
    SendScintilla(SCI_SETTABWIDTH, static_cast<unsigned long>(tab_width));
    SendScintilla(SCI_SETINDENT, static_cast<unsigned long>(indent));
    SendScintilla(SCI_SETUSETABS, static_cast<unsigned long>(use_tabs));
    SendScintilla(SCI_SETTABINDENTS, static_cast<unsigned long>(tab_indents));
    SendScintilla(SCI_SETBACKSPACEUNINDENTS, static_cast<unsigned long>(backspace_unindents));
    // A loader collects no undo steps; edits from here on are undoable.
    SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETREADONLY, static_cast<unsigned long>(read_only));
}

void CodeEditor::put_initial_value(std::string_view text)
{
    finish_taking_value();
    flush_change();
    const bool read_only = isReadOnly();
    {
        const WrapPause pause(*this);
        setReadOnly(false);
        // Notes belong to the text going out; the new one's come with it.
        SendScintilla(SCI_ANNOTATIONCLEARALL);
        SendScintilla(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_HIDDEN);
        state_->hidden_.clear();
        state_->programmatic_ = true;
        SendScintilla(SCI_SETTARGETRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
        state_->pieces_.clear();
        std::vector<std::size_t> breaks;
        const std::string held = DisplayPieces::with_breaks(text, 0, breaks);
        const std::string_view put = held.empty() ? text : std::string_view(held);
        SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(put.size()), put.data());
        state_->pieces_.assign(std::move(breaks));
        state_->numbered_layout_ = {-1, 0};
        state_->programmatic_ = false;
        show_start();
        SendScintilla(SCI_EMPTYUNDOBUFFER);
        setReadOnly(read_only);
    }
    update_line_number_width();
    keep_breaks_from_accessibility();
}

// The caret and the view at the start, without the library's scroll to the
// caret, which would lay out the first line before the paint does.
void CodeEditor::show_start()
{
    SendScintilla(SCI_SETEMPTYSELECTION, 0UL);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, 0UL);
    SendScintilla(SCI_SETXOFFSET, 0UL);
}

// With wrapping on while a text goes in, every line would be laid out at
// once; switched on afterwards, visible lines wrap first and the rest lazily.
// The horizontal bar, which the library shows only without wrapping, stays
// hidden meanwhile: showing it and hiding it again each ask the display
// server where the pointer is, and just after the window's first paint the
// server answers only once it has taken that whole frame.
CodeEditor::WrapPause::WrapPause(CodeEditor& editor)
    : editor_(editor),
      mode_(editor.wrapMode()),
      horizontal_bar_(editor.SendScintilla(SCI_GETHSCROLLBAR))
{
    if (mode_ == WrapNone)
        return;
    editor_.SendScintilla(SCI_SETHSCROLLBAR, 0UL);
    editor_.setWrapMode(WrapNone);
}

CodeEditor::WrapPause::~WrapPause()
{
    if (mode_ == WrapNone)
        return;
    editor_.setWrapMode(mode_);
    editor_.SendScintilla(SCI_SETHSCROLLBAR, static_cast<unsigned long>(horizontal_bar_));
    editor_.state_->wrap_->hold_first_screen();
}

void CodeEditor::replace_range(ByteRange range, std::string_view replacement)
{
    replace_held(range, replacement, nullptr);
}

void CodeEditor::replace_held(ByteRange range, std::string_view replacement, std::string* taken)
{
    settle_held_value();
    flush_change();
    // Scintilla reports a replacement as a deletion and an insertion, and
    // marks every edit as the user's; ours is one programmatic change.
    std::string removed = range_text(range.start, range.end);
    state_->programmatic_ = true;
    const std::size_t start = held_position(range.start);
    const std::size_t end = held_position(range.end);
    // One step of the history, with the breaks that cut its lines.
    SendScintilla(SCI_BEGINUNDOACTION);
    state_->own_step_ = true;
    if (start == 0 && end > 0 && end == static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH))) {
        // A whole new text: what the library keeps for each shown line is
        // reset while one line is left, not moved line by line with the
        // insertion.
        SendScintilla(SCI_DELETERANGE, 0UL, static_cast<long>(end));
        if (SendScintilla(SCI_GETLENGTH) == 0)
            forget_line_display();
        SendScintilla(SCI_SETTARGETRANGE, 0UL, 0L);
    } else {
        SendScintilla(SCI_SETTARGETRANGE, static_cast<unsigned long>(start), static_cast<long>(end));
    }
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(replacement.size()), replacement.data());
    state_->own_step_ = false;
    record_removal();
    cut_long_pieces(start, start + replacement.size());
    SendScintilla(SCI_ENDUNDOACTION);
    state_->programmatic_ = false;
    state_->changes_.send(
        {range.start, std::move(removed), taken ? std::move(*taken) : std::string(replacement), false});
}

// For an empty text: lines folded or wrapped in the library's display are
// shown one row each again, and the margin's numbers are its own again until
// the new text's pieces ask for numbers of their own.
void CodeEditor::forget_line_display()
{
    SendScintilla(SCI_CLEARDOCUMENTSTYLE);
    if (marginType(0) != NumberMargin) {
        SendScintilla(SCI_MARGINTEXTCLEARALL);
        setMarginType(0, NumberMargin);
        state_->numbered_layout_ = {-1, 0};
    }
}

std::size_t CodeEditor::cursor() const
{
    return text_offset(SendScintilla(SCI_GETCURRENTPOS));
}

ByteRange CodeEditor::selection() const
{
    return {text_offset(SendScintilla(SCI_GETSELECTIONSTART)), text_offset(SendScintilla(SCI_GETSELECTIONEND))};
}

std::size_t CodeEditor::character_start(std::size_t position) const
{
    settle_held_value();
    position = std::min(position, length());
    // Continuation bytes of UTF-8 are 10xxxxxx; a character has at most three.
    for (int step = 0; step < 3 && position > 0; ++step) {
        std::size_t held = held_position(position);
        while (state_->pieces_.is_break(held))
            ++held;
        const auto byte = static_cast<unsigned char>(SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(held)));
        if ((byte & 0xC0) != 0x80)
            break;
        --position;
    }
    return position;
}

void CodeEditor::select(ByteRange range)
{
    // A caret inside a character would let typing split it into bytes that
    // are no longer text; both ends move to the start of their character.
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(held_position(character_start(range.start))),
        static_cast<long>(held_position(character_start(range.end))));
    // The caret's row moves with the part shown.
    if (show_caret_part())
        ensureCursorVisible();
}

void CodeEditor::select_keeping_view(ByteRange range)
{
    SendScintilla(SCI_SETSELECTION, static_cast<unsigned long>(held_position(character_start(range.end))),
        static_cast<long>(held_position(character_start(range.start))));
    show_caret_part();
}

void CodeEditor::select_all_of(const std::vector<ByteRange>& ranges)
{
    if (ranges.empty())
        return;
    settle_held_value();
    SendScintilla(SCI_SETMULTIPLESELECTION, 1UL);
    SendScintilla(SCI_SETADDITIONALSELECTIONTYPING, 1UL);
    SendScintilla(SCI_SETSELECTION, static_cast<unsigned long>(held_position(ranges[0].end)),
        static_cast<long>(held_position(ranges[0].start)));
    for (std::size_t i = 1; i < ranges.size(); ++i)
        SendScintilla(SCI_ADDSELECTION, static_cast<unsigned long>(held_position(ranges[i].end)),
            static_cast<long>(held_position(ranges[i].start)));
    SendScintilla(SCI_SETMAINSELECTION, 0UL);
}

void CodeEditor::fill_indicator(int indicator, ByteRange range)
{
    settle_held_value();
    const std::size_t start = held_position(std::min(range.start, length()));
    const std::size_t end = held_position(std::min(range.end, length()));
    if (end <= start)
        return;
    SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
    SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), static_cast<long>(end - start));
}

void CodeEditor::clear_indicator(int indicator)
{
    settle_held_value();
    SendScintilla(SCI_SETINDICATORCURRENT, static_cast<unsigned long>(indicator));
    SendScintilla(SCI_INDICATORCLEARRANGE, 0UL, SendScintilla(SCI_GETLENGTH));
}

// A plain paste goes in without the library's scroll to the caret, which
// would lay out a long pasted line whole before it is cut into pieces.
void CodeEditor::paste()
{
    const QMimeData* source = QApplication::clipboard()->mimeData();
    bool rectangular = false;
    const QByteArray pasted =
        source && SendScintilla(SCI_GETSELECTIONS) == 1 && SendScintilla(SCI_GETSELECTIONMODE) == SC_SEL_STREAM
        ? fromMimeData(source, rectangular)
        : QByteArray();
    if (pasted.isEmpty() || rectangular || isReadOnly()) {
        in_step_with_cuts([this] { QsciScintilla::paste(); });
        ensureCursorVisible();
        return;
    }
    std::string text(pasted.constData(), static_cast<std::size_t>(pasted.size()));
    if (SendScintilla(SCI_GETPASTECONVERTENDINGS)) {
        std::string converted;
        converted.reserve(text.size());
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] == '\r') {
                converted.push_back('\n');
                if (at + 1 < text.size() && text[at + 1] == '\n')
                    ++at;
            } else {
                converted.push_back(text[at]);
            }
        }
        text = std::move(converted);
    }
    const std::size_t start = selection().start;
    in_step_with_cuts([this, &text] {
        SendScintilla(SCI_TARGETFROMSELECTION);
        SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.data());
    });
    SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(held_position(start + text.size())));
    SendScintilla(SCI_CHOOSECARETX);
    ensureCursorVisible();
}

void CodeEditor::dropEvent(QDropEvent* event)
{
    in_step_with_cuts([this, event] { QsciScintilla::dropEvent(event); });
    ensureCursorVisible();
}

// An edit that may make a line long is one step of the history with the
// breaks that cut it, so that undo and redo never show the line uncut.
void CodeEditor::in_step_with_cuts(const std::function<void()>& edit)
{
    record_removal();
    SendScintilla(SCI_BEGINUNDOACTION);
    edit();
    flush_change();
    record_removal();
    SendScintilla(SCI_ENDUNDOACTION);
}

void CodeEditor::restyle(ByteRange range)
{
    // Colours for the rest of a text going in wait for it; those around the
    // view, which the library holds, go on now.
    const bool rest_to_come = state_->rest_of_text_.has_rest();
    if (!rest_to_come)
        settle_held_value();
    range.end = std::min(range.end, rest_to_come ? whole_text_length() : length());
    if (range.start >= range.end)
        return;
    // Merged into the stretches still to style.
    const ByteRange merged = state_->styles_.wait(range);
    state_->wrap_->colours_given(range.start, range.end, merged.start);
    style_visible();
    // A wrap waiting for colours finds the lines it stopped at styled, or
    // stops again.
    state_->wrap_->resume_idle();
}

// The library lines in view, with a screen of margin above and below so
// that a little scrolling finds them ready. A paint of a wrapped text lays
// out as many lines from the top one on as the view has rows, however many
// rows they take: those are in too.
CodeEditor::LineSpan CodeEditor::lines_around_view() const
{
    const long on_screen = std::max(1L, SendScintilla(SCI_LINESONSCREEN));
    const long top = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long top_line = SendScintilla(SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(top));
    return {std::max(0L, top_line - on_screen),
        std::max(SendScintilla(SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(top + 2 * on_screen + 1)),
            top_line + on_screen + 1)};
}

// Applies the pending styles of the lines around the view, so that the
// lines a paint wraps get the rows of their coloured layout.
void CodeEditor::style_visible()
{
    if (state_->styles_.empty() || !state_->style_source_)
        return;
    const auto [first_line, last_line] = lines_around_view();
    const std::size_t total = held_text_length();
    const std::size_t view_start =
        text_offset(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(first_line)));
    const long after_last = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(last_line + 1));
    const std::size_t view_end = after_last < 0 ? total : std::min(total, text_offset(after_last));

    apply_waiting_styles(view_start, view_end);
}

void CodeEditor::apply_waiting_styles(std::size_t view_start, std::size_t view_end)
{
    if (state_->styles_.empty() || !state_->style_source_)
        return;
    std::string buffer;
    for (const ByteRange& stretch : state_->styles_.take_within({view_start, view_end})) {
        // The hidden parts of long lines keep their style: colouring them
        // would cost as much as the line is long.
        // Styles go in library positions, breaks among them styled too.
        for (const ByteRange& part : shown_parts_within({held_position(stretch.start), held_position(stretch.end)}))
            style_part(part, buffer);
    }
}

void CodeEditor::style_part(ByteRange part, std::string& buffer)
{
    StyleApplier::fill(part, Held(*this), state_->style_source_, buffer);
    StyleApplier::Before before;
    if (part.start > 0) {
        before = {static_cast<char>(SendScintilla(SCI_GETCHARAT, part.start - 1)),
            static_cast<char>(SendScintilla(SCI_GETSTYLEAT, part.start - 1))};
    }
    const auto gap = std::clamp(static_cast<std::size_t>(SendScintilla(SCI_GETGAPPOSITION)), part.start, part.end);
    StyleApplier::style_line_ends(before, held_view(part.start, gap), held_view(gap, part.end), buffer);
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(part.start), 0L);
    SendScintilla(SCI_SETSTYLINGEX, static_cast<unsigned long>(buffer.size()), buffer.data());
    end_styling();
    // A kept layout whose styles changed is measured again where it is next
    // used: the paint that shows a hidden editor, or the first one at a new
    // width, for lines styled around the view but not drawn.
    state_->wrap_->lines_restyled(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(part.start)),
        SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(part.end)) + 1);
}

void CodeEditor::set_fold_ranges(const std::vector<FoldRange>& ranges)
{
    // The levels wait for the rest of a text going in; the last ranges given
    // meanwhile are set once it is in.
    if (state_->rest_of_text_.has_rest()) {
        state_->folds_after_rest_ = ranges;
        return;
    }
    state_->folds_after_rest_.reset();
    settle_held_value();
    const auto line_count = static_cast<int>(text_line_count());
    // The lines in view, and a screen around them, first.
    const long on_screen = SendScintilla(SCI_LINESONSCREEN);
    const long top_held =
        SendScintilla(SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(SendScintilla(SCI_GETFIRSTVISIBLELINE)));
    const auto top = static_cast<long>(
        text_line_of(text_offset(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(top_held)))));
    const int view_first = static_cast<int>(std::clamp<long>(top - on_screen, 0, line_count));
    const int view_end = static_cast<int>(std::clamp<long>(top + 2 * on_screen + 1, view_first, line_count));
    state_->folds_.set_ranges(ranges, line_count, view_first, view_end);
    apply_pending_folds();
}

namespace {

// The library's fold margin. Each level set asks for its margin line to be
// redrawn; a slice draws its lines once, afterwards.
class LibraryMargin final : public FoldLevels::Margin {
public:
    explicit LibraryMargin(QsciScintilla& editor) : editor_(editor) {}
    LibraryMargin(const LibraryMargin&) = delete;
    LibraryMargin& operator=(const LibraryMargin&) = delete;
    ~LibraryMargin()
    {
        if (held_updates_)
            editor_.viewport()->setUpdatesEnabled(true);
    }

    int level(long held_line) const override
    {
        return static_cast<int>(
            editor_.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, static_cast<unsigned long>(held_line)));
    }
    void set_level(long held_line, int level) override
    {
        if (!held_updates_ && editor_.viewport()->updatesEnabled()) {
            editor_.viewport()->setUpdatesEnabled(false);
            held_updates_ = true;
        }
        editor_.SendScintilla(
            QsciScintillaBase::SCI_SETFOLDLEVEL, static_cast<unsigned long>(held_line), static_cast<long>(level));
    }

private:
    QsciScintilla& editor_;
    bool held_updates_ = false;
};

} // namespace

// One slice per turn of the event loop after the turn that set the ranges,
// which sets those in view alone.
void CodeEditor::apply_pending_folds()
{
    // Reading the text's lines would put all the rest of a text going in by
    // slices in at once, and its change would move the stretches under this
    // loop: the levels wait, a turn at a time, for its last slice.
    if (taking_value()) {
        QMetaObject::invokeMethod(this, &CodeEditor::apply_pending_folds, Qt::QueuedConnection);
        return;
    }
    const bool more = [this] {
        LibraryMargin margin(*this);
        return state_->folds_.apply_slice(Held(*this), margin);
    }();
    if (more)
        QMetaObject::invokeMethod(this, &CodeEditor::apply_pending_folds, Qt::QueuedConnection);
}

void CodeEditor::shift_pending_folds(const TextChange& change)
{
    if (!state_->folds_.pending())
        return;
    const auto added = static_cast<int>(std::count(change.inserted.begin(), change.inserted.end(), '\n'));
    const auto removed = static_cast<int>(std::count(change.removed.begin(), change.removed.end(), '\n'));
    if (added == removed)
        return;
    state_->folds_.lines_changed(static_cast<int>(text_line_of(change.start)), removed, added);
}

void CodeEditor::on_modified(int position, int type, const char* text, int length, int, int, int, int, int token, int)
{
    const auto size = static_cast<std::size_t>(length);
    if (type & SC_MOD_INSERTTEXT) {
        fit_long_insertion(static_cast<std::size_t>(position), {text, size});
        return;
    }
    if (type & SC_MOD_DELETETEXT) {
        SendScintilla(
            SCI_SETMODEVENTMASK, static_cast<unsigned long>(SendScintilla(SCI_GETMODEVENTMASK) & ~SC_MOD_DELETETEXT));
        // The record before it shares its step: no second record is needed.
        if (!(type & SC_STARTACTION))
            state_->unrecorded_removal_.reset();
        return;
    }
    if (type & SC_MOD_CONTAINER) {
        if (token == SlicedReplay::joins_step_before || token == SlicedReplay::joins_step_after) {
            if (state_->replay_)
                state_->replay_->mark_replayed(token);
            return;
        }
        replay_piece_record(static_cast<std::size_t>(token), (type & SC_PERFORMED_UNDO) != 0);
        return;
    }
    if (!(type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)))
        return;
    // The library wraps the edited lines again, those an insertion makes too.
    {
        const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
        const long made = (type & SC_MOD_BEFOREINSERT) && text ? std::count(text, text + size, '\n') : 0;
        state_->wrap_->lines_edited(line, made);
    }
    record_removal();
    ++state_->notifying_;
    const auto done = qScopeGuard([this] { --state_->notifying_; });
    const auto held = static_cast<std::size_t>(position);
    if (!state_->programmatic_ && !(type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO)))
        open_cut_step(type, held, size);
    const std::size_t start = text_offset(position);
    // The previous edit is complete by now: its inserted bytes are read
    // while the breaks still describe the library's text.
    if (!state_->programmatic_)
        flush_change();
    // Only an edit of someone else's needs the removed bytes themselves.
    std::string removed_text;
    std::size_t removed = 0;
    if ((type & SC_MOD_BEFOREDELETE) && state_->programmatic_)
        removed = size - (state_->pieces_.breaks_before(held + size) - state_->pieces_.breaks_before(held));
    else if (type & SC_MOD_BEFOREDELETE)
        removed_text = held_bytes(held, held + size);
    std::size_t inserted = type & SC_MOD_BEFOREINSERT ? size : 0;
    const bool replayed = (type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO)) != 0;
    if (type & SC_MOD_BEFOREDELETE)
        forget_breaks(held, size, replayed);
    if (inserted > 0 && take_break(held, size, replayed)) {
        // A break, put in or put back: no byte of the text.
        return;
    }
    state_->last_reinsertion_.reset();
    if (inserted > 0 && !((type & SC_PERFORMED_UNDO) && take_reinsertion(held, size))) {
        state_->pieces_.inserted(held, size);
        if (type & SC_PERFORMED_UNDO)
            state_->last_reinsertion_ = ByteRange{held, held + size};
    }
    inserted -= std::min(inserted, state_->pieces_.breaks_before(held + size) - state_->pieces_.breaks_before(held));
    removed = std::max(removed, removed_text.size());
    state_->styles_.shift(start, removed, inserted);
    // Text put in at the coloured end is styled by a restyle of its own.
    state_->wrap_->text_edited(start, removed, inserted);
    if (!state_->hidden_.empty())
        state_->hidden_.shift(held, type & SC_MOD_BEFOREDELETE ? size : 0, inserted);
    // Undo and redo put back lines cut before: by the end of their step
    // no line is long.
    if (inserted > 0 && !replayed)
        watch_insertion(inserted);
    if (state_->programmatic_ || (removed == 0 && inserted == 0))
        return;
    // Edits other than ours may come with a new remembered x.
    state_->caret_x_.reset();
    // An edit is announced before it happens; this one completes when the
    // library returns to us.
    PendingChange pending;
    pending.change.start = start;
    pending.change.by_user = true;
    // The library gives no text with its announcement: deleted bytes are
    // read now, inserted ones once they are in.
    pending.inserted_length = inserted;
    pending.change.removed = std::move(removed_text);
    pending.replayed = replayed;
    state_->pending_change_ = std::move(pending);
    // Edits that no event of ours wraps still arrive, one loop turn later.
    QMetaObject::invokeMethod(this, &CodeEditor::flush_change, Qt::QueuedConnection);
}

void CodeEditor::flush_change()
{
    if (!state_->pending_change_) {
        if (state_->notifying_ == 0)
            close_cut_step();
        return;
    }
    TextChange change = std::move(state_->pending_change_->change);
    const std::size_t inserted_length = state_->pending_change_->inserted_length;
    const bool replayed = state_->pending_change_->replayed;
    state_->pending_change_.reset();
    if (inserted_length > 0)
        change.inserted = range_text(change.start, change.start + inserted_length);
    // Outside the library's notifications, a line the edit made long is
    // cut before anything lays it out; so are the lines of the changes
    // completed inside them, by an edit of several changes (several
    // selections, a replacement), which moved along since.
    ByteRange touched{change.start, change.start + change.inserted.size()};
    if (state_->uncut_) {
        const std::size_t removed_end = change.start + change.removed.size();
        const auto moved = [&](std::size_t offset) {
            if (offset <= change.start)
                return offset;
            return offset >= removed_end ? offset - change.removed.size() + change.inserted.size() : change.start;
        };
        touched = {
            std::min(touched.start, moved(state_->uncut_->start)), std::max(touched.end, moved(state_->uncut_->end))};
    }
    if (state_->notifying_ > 0) {
        if (!replayed)
            state_->uncut_ = touched;
    } else {
        if (!replayed) {
            record_removal();
            cut_long_pieces(held_position(touched.start), held_position(touched.end));
            close_cut_step();
        }
        state_->uncut_.reset();
    }
    send_change(std::move(change));
}

// Which edits make a line long is known only as the library announces them
// (a key joining two lines, a cut or a deletion across lines, any road);
// the step opened then holds the edit, and its cut joins it when the edit
// completes, so that one undo takes both.
void CodeEditor::open_cut_step(int type, std::size_t position, std::size_t length)
{
    if (state_->cut_step_open_ || length == 0)
        return;
    const ByteRange first = line_range(line_at(position));
    std::size_t made = 0;
    if (type & SC_MOD_BEFOREDELETE) {
        const ByteRange last = line_range(line_at(position + length));
        made = (position - first.start) + (last.end - std::min(last.end, position + length));
    } else {
        made = first.end - first.start + length;
    }
    if (made <= DisplayPieces::long_line_bytes)
        return;
    state_->cut_step_open_ = true;
    SendScintilla(SCI_BEGINUNDOACTION);
}

void CodeEditor::close_cut_step()
{
    if (!state_->cut_step_open_)
        return;
    state_->cut_step_open_ = false;
    record_removal();
    SendScintilla(SCI_ENDUNDOACTION);
}

bool CodeEditor::event(QEvent* event)
{
    if (event->type() == QEvent::Show)
        state_->wrap_->resume_idle();
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)
        state_->wrap_->end_opening_hold();
    const bool handled = QsciScintilla::event(event);
    flush_change();
    state_->wrap_->wrap_edited_lines();
    return handled;
}

bool CodeEditor::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    // Stretches that come into view get their styles before they are drawn,
    // and a caret some road left in a hidden part is shown first.
    case QEvent::Paint:
        if (state_->wrap_->screen_held() && SendScintilla(SCI_GETFIRSTVISIBLELINE) != 0)
            state_->wrap_->end_opening_hold();
        if (replacing_text() || state_->wrap_->screen_held()) {
            paint_held_frame(*static_cast<QPaintEvent*>(event));
            return true;
        }
        if (show_caret_part())
            state_->caret_reveals_left_ = 4;
        style_visible();
        number_lines_in_view();
        break;
    // A new width, even one that a hidden editor takes back before it
    // shows, makes the library wrap every line again, from the first.
    case QEvent::Resize:
        if (const auto* resize = static_cast<QResizeEvent*>(event);
            resize->oldSize().width() != resize->size().width()) {
            state_->wrap_->width_changed();
        }
        break;
    // The user's own scrolling and clicks decide the view from here.
    case QEvent::Wheel:
        state_->caret_reveals_left_ = 0;
        state_->wrap_->end_opening_hold();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        state_->caret_reveals_left_ = 0;
        state_->wrap_->end_opening_hold();
        cancel_composition();
        follow_press(*static_cast<QMouseEvent*>(event));
        break;
    default: break;
    }
    const bool handled = [this, event] {
        // In a paint of the whole view the library wraps the lines in view
        // (at a new width, every one) and, as the scroll range grows, asks
        // for the whole view again, which the paint under way draws anyway.
        const RepaintsHeld held(*viewport(), paints_whole(*viewport(), *event));
        return QsciScintilla::viewportEvent(event);
    }();
    if (event->type() == QEvent::Paint) {
        state_->wrap_->painted();
        paint_preedit(*static_cast<QPaintEvent*>(event));
    }
    if (event->type() == QEvent::Paint && state_->caret_reveals_left_ > 0)
        reveal_caret();
    // A click or a drag aims at what is drawn, never at a hidden part.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
        || event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease)
        keep_caret_in_shown_part();
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
        && std::exchange(state_->release_chooses_x_, false) && SendScintilla(SCI_GETSELECTIONMODE) == SC_SEL_STREAM)
        state_->caret_x_ = caret_text_x();
    flush_change();
    return handled;
}

// Copied from the window's backing store, which holds what was last drawn,
// rather than drawn again.
void CodeEditor::hold_frame()
{
    state_->held_frame_ = QImage();
    QBackingStore* store = window()->backingStore();
    const auto* drawn = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
    if (!drawn || !viewport()->isVisible())
        return;
    const qreal ratio = drawn->devicePixelRatio();
    const QRectF area(viewport()->mapTo(window(), QPoint(0, 0)), viewport()->size());
    const QRect pixels((area.topLeft() * ratio).toPoint(), (QSizeF(area.size()) * ratio).toSize());
    state_->held_frame_ = drawn->copy(pixels);
    state_->held_frame_.setDevicePixelRatio(ratio);
}

void CodeEditor::paint_held_frame(const QPaintEvent& event)
{
    QPainter painter(viewport());
    if (state_->held_frame_.isNull()) {
        painter.fillRect(event.rect(), palette().base());
        return;
    }
    painter.drawImage(event.rect(), state_->held_frame_,
        QRectF(QPointF(event.rect().topLeft()) * state_->held_frame_.devicePixelRatio(),
            QSizeF(event.rect().size()) * state_->held_frame_.devicePixelRatio()));
}

void CodeEditor::keyPressEvent(QKeyEvent* event)
{
    state_->caret_reveals_left_ = 0;
    record_removal();
    state_->last_reinsertion_.reset();
    const auto modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QsciCommand* bound = standardCommands()->boundTo(event->key() | static_cast<int>(modifiers));
    const int command = bound ? static_cast<int>(bound->command()) : 0;
    step_over_break(command);
    if (composition_takes_key(*event, command) || (command && move_caret_unwrapped(command))) {
        event->accept();
        follow_key(command);
        return;
    }
    if (command == SCI_PASTE) {
        event->accept();
        paste();
        follow_key(command);
        return;
    }
    const ByteRange selected = selection();
    if (command == SCI_UNDO || command == SCI_REDO) {
        // By the editor's own undo and redo, which join a step's changes.
        event->accept();
        replay(command == SCI_REDO);
        follow_caret_x(command, event->text(), selected);
        return;
    }
    type_key(event, command);
    follow_caret_x(command, event->text(), selected);
    follow_key(command);
}

// Backspace after a break and Delete before one take the character beyond
// it, and so do the word deletions, which would otherwise take the break
// alone: the break is no character of the text, and a step of the history
// that removed only a break would be undone with nothing to see.
void CodeEditor::step_over_break(int command)
{
    if (state_->pieces_.empty() || SendScintilla(SCI_GETSELECTIONS) != 1 || SendScintilla(SCI_GETSELECTIONEMPTY) == 0)
        return;
    auto caret = static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS));
    const std::size_t before = caret;
    if (command == SCI_DELETEBACK || command == SCI_DELETEBACKNOTLINE || command == SCI_DELWORDLEFT) {
        while (caret > 0 && state_->pieces_.is_break(caret - 1))
            --caret;
    } else if (command == SCI_CLEAR || command == SCI_DELWORDRIGHT) {
        while (state_->pieces_.is_break(caret))
            ++caret;
    }
    if (caret != before)
        SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret));
}

// Copies and drags carry the text's bytes, never a break.
QMimeData* CodeEditor::toMimeData(const QByteArray& text, bool rectangular) const
{
    // A line copy (no selection) takes the library's line as it is.
    if (state_->pieces_.empty() || rectangular || SendScintilla(SCI_GETSELECTIONEMPTY))
        return QsciScintilla::toMimeData(text, rectangular);
    std::string plain;
    const long count = SendScintilla(SCI_GETSELECTIONS);
    std::vector<ByteRange> ranges;
    for (long i = 0; i < count; ++i) {
        const auto number = static_cast<unsigned long>(i);
        ranges.push_back({text_offset(SendScintilla(SCI_GETSELECTIONNSTART, number)),
            text_offset(SendScintilla(SCI_GETSELECTIONNEND, number))});
    }
    // In the order of the selections, as the library joins them.
    for (const ByteRange& range : ranges)
        plain += range_text(range.start, range.end);
    return QsciScintilla::toMimeData(QByteArray(plain.data(), static_cast<qsizetype>(plain.size())), rectangular);
}

void CodeEditor::update_line_number_width()
{
    if (!state_->line_numbers_) {
        state_->margin_digits_ = 0;
        setMarginWidth(0, 0);
        return;
    }
    number_text_lines();
    // One digit to spare, so the numbers never touch the text.
    const auto text_lines = static_cast<int>(text_line_count());
    const int digits = static_cast<int>(QString::number(std::max(text_lines, 99)).size()) + 1;
    if (digits == state_->margin_digits_)
        return;
    state_->margin_digits_ = digits;
    setMarginWidth(0, QString(digits, QLatin1Char('9')));
}

// The library numbers its own lines; while some are pieces of a text line,
// the margin shows text lines' numbers instead, on their first pieces. A
// number costs a call per library line: when the lines change, only those
// in view are numbered, the rest as they come into view.
void CodeEditor::number_text_lines()
{
    const long held_lines = SendScintilla(SCI_GETLINECOUNT);
    const std::pair<long, std::size_t> layout{held_lines, state_->pieces_.breaks().size()};
    if (layout == state_->numbered_layout_)
        return;
    state_->numbered_layout_ = layout;
    state_->numbered_lines_.clear();
    if (state_->pieces_.empty()) {
        if (marginType(0) != NumberMargin) {
            SendScintilla(SCI_MARGINTEXTCLEARALL);
            setMarginType(0, NumberMargin);
        }
        return;
    }
    if (marginType(0) != TextMarginRightJustified)
        setMarginType(0, TextMarginRightJustified);
    state_->numbered_lines_.assign(static_cast<std::size_t>(held_lines), false);
    number_lines_in_view();
}

// The lines around the view, as styles are applied.
void CodeEditor::number_lines_in_view()
{
    if (state_->numbered_lines_.empty() || !state_->line_numbers_)
        return;
    const auto [first, around_last] = lines_around_view();
    const long last = std::min(around_last, static_cast<long>(state_->numbered_lines_.size()) - 1);
    for (long line = first; line <= last; ++line) {
        const auto index = static_cast<std::size_t>(line);
        if (state_->numbered_lines_[index])
            continue;
        state_->numbered_lines_[index] = true;
        const auto start =
            static_cast<std::size_t>(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
        // A text line's number is its library line less the breaks before it.
        const bool continued = start > 0 && state_->pieces_.is_break(start - 1);
        const std::string shown = continued
            ? std::string()
            : std::to_string(static_cast<std::size_t>(line) - state_->pieces_.breaks_before(start) + 1);
        SendScintilla(SCI_MARGINSETTEXT, static_cast<unsigned long>(line), shown.c_str());
        SendScintilla(SCI_MARGINSETSTYLE, static_cast<unsigned long>(line), static_cast<long>(STYLE_LINENUMBER));
    }
}

void CodeEditor::setFolding(FoldStyle fold, int margin)
{
    QsciScintilla::setFolding(fold, margin);
    colour_fold_markers();
}

// The library draws the fold boxes white with black lines, which glare in
// the dark theme: fill them with the gutter and draw them in the muted text
// colour.
void CodeEditor::colour_fold_markers()
{
    const auto& registry = ThemeRegistry::instance();
    const auto editor_theme = registry.editor_theme();
    const auto gutter = editor_theme->colours.find("editor.gutter.background");
    const QColor fill = gutter == editor_theme->colours.end() ? registry.colour("background") : gutter->second;
    for (int marker = int(SC_MARKNUM_FOLDEREND); marker <= int(SC_MARKNUM_FOLDEROPEN); ++marker) {
        const auto number = static_cast<unsigned long>(marker);
        SendScintilla(SCI_MARKERSETFORE, number, colour_value(fill));
        SendScintilla(SCI_MARKERSETBACK, number, colour_value(registry.colour("muted.foreground")));
    }
}

void CodeEditor::apply_theme()
{
    // New styles drop every line's layout.
    state_->wrap_->lay_out_again(0);
    const auto& registry = ThemeRegistry::instance();
    const auto editor_theme = registry.editor_theme();
    auto editor_colour = [&](const char* key, const QColor& fallback) {
        const auto it = editor_theme->colours.find(key);
        return it == editor_theme->colours.end() ? fallback : it->second;
    };
    const QColor background = editor_colour("editor_background", registry.colour("background"));
    const QColor foreground = editor_colour("editor_foreground", registry.colour("foreground"));
    const QFont base = font();

    SendScintilla(SCI_STYLESETFORE, static_cast<unsigned long>(STYLE_DEFAULT), colour_value(foreground));
    SendScintilla(SCI_STYLESETBACK, static_cast<unsigned long>(STYLE_DEFAULT), colour_value(background));
    setFont(base);
    SendScintilla(SCI_STYLECLEARALL);
    SendScintilla(SCI_STYLESETVISIBLE, static_cast<unsigned long>(hidden_style()), 0L);
    SendScintilla(SCI_STYLESETFORE, static_cast<unsigned long>(note_style()),
        colour_value(editor_colour("editor_line_number", registry.colour("muted.foreground"))));
    setPaper(background);
    setColor(foreground);
    setCaretForegroundColor(registry.colour("caret"));
    setCaretLineBackgroundColor(editor_colour("editor_active_line", background));
    setSelectionBackgroundColor(registry.colour("selection.background"));
    setSelectionForegroundColor(foreground);
    const QColor gutter = editor_colour("editor.gutter.background", background);
    setMarginsBackgroundColor(gutter);
    setMarginsForegroundColor(editor_colour("editor_line_number", registry.colour("muted.foreground")));
    setFoldMarginColors(gutter, gutter);
    colour_fold_markers();
    apply_token_styles();
}

void CodeEditor::set_style_source(StyleSource source)
{
    const bool first = !state_->style_source_;
    state_->style_source_ = std::move(source);
    if (first)
        apply_token_styles();
}

void CodeEditor::apply_token_styles()
{
    const auto editor_theme = ThemeRegistry::instance().editor_theme();
    const auto& kinds = syntax_token_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const SyntaxStyle* style = editor_theme->style_for(kinds[i]);
        if (!style)
            continue;
        const auto number = static_cast<unsigned long>(StyleApplier::token_style(i));
        SendScintilla(SCI_STYLESETFORE, number, colour_value(style->colour));
        // The library loads a face for every style's font before it draws,
        // used or not: an editor that has no colours yet, such as one shown
        // in the window's first paint, is spared the italic faces.
        SendScintilla(SCI_STYLESETITALIC, number, style->italic && state_->style_source_ ? 1L : 0L);
    }
}

} // namespace scrivlet::kit

namespace scrivlet::kit {

void CodeEditor::add_piece_record(PieceRecord record)
{
    if (!SendScintilla(SCI_GETUNDOCOLLECTION))
        return;
    state_->piece_records_.push_back(std::move(record));
    SendScintilla(SCI_ADDUNDOACTION, static_cast<unsigned long>(state_->piece_records_.size() - 1),
        static_cast<long>(UNDO_MAY_COALESCE));
}

void CodeEditor::forget_breaks(std::size_t position, std::size_t length, bool replayed)
{
    const auto& breaks = state_->pieces_.breaks();
    const auto first = std::lower_bound(breaks.begin(), breaks.end(), position);
    const auto last = std::lower_bound(first, breaks.end(), position + length);
    if (first != last && !replayed) {
        PieceRecord record{position, {}, length, false};
        for (auto it = first; it != last; ++it)
            record.breaks.push_back(*it - position);
        add_piece_record(record);
        // Inside a step of ours the deletion shares the record's step.
        if (state_->own_step_) {
            state_->pieces_.removed(position, length);
            return;
        }
        record.after = true;
        state_->unrecorded_removal_ = std::move(record);
        // Whether the deletion starts a step of its own, leaving that record
        // in the step before, shows in its notification once it is done.
        SendScintilla(
            SCI_SETMODEVENTMASK, static_cast<unsigned long>(SendScintilla(SCI_GETMODEVENTMASK) | SC_MOD_DELETETEXT));
    }
    state_->pieces_.removed(position, length);
}

void CodeEditor::record_removal()
{
    if (!state_->unrecorded_removal_)
        return;
    PieceRecord record = std::move(*state_->unrecorded_removal_);
    state_->unrecorded_removal_.reset();
    add_piece_record(std::move(record));
}

bool CodeEditor::take_break(std::size_t position, std::size_t length, bool replayed)
{
    const std::optional<std::size_t> expected = std::exchange(state_->expected_break_, std::nullopt);
    if (length != 1 || expected != position || !(replayed || state_->cutting_))
        return false;
    state_->pieces_.add_break(position);
    return true;
}

bool CodeEditor::take_reinsertion(std::size_t position, std::size_t length)
{
    std::optional<PieceRecord> expected = std::exchange(state_->expected_reinsertion_, std::nullopt);
    if (!expected || expected->position != position || expected->breaks.empty() || expected->breaks.back() >= length)
        return false;
    state_->pieces_.inserted(position, length);
    std::vector<std::size_t> breaks = state_->pieces_.breaks();
    auto at = std::lower_bound(breaks.begin(), breaks.end(), position);
    for (const std::size_t offset : expected->breaks)
        at = breaks.insert(at, position + offset) + 1;
    state_->pieces_.assign(std::move(breaks));
    return true;
}

// Redone, a break's record comes just before the break goes in again;
// undone, a deletion's record comes just before its bytes go back in.
void CodeEditor::replay_piece_record(std::size_t token, bool undone)
{
    state_->expected_break_.reset();
    state_->expected_reinsertion_.reset();
    const std::optional<ByteRange> reinsertion = std::exchange(state_->last_reinsertion_, std::nullopt);
    if (token >= state_->piece_records_.size())
        return;
    const PieceRecord& record = state_->piece_records_[token];
    if (record.breaks.empty()) {
        if (!undone)
            state_->expected_break_ = record.position;
        return;
    }
    if (!undone)
        return;
    if (record.after) {
        state_->expected_reinsertion_ = record;
        return;
    }
    // Recorded before its deletion: undone, its bytes went back in just now
    // as text; the breaks among them are marked, once.
    if (reinsertion != ByteRange{record.position, record.position + record.length})
        return;
    std::vector<std::size_t> breaks = state_->pieces_.breaks();
    std::size_t marked = 0;
    for (const std::size_t offset : record.breaks) {
        const auto at = std::lower_bound(breaks.begin(), breaks.end(), record.position + offset);
        if (at != breaks.end() && *at == record.position + offset)
            continue;
        breaks.insert(at, record.position + offset);
        ++marked;
    }
    if (marked == 0)
        return;
    const std::size_t start = state_->pieces_.to_text(record.position);
    state_->pieces_.assign(std::move(breaks));
    if (state_->pending_change_ && state_->pending_change_->change.start == start
        && state_->pending_change_->inserted_length >= marked)
        state_->pending_change_->inserted_length -= marked;
    state_->styles_.shift(start, marked, 0);
}

// Each line longer than the bound, of those holding [start, end], is cut
// into pieces, from the last cut back so that the positions ahead stay.
void CodeEditor::cut_long_pieces(std::size_t start, std::size_t end)
{
    // Such a line holds `end` or one of the points a bound apart from
    // `start` on: only those lines are looked at, not each of a new text's.
    std::vector<long> lines;
    for (std::size_t at = start;; at += DisplayPieces::long_line_bytes) {
        const long line = line_at(std::min(at, end));
        if (lines.empty() || lines.back() != line)
            lines.push_back(line);
        if (at >= end)
            break;
    }
    for (auto held_line = lines.rbegin(); held_line != lines.rend(); ++held_line) {
        const long line = *held_line;
        const ByteRange range = line_range(line);
        if (range.end - range.start <= DisplayPieces::long_line_bytes)
            continue;
        const QByteArray line_bytes = bytes(static_cast<int>(range.start), static_cast<int>(range.end));
        const std::vector<std::size_t> cuts =
            DisplayPieces::cuts_of(std::string_view(line_bytes.constData(), range.end - range.start));
        const long read_only = SendScintilla(SCI_GETREADONLY);
        SendScintilla(SCI_SETREADONLY, 0UL);
        const bool programmatic = std::exchange(state_->programmatic_, true);
        state_->cutting_ = true;
        // One step of the history of its own, so that its records stay with it.
        SendScintilla(SCI_BEGINUNDOACTION);
        for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
            const std::size_t position = range.start + *cut;
            add_piece_record({position, {}, 1, false});
            state_->expected_break_ = position;
            SendScintilla(SCI_INSERTTEXT, static_cast<unsigned long>(position), "\n");
        }
        SendScintilla(SCI_ENDUNDOACTION);
        state_->cutting_ = false;
        state_->programmatic_ = programmatic;
        SendScintilla(SCI_SETREADONLY, static_cast<unsigned long>(read_only));
        // What the long-line cut hid and noted while the line went in shows
        // again, coloured anew.
        const ByteRange held{range.start, range.end + cuts.size()};
        state_->hidden_.set_start(range, std::nullopt);
        if (line_noted(line))
            SendScintilla(SCI_ANNOTATIONSETTEXT, static_cast<unsigned long>(line), static_cast<const char*>(nullptr));
        set_style(held, 0);
        restyle({text_offset(static_cast<long>(held.start)), text_offset(static_cast<long>(held.end))});
        keep_breaks_from_accessibility();
    }
}

} // namespace scrivlet::kit
