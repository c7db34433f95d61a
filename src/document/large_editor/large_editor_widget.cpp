#include "src/document/large_editor/large_editor_widget.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "src/document/large_editor/bulk_ui/bulk_bar_widget.h"
#include "src/document/large_editor/input/input_method_adapter.h"
#include "src/document/large_editor/large_editor.h"
#include "src/kit/theme_registry.h"

namespace scrivlet::large_editor {

namespace {

// A resize drag paints the view whole at each step; the copy is made once
// the size has held this long.
constexpr int warm_scroll_copy_delay_ms = 300;

QColor theme_colour(const char* slot, const QColor& fallback)
{
    const QColor colour = kit::ThemeRegistry::instance().colour(slot);
    return colour.isValid() ? colour : fallback;
}

std::string key_name(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Escape: return "escape";
    default: break;
    }
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return std::string(1, static_cast<char>('a' + (event.key() - Qt::Key_A)));
    return {};
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

LargeEditorWidget::LargeEditorWidget(LargeEditor* editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      bulk_bar_(new BulkBarWidget(&editor->bulk(), this)),
      input_method_(std::make_unique<InputMethodAdapter>(editor))
{
    setObjectName(QStringLiteral("large-native-editor"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    setAutoFillBackground(false);
    // Every paint fills its whole area, which also lets a horizontal scroll
    // move the pixels already painted instead of painting them again.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(editor, &kit::Entity::render_requested, this, [this] {
        bulk_bar_->refresh();
        repaint_changed_rows();
    });
    connect(
        &editor->bulk(), &BulkBarController::focus_editor_requested, this, [this] { setFocus(Qt::OtherFocusReason); });
    connect(editor, &QObject::destroyed, this, &QObject::deleteLater);
    connect(editor, &LargeEditor::input_state_changed, this,
        [](bool) { QGuiApplication::inputMethod()->update(Qt::ImQueryAll); });
    connect(editor, &LargeEditor::composition_abandoned, this, [this] { input_method_->reset(); });
}

LargeEditorWidget::~LargeEditorWidget() = default;

QRectF LargeEditorWidget::text_area() const
{
    return QRectF(rect());
}

RowColours LargeEditorWidget::row_colours() const
{
    QColor match = theme_colour("warning.background", theme_colour("warning", Qt::yellow));
    match.setAlphaF(match.alphaF() * 0.48F);
    return {theme_colour("foreground", palette().color(QPalette::Text)),
        theme_colour("selection.background", palette().color(QPalette::Highlight)), match};
}

LargeEditorWidget::Frame LargeEditorWidget::frame() const
{
    Frame frame{theme_colour("background", palette().color(QPalette::Base)), std::nullopt, false, size()};
    if (editor_) {
        frame.message = editor_->editor_message();
        frame.saving = editor_->saving();
    }
    return frame;
}

QRect LargeEditorWidget::row_rect(const RowPicture& picture) const
{
    const int top = static_cast<int>(std::floor(picture.top));
    return QRect(0, top, width(), static_cast<int>(std::ceil(Viewport::row_height)) + 2);
}

// Asks for a repaint of the rows that would look different, and of
// everything only when the frame around them changed: a key then repaints
// its own row, not the whole view.
void LargeEditorWidget::repaint_changed_rows()
{
    if (!editor_ || frame() != painted_frame_ || !editor_->layout_viewport(text_area())) {
        update();
        return;
    }
    const std::vector<RowPicture> pictures = picture_rows(*editor_, row_colours());
    scroll_painted_rows(pictures.size());
    QRegion changed;
    for (std::size_t i = 0; i < std::max(pictures.size(), painted_rows_.size()); ++i) {
        const bool now = i < pictures.size();
        const bool before = i < painted_rows_.size();
        if (now && before && pictures[i] == painted_rows_[i])
            continue;
        if (now)
            changed += row_rect(pictures[i]);
        if (before)
            changed += row_rect(painted_rows_[i]);
    }
    if (!changed.isEmpty())
        update(changed);
}

// Typing at the right edge scrolls the view sideways by a character each
// key. When the same rows only moved by whole pixels, the painted pixels
// move with them, and only the rows that changed otherwise and the strip
// the move uncovered are painted, not every row.
void LargeEditorWidget::scroll_painted_rows(std::size_t rows)
{
    const float dx = painted_scroll_x_ - editor_->viewport().scroll_x();
    if (dx == 0.0F || dx != std::round(dx) || std::abs(dx) >= static_cast<float>(width()) || rows == 0
        || rows != painted_rows_.size() || painted_frame_.message || painted_frame_.saving || bulk_bar_->isVisible())
        return;
    scroll(static_cast<int>(dx), 0, rect());
    for (RowPicture& row : painted_rows_)
        row = shifted(std::move(row), dx);
    painted_scroll_x_ = editor_->viewport().scroll_x();
}

// Moves the painted view a pixel sideways and back: the window system then
// holds its own copy of the view, so the first key that scrolls sends only
// the rows it changed. Qt paints the one-pixel strip the move spoils.
void LargeEditorWidget::warm_scroll_copy()
{
    if (!isVisible() || bulk_bar_->isVisible()) {
        scroll_copy_warm_ = false;
        return;
    }
    scroll(1, 0, rect());
    scroll(-1, 0, rect());
}

void LargeEditorWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const Frame now = frame();
    painter.fillRect(event->rect(), now.background);
    painted_frame_ = now;
    if (!editor_)
        return;
    std::vector<RowPicture> pictures;
    if (editor_->layout_viewport(text_area()))
        pictures = picture_rows(*editor_, row_colours());
    QRegion stale;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QRect rect = row_rect(pictures[i]);
        const bool changed = i >= painted_rows_.size() || pictures[i] != painted_rows_[i];
        if (const QRegion area = event->region() & rect; !area.isEmpty())
            paint_row(painter, pictures[i], area.boundingRect());
        // A changed row painted only in part (a scroll's strip) is painted
        // whole next; the part below the bottom edge is never painted.
        if (changed && !(QRegion(rect & this->rect()) - event->region()).isEmpty())
            stale += rect;
    }
    if (!scroll_copy_warm_ && !pictures.empty() && (QRegion(rect()) - event->region()).isEmpty()) {
        scroll_copy_warm_ = true;
        warm_scroll_copy_slot_.replace(kit::run_after(this, warm_scroll_copy_delay_ms, [this] { warm_scroll_copy(); }));
    }
    painted_rows_ = std::move(pictures);
    painted_scroll_x_ = editor_->viewport().scroll_x();
    if (!stale.isEmpty())
        update(stale);
    if (now.message || now.saving) {
        const int height = fontMetrics().height() + 6;
        const QRect line(0, this->height() - height, width(), height);
        painter.fillRect(line, now.background);
        painter.setPen(now.message ? theme_colour("danger.background", theme_colour("danger", Qt::red))
                                   : theme_colour("muted.foreground", Qt::gray));
        painter.drawText(line.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
            now.message ? QString::fromStdString(*now.message) : QStringLiteral("正在后台保存…"));
    }
}

void LargeEditorWidget::keyPressEvent(QKeyEvent* event)
{
    if (!editor_)
        return;
    KeyInput key;
    key.key = key_name(*event);
    key.ctrl = event->modifiers() & Qt::ControlModifier;
    key.alt = event->modifiers() & Qt::AltModifier;
    key.shift = event->modifiers() & Qt::ShiftModifier;
    key.platform = event->modifiers() & Qt::MetaModifier;
    if (!key.key.empty() && editor_->cursor_input().on_key_down(key)) {
        event->accept();
        return;
    }
    // Printable text arrives as committed input when no input method is active.
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() && !key.ctrl && !key.alt && !key.platform;
    if (printable && !editor_->session().composition().active()) {
        editor_->report_edit_result(editor_->replace_text_in_range(std::nullopt, utf8(text)));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LargeEditorWidget::inputMethodEvent(QInputMethodEvent* event)
{
    input_method_->handle(*event);
    event->accept();
}

QVariant LargeEditorWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (!editor_)
        return QWidget::inputMethodQuery(query);
    if (auto answer = input_method_->answer(query, text_area()))
        return *answer;
    if (query == Qt::ImFont)
        return font();
    return QWidget::inputMethodQuery(query);
}

void LargeEditorWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (!editor_ || event->button() != Qt::LeftButton)
        return;
    editor_->cursor_input().on_mouse_down(
        event->position(), event->modifiers() & Qt::AltModifier, event->modifiers() & Qt::ShiftModifier);
    event->accept();
}

void LargeEditorWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (editor_)
        editor_->cursor_input().on_mouse_move(event->position(), event->buttons() & Qt::LeftButton);
}

void LargeEditorWidget::wheelEvent(QWheelEvent* event)
{
    if (!editor_)
        return;
    const QPoint pixels = event->pixelDelta();
    const QPointF delta =
        !pixels.isNull() ? QPointF(pixels) : QPointF(event->angleDelta()) / 120.0 * Viewport::row_height;
    editor_->cursor_input().on_scroll_wheel(delta);
    event->accept();
}

void LargeEditorWidget::focusInEvent(QFocusEvent* event)
{
    if (editor_)
        editor_->set_focused(true);
    QWidget::focusInEvent(event);
}

void LargeEditorWidget::focusOutEvent(QFocusEvent* event)
{
    if (editor_)
        editor_->set_focused(false);
    QWidget::focusOutEvent(event);
}

void LargeEditorWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size gives the window a new copy.
    scroll_copy_warm_ = false;
    bulk_bar_->refresh();
}

bool LargeEditorWidget::focusNextPrevChild(bool)
{
    // Tab and Shift+Tab insert a tab character.
    return false;
}

} // namespace scrivlet::large_editor
