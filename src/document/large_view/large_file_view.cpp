/*
 * Shows a mapped file as numbered rows beside a scroll bar, with a search bar and a go-to-line bar
 * above. The view model holds the scroll position, the bar states and the texts; input handlers
 * change the model, and its `render_requested` signal brings the widgets back in step through
 * `render`. Painting keeps one frame of decoded rows and reads a new one when the position, the
 * row count or the file's generation changes. Reads that would take too long for a paint go to a
 * job, whose result triggers another paint.
 */
#include "src/document/large_view/large_file_view.h"

#include "src/document/large_view/large_view_model.h"
#include "src/document/large_view/large_view_rules.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/line_index.h"
#include "src/kit/input_bar.h"
#include "src/kit/theme_registry.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

#include <spdlog/spdlog.h>

namespace scrivlet::large_view {
namespace {

using kit::theme_colour;

constexpr int min_gutter_width = 72;
constexpr int gutter_padding = 8;
constexpr int gutter_font_px = 12;
constexpr int text_font_px = 14;
constexpr int wheel_rows = 3;
constexpr int busy_retry_ms = 30;
// A row shows one line; characters past this many would never fit.
constexpr qsizetype shown_chars = 2000;
// Rows whose lines end within this many bytes, and chunks up to this size,
// are read while painting; a longer line is read by a job, and its rows show
// a placeholder until then.
constexpr std::uint64_t paint_decode_bytes = 1 << 20;
// UTF-8 takes at most 4 bytes a character, so 8000 bytes are enough to fill the 2000 units a row
// shows, whatever the script.
constexpr std::size_t shown_line_bytes = static_cast<std::size_t>(shown_chars) * 4;
// Finding where a row starts counts the breaks from the index checkpoint
// before it: the paint does so only while the checkpoints lie this close.
constexpr std::uint64_t paint_count_bytes = 16 << 20;

// Whether the checkpoints around `row` lie so far apart that finding where it
// starts would scan megabytes.
bool far_from_checkpoint(const large_file::LineIndex& index, std::uint64_t row, std::uint64_t length)
{
    const std::uint64_t k = row / index.stride;
    // A row that sits on a checkpoint needs no counting, and a row beyond the last stride has no
    // checkpoint to measure from.
    if (row % index.stride == 0 || k >= index.checkpoints.size())
        return false;
    // After the last checkpoint the gap runs to the end of the file.
    const std::uint64_t next = k + 1 < index.checkpoints.size() ? index.checkpoints[k + 1] : length;
    return next - index.checkpoints[k] > paint_count_bytes;
}

// At most `shown_chars` UTF-16 units of `line`, never half a surrogate pair,
// control characters drawn as their pictures: a line of NUL bytes must not
// look like an empty file.
QString shown_part(const QString& line)
{
    // The size test comes first, so index 1999 exists when it is read. If that unit is a high
    // surrogate the cut falls at 1999 units instead of 2000.
    const bool splits_pair = line.size() > shown_chars && line.at(shown_chars - 1).isHighSurrogate();
    QString shown = line.left(splits_pair ? shown_chars - 1 : shown_chars);
    for (QChar& c : shown) {
        // Unicode keeps the pictures in code order from U+2400, so NUL becomes U+2400 and a
        // carriage return U+240D. Tabs stay as they are, and DEL, outside that run, has its own
        // picture.
        if (c.unicode() < 0x20 && c != u'\t')
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return shown;
}

// A line break ends a row rather than starting one: "a\n\nb\n" gives "a", "" and "b", with no
// empty row after the last break. Empty text gives no rows at all.
std::vector<QString> split_rows(const std::string& text)
{
    std::vector<QString> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        rows.push_back(shown_part(QString::fromUtf8(text.data() + start, static_cast<qsizetype>(end - start))));
        start = end + 1;
    }
    return rows;
}

// The icon set draws in black: paint the shape in the theme's muted colour so
// it reads on both themes.
void tint_icon(QToolButton* button)
{
    const QString resource = button->property("icon-resource").toString();
    if (resource.isEmpty())
        return;
    // Starts from the resource again, not from the button's current icon, so repeated tinting does
    // not build on an earlier colour. `SourceIn` keeps the pixmap's alpha and replaces its colour,
    // which leaves the shape intact.
    QPixmap pixmap = QIcon(resource).pixmap(button->iconSize(), button->devicePixelRatioF());
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), theme_colour("muted.foreground"));
    painter.end();
    button->setIcon(QIcon(pixmap));
}

QToolButton* bar_button(QWidget* parent, const QString& id, const QString& icon, const QString& fallback)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setAutoRaise(true);
    const QString resource = QStringLiteral(":/icons/") + icon + QStringLiteral(".svg");
    // A button without its icon shows the fallback text and gets no "icon-resource" property, so
    // `tint_icon` passes over it on later theme changes.
    if (!QFile::exists(resource)) {
        button->setText(fallback);
        return button;
    }
    button->setProperty("icon-resource", resource);
    tint_icon(button);
    return button;
}

QString bar_style(const QString& id)
{
    return QStringLiteral("QFrame#%1 { background: %2; border-bottom: 1px solid %3; border-radius: 3px; }")
        .arg(id, theme_colour("background").name(), theme_colour("border").name());
}

// Restyling is costly and renders follow every progress step: only a theme
// change restyles.
void restyle_bar(QFrame* bar)
{
    // The style text contains the theme's colours, so comparing it with the one in place is enough
    // to notice a change of theme.
    const QString style = bar_style(bar->objectName());
    if (bar->styleSheet() == style)
        return;
    bar->setStyleSheet(style);
    for (QToolButton* button : bar->findChildren<QToolButton*>())
        tint_icon(button);
}

} // namespace

// The width depends on the largest line number, not on the rows in view, so the text does not
// shift sideways during a scroll. Digits 80 pixels wide give 80 + 16 = 96, while 40 pixels give 56
// and are raised to the minimum of 72.
int gutter_width(const QFont& font, std::uint64_t last_line)
{
    // Every digit of the widest number, whatever the font's digit widths.
    const QString widest(QString::number(last_line).size(), QLatin1Char('8'));
    const QFontMetrics metrics(font);
    const int digits =
        std::max(metrics.horizontalAdvance(widest), metrics.horizontalAdvance(QString::number(last_line)));
    return std::max(min_gutter_width, digits + 2 * gutter_padding);
}

QFrame* find_bar_row(QWidget* parent, const QString& id)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(id);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);
    // No buttons exist yet, so this sets just the frame's style; `bar_button` tints each button as
    // it is made.
    restyle_bar(bar);
    return bar;
}

LargeRows::LargeRows(LargeViewModel& document, QWidget* parent) : QWidget(parent), document_(document)
{
    setObjectName(QStringLiteral("large-scroll"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so `paintEvent` has to fill the whole
    // widget itself, even when there is no file to show.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Makes `frame_` match the rows about to be painted, or leaves it without lines so that
// placeholders are drawn. It runs inside a paint and therefore must not wait: a busy file is tried
// again by timer and a slow read goes to `read_in_job`. Both end in `update()`, which brings
// control back here.
void LargeRows::refresh_frame(std::uint64_t first, std::uint64_t rows)
{
    const auto& file = document_.file();
    const bool ready = document_.index_ready();
    // Before the index exists every scroll position shows the same text.
    const bool same_text = frame_.generation == file->generation() && frame_.index_ready == ready && frame_.rows == rows
        && (!ready || frame_.first == first);
    // A frame without lines is still good while a job is reading. Without a job it means that the
    // last attempt found the file locked, so the read is tried again.
    if (same_text && (frame_.lines || job_reading_)) {
        frame_.first = first;
        return;
    }
    frame_ = Frame{file->generation(), ready, first, rows, std::nullopt, {}, false};
    // One job runs at a time. The frame already describes the new position, and when the running
    // job ends its `update()` leads to a read for the rows wanted by then.
    if (job_reading_)
        return;
    auto locked = file->try_lock();
    if (!locked) {
        // The flag keeps a single timer pending, however many paints find the file busy in the
        // meantime.
        if (!std::exchange(retry_pending_, true))
            QTimer::singleShot(busy_retry_ms, this, [this] {
                retry_pending_ = false;
                update();
            });
        return;
    }
    // A line of megabytes makes every read scan it end to end, and finding
    // where it ends takes as long: those rows are left to a job.
    const large_file::MappedFile& mapped = (*locked)->file();
    const auto& index = (*locked)->index();
    if (ready && index && far_from_checkpoint(*index, first, mapped.length())) {
        // The lock is given up before the job is requested, here and in the two cases below, so
        // that the paint does not hold it during the request.
        locked.reset();
        read_in_job();
        return;
    }
    // Without an index the text begins right after the byte order mark, if there is one.
    const auto start =
        ready && index ? index->line_start(first, mapped) : large_file::Result<std::uint64_t>(mapped.bom_length());
    // If the start cannot be found this check is skipped, and the read below supplies either the
    // text or the error to show.
    if (start && !rows_end_within(mapped, *start, rows, paint_decode_bytes)) {
        locked.reset();
        read_in_job();
        return;
    }
    // Before the index exists the rows show the start of the file while
    // their numbers follow the scroll position.
    const large_file::LineRead read{shown_line_bytes, paint_decode_bytes};
    // The limits in `read` apply here too. A read that comes back as `Deferred` is no failure to
    // display but one to hand to a job.
    auto text = ready ? (*locked)->lines(first, first + rows, read) : (*locked)->leading_lines(rows, read);
    if (!text && text.error().failure == large_file::Failure::Deferred) {
        locked.reset();
        read_in_job();
        return;
    }
    show_text(text);
}

// A failure stores an empty list, not an absent one. The frame then counts as read, so it is not
// read again on each paint, and the first row shows the message instead of the placeholder.
void LargeRows::show_text(const large_file::Result<std::string>& text)
{
    frame_.lines = text ? split_rows(*text) : std::vector<QString>();
    // A failed read must not pass for an empty file.
    frame_.failure = text ? QString() : error_text(text.error());
}

// Copies the wanted frame, because `frame_` may move on to other rows before the job answers. The
// callback holds a `QPointer`, since the widget may be gone by then.
void LargeRows::read_in_job()
{
    job_reading_ = true;
    const Frame wanted = frame_;
    document_.read_rows(wanted.first, wanted.rows, shown_line_bytes,
        [self = QPointer<LargeRows>(this), wanted](const large_file::Result<std::string>& text) {
            if (!self)
                return;
            self->job_reading_ = false;
            // The rows the job read are kept only while they are still the ones to show.
            Frame& frame = self->frame_;
            // Before the index is ready the position does not matter, as in `refresh_frame`, so a
            // scroll in the meantime does not discard the text.
            if (frame.generation == wanted.generation && frame.index_ready == wanted.index_ready
                && frame.rows == wanted.rows && (!wanted.index_ready || frame.first == wanted.first)) {
                self->show_text(text);
                frame.read_by_job = true;
            }
            // Needed for a discarded result as well: the frame then has no lines and no job, and
            // the next paint starts the read for the current rows.
            self->update();
        });
}

void LargeRows::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme_colour("background"));
    if (!document_.has_file())
        return;
    const std::uint64_t total = document_.shown_rows();
    const std::uint64_t first = document_.first_visible_row();
    // Counting from the window's height keeps the number of rows, and with it the frame, unchanged
    // when a bar opens and shrinks this widget. Rows that begin below the widget's edge are
    // skipped in the loop.
    const std::uint64_t rows = std::min(rows_to_draw(window()->height()), total - first);
    document_.prefetch_around(first);
    refresh_frame(first, rows);

    QFont gutter_font = font();
    gutter_font.setPixelSize(gutter_font_px);
    QFont text_font = font();
    text_font.setPixelSize(text_font_px);
    const QColor muted = theme_colour("muted.foreground");
    const QColor foreground = theme_colour("foreground");
    const int gutter_px = gutter_width(gutter_font, total);
    const int text_left = gutter_px + gutter_padding;
    for (std::uint64_t i = 0; i < rows; ++i) {
        const int y = static_cast<int>(i) * row_height;
        if (y >= height())
            break;
        const QRect gutter(gutter_padding, y, gutter_px - 2 * gutter_padding, row_height);
        painter.setFont(gutter_font);
        painter.setPen(muted);
        // Rows count from 0 and the numbers shown from 1, so row 0 is labelled 1.
        painter.drawText(gutter, Qt::AlignRight | Qt::AlignVCenter, QString::number(first + 1 + i));
        const QRect cell(text_left, y, width() - text_left, row_height);
        painter.setFont(text_font);
        // Absent lines mean the text is still to come. The row numbers are drawn regardless, so
        // scrolling gives an immediate response.
        if (!frame_.lines) {
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("…"));
            continue;
        }
        if (i == 0 && !frame_.failure.isEmpty()) {
            painter.setPen(muted);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, frame_.failure);
            continue;
        }
        // The text can hold fewer rows than asked for, as with the empty line after a final line
        // break; such a row keeps its number and stays blank.
        if (i >= frame_.lines->size())
            continue;
        painter.setPen(foreground);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, (*frame_.lines)[i]);
    }
}

// Moves by a signed number of rows and stops at both ends. The step up is cut to `first` before
// the unsigned subtraction, which would otherwise wrap: from row 2, a move of -5 subtracts 2 and
// lands on 0. `shown_rows()` must be at least 1.
void LargeRows::scroll_by(std::int64_t rows)
{
    const std::uint64_t first = document_.first_visible_row();
    const std::uint64_t last = document_.shown_rows() - 1;
    const std::uint64_t target = rows < 0 ? first - std::min<std::uint64_t>(first, static_cast<std::uint64_t>(-rows))
                                          : std::min(last, first + static_cast<std::uint64_t>(rows));
    document_.scroll_to_row(target);
}

void LargeRows::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units for a notch of a common wheel, positive when turned away from the user.
    // A delta of 240 is 2 notches and moves the view 6 rows up.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0)
        scroll_by(-static_cast<std::int64_t>(notches) * wheel_rows);
    event->accept();
}

void LargeRows::keyPressEvent(QKeyEvent* event)
{
    // A page is one row less than fits, so one row stays in view as a point of reference: with
    // room for 20 rows it moves 19. A very low widget still moves by 1.
    const std::int64_t page = std::max(1, height() / row_height - 1);
    switch (event->key()) {
    case Qt::Key_Down: scroll_by(1); break;
    case Qt::Key_Up: scroll_by(-1); break;
    case Qt::Key_PageDown: scroll_by(page); break;
    case Qt::Key_PageUp: scroll_by(-page); break;
    case Qt::Key_Home: document_.scroll_to_row(0); break;
    case Qt::Key_End: document_.scroll_to_row(document_.shown_rows() - 1); break;
    // Returns before `accept()`, so that the base class decides whether an unused key goes on to
    // the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

LargeFileView::LargeFileView(LargeViewModel& document, QWidget* parent) : QWidget(parent), document_(document)
{
    setObjectName(QStringLiteral("large-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bars are built first because the layout takes them in at once, and the final `render()`
    // touches the widgets of both bars, the rows and the scroll bar, so it has to stay last.
    build_search_bar();
    build_goto_bar();
    layout->addWidget(search_bar_);
    layout->addWidget(goto_bar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    rows_ = new LargeRows(document_, this);
    document_.set_focus_widget(rows_);
    scrollbar_ = new QScrollBar(Qt::Vertical, this);
    scrollbar_->setObjectName(QStringLiteral("large-scrollbar"));
    body->addWidget(rows_, 1);
    body->addWidget(scrollbar_);
    layout->addLayout(body, 1);

    // Runs for the user's moves of the scroll bar; `sync_scrollbar` blocks the signal when it sets
    // the value itself. One step of the bar stands for `scroll_scale_` rows.
    connect(scrollbar_, &QScrollBar::valueChanged, this,
        [this](int value) { document_.scroll_to_row(static_cast<std::uint64_t>(value) * scroll_scale_); });
    connect(&document_, &kit::Entity::render_requested, this, &LargeFileView::render);
    connect(&document_, &LargeViewModel::focus_requested, this,
        [this](LargeViewModel::FocusTarget target) { move_focus(static_cast<int>(target)); });
    render();
}

void LargeFileView::build_search_bar()
{
    search_bar_ = find_bar_row(this, QStringLiteral("large-search-bar"));
    auto* layout = search_bar_->layout();
    search_input_ = new QLineEdit(search_bar_);
    search_input_->setObjectName(QStringLiteral("large-search-input"));
    search_input_->setPlaceholderText(QStringLiteral("搜索"));
    // The filter sees Escape before the input does, which lets `eventFilter` close the bar.
    search_input_->installEventFilter(this);
    case_button_ =
        bar_button(search_bar_, QStringLiteral("large-ci"), QStringLiteral("case-sensitive"), QStringLiteral("Aa"));
    case_button_->setCheckable(true);
    auto* previous =
        bar_button(search_bar_, QStringLiteral("large-prev"), QStringLiteral("chevron-left"), QStringLiteral("‹"));
    auto* next =
        bar_button(search_bar_, QStringLiteral("large-next"), QStringLiteral("chevron-right"), QStringLiteral("›"));
    counter_ = new QLabel(search_bar_);
    counter_->setObjectName(QStringLiteral("large-search-status"));
    auto* close =
        bar_button(search_bar_, QStringLiteral("large-search-close"), QStringLiteral("close"), QStringLiteral("×"));
    for (QWidget* widget :
        std::initializer_list<QWidget*>{search_input_, case_button_, previous, next, counter_, close})
        layout->addWidget(widget);

    // The text travels both ways: typing updates the model here, and `render` writes the model's
    // text back if it differs. That comparison is what ends the round trip.
    connect(search_input_, &QLineEdit::textChanged, &document_, &LargeViewModel::set_search_text);
    connect(search_input_, &QLineEdit::returnPressed, &document_, &LargeViewModel::next_match);
    connect(case_button_, &QToolButton::clicked, &document_, &LargeViewModel::toggle_case);
    connect(previous, &QToolButton::clicked, &document_, &LargeViewModel::previous_match);
    connect(next, &QToolButton::clicked, &document_, &LargeViewModel::next_match);
    connect(close, &QToolButton::clicked, &document_, &LargeViewModel::close_search_bar);
    kit::keep_keys_in_input(search_bar_, search_input_);
}

void LargeFileView::build_goto_bar()
{
    goto_bar_ = find_bar_row(this, QStringLiteral("large-goto-bar"));
    auto* layout = goto_bar_->layout();
    goto_input_ = new QLineEdit(goto_bar_);
    goto_input_->setObjectName(QStringLiteral("large-goto-input"));
    goto_input_->setPlaceholderText(QStringLiteral("行号"));
    goto_input_->installEventFilter(this);
    auto* go = new QPushButton(QStringLiteral("跳转"), goto_bar_);
    go->setObjectName(QStringLiteral("large-goto-go"));
    auto* close =
        bar_button(goto_bar_, QStringLiteral("large-goto-close"), QStringLiteral("close"), QStringLiteral("×"));
    layout->addWidget(goto_input_);
    layout->addWidget(go);
    layout->addWidget(close);

    connect(goto_input_, &QLineEdit::textChanged, &document_, &LargeViewModel::set_goto_text);
    // Enter keeps the focus in the input; the button hands it to the rows.
    connect(goto_input_, &QLineEdit::returnPressed, &document_, &LargeViewModel::go_to_line);
    connect(go, &QPushButton::clicked, this, [this] {
        document_.go_to_line();
        rows_->setFocus(Qt::OtherFocusReason);
    });
    connect(close, &QToolButton::clicked, &document_, &LargeViewModel::close_goto_bar);
    kit::keep_keys_in_input(goto_bar_, goto_input_);
}

// Returning true consumes Escape, so neither the input nor its parents act on it again. Which bar
// closes depends on the input that had the key.
bool LargeFileView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (watched == search_input_) {
            document_.close_search_bar();
            return true;
        }
        if (watched == goto_input_) {
            document_.close_goto_bar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LargeFileView::move_focus(int target)
{
    switch (static_cast<LargeViewModel::FocusTarget>(target)) {
    case LargeViewModel::FocusTarget::SearchInput: search_input_->setFocus(Qt::OtherFocusReason); return;
    case LargeViewModel::FocusTarget::GotoInput: goto_input_->setFocus(Qt::OtherFocusReason); return;
    case LargeViewModel::FocusTarget::View: rows_->setFocus(Qt::OtherFocusReason); return;
    }
}

// `QScrollBar` counts in `int`, so a file with more rows than that is scaled down. For a last row
// of 5,000,000,000 the scale is 2 + 1 = 3 and the range ends at 1,666,666,666; shorter files get a
// scale of 1, where values and rows are the same.
void LargeFileView::sync_scrollbar()
{
    const std::uint64_t last = document_.shown_rows() - 1;
    scroll_scale_ = last / static_cast<std::uint64_t>(INT_MAX) + 1;
    // Without the blocker the rounded value would come back as a scroll: at a scale of 3, row 31
    // sets the value 10, which `valueChanged` would turn into row 30.
    const QSignalBlocker blocker(scrollbar_);
    scrollbar_->setRange(0, static_cast<int>(last / scroll_scale_));
    scrollbar_->setPageStep(std::max(1, rows_->height() / row_height));
    scrollbar_->setValue(static_cast<int>(document_.first_visible_row() / scroll_scale_));
}

// Copies the model's state into the widgets and can run at any time, also when nothing changed,
// since the costly or disruptive steps are guarded by comparisons.
void LargeFileView::render()
{
    search_bar_->setVisible(document_.search_open());
    goto_bar_->setVisible(document_.goto_open());
    restyle_bar(search_bar_);
    restyle_bar(goto_bar_);
    // `setText` moves the cursor to the end, so calling it with the same text would disturb
    // someone typing in the middle.
    if (search_input_->text() != document_.search_text())
        search_input_->setText(document_.search_text());
    if (goto_input_->text() != document_.goto_text())
        goto_input_->setText(document_.goto_text());
    // Selected while case is matched.
    case_button_->setChecked(!document_.case_insensitive());
    const QString counter = document_.counter_text();
    // Debug logging shows when a search ends, for timing it from outside.
    if (counter != counter_->text())
        spdlog::debug("large view search counter: {}", counter.toStdString());
    counter_->setText(counter);
    sync_scrollbar();
    // Schedules a paint rather than reading here; `paintEvent` then decides whether the frame
    // still fits the new position.
    rows_->update();
}

} // namespace scrivlet::large_view
