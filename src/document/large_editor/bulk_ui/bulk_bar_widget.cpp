/*
 * Draws the bulk bar across the top of its parent and passes the user's input to the controller.
 * Handlers and the event filter send clicks, edits and keys to the controller, while refresh works
 * the other way and copies the bar's state into the controls. The bar has two shapes, a lone
 * status row or the full set of input rows, and one close button moves between them. controller_
 * is tested before it is used in the handlers, and refresh hides the widget once it is null. The
 * constructor builds all the rows before its first refresh, which touches nearly all of them.
 */
#include "src/document/large_editor/bulk_ui/bulk_bar_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/document/large_editor/bulk_ui/bulk_bar_controller.h"
#include "src/kit/input_bar.h"
#include "src/kit/theme_registry.h"

namespace scrivlet::large_editor {

namespace {

// Used only in the wording of the count. Whether the list was cut comes from matches->truncated,
// so this number has to agree with the limit applied where the matches are collected.
constexpr int navigation_limit = 1024;

// The layout is handed back through the reference, which the constructor reuses for every row. A
// row's widgets must therefore be added before the next row is made.
QWidget* styled_row(QWidget* parent, QHBoxLayout*& layout)
{
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    return row;
}

// The colour is looked up on each call, so the next refresh after a theme change picks up the new
// one.
QString muted_style(int pixels)
{
    return QStringLiteral("color: %1; font-size: %2px;")
        .arg(kit::ThemeRegistry::instance().colour("muted.foreground").name())
        .arg(pixels);
}

QString danger_colour()
{
    // Falls back to the plain danger colour when the theme defines no background variant.
    auto& theme = kit::ThemeRegistry::instance();
    const QColor colour = theme.colour("danger.background");
    return (colour.isValid() ? colour : theme.colour("danger")).name();
}

// Setting a style sheet styles the widget anew even when nothing changed,
// and the bar refreshes on every key typed while it shows.
void restyle(QWidget* widget, const QString& style)
{
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

QString running_text(const BulkBar& bar)
{
    return QStringLiteral("正在%1…").arg(QString::fromStdString(bar.label()));
}

} // namespace

BulkBarWidget::BulkBarWidget(BulkBarController* controller, QWidget* parent) : QWidget(parent), controller_(controller)
{
    setObjectName(QStringLiteral("engine-bulk-bar"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    QHBoxLayout* layout = nullptr;
    // Made without a place in a layout; refresh puts it into whichever row is showing.
    close_ = tool_button("engine-close-find", QStringLiteral("✕"), QStringLiteral("关闭并取消任务 (Esc)"));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (controller_)
            (void)controller_->escape();
    });

    status_only_row_ = styled_row(this, layout);
    status_only_text_ = new QLabel(status_only_row_);
    status_only_text_->setObjectName(QStringLiteral("engine-status-text"));
    layout->addWidget(status_only_text_, 1);
    column->addWidget(status_only_row_);

    search_row_ = styled_row(this, layout);
    query_ = new QLineEdit(search_row_);
    query_->setObjectName(QStringLiteral("engine-query"));
    query_->setPlaceholderText(QStringLiteral("搜索全文"));
    query_->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText, so refresh can write the query
    // without starting another search.
    connect(query_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (controller_)
            controller_->on_query_changed(text.toStdString());
    });
    case_ = tool_button("engine-case", QStringLiteral("Aa"), QStringLiteral("区分大小写"));
    case_->setCheckable(true);
    // clicked, unlike toggled, is not emitted by setChecked, so refresh can set the button's state
    // without switching the option back.
    connect(case_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->toggle_case();
    });
    regex_ = tool_button("engine-regex", QStringLiteral(".*"), QStringLiteral("使用正则表达式"));
    regex_->setCheckable(true);
    connect(regex_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->toggle_regex();
    });
    prev_ = tool_button("engine-prev", QStringLiteral("‹"), QStringLiteral("上一处 (Shift+Enter)"));
    connect(prev_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->prev_match();
    });
    next_ = tool_button("engine-next", QStringLiteral("›"), QStringLiteral("下一处 (Enter)"));
    connect(next_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->next_match();
    });
    count_ = new QLabel(search_row_);
    count_->setObjectName(QStringLiteral("engine-count"));
    layout->addWidget(query_, 1);
    layout->addWidget(case_);
    layout->addWidget(regex_);
    layout->addWidget(prev_);
    layout->addWidget(next_);
    layout->addWidget(count_);
    column->addWidget(search_row_);

    replace_row_ = styled_row(this, layout);
    // A multi-line field, because the replacement may contain line breaks.
    replacement_ = new QPlainTextEdit(replace_row_);
    replacement_->setObjectName(QStringLiteral("engine-replacement"));
    replacement_->setPlaceholderText(QStringLiteral("替换为（可换行）"));
    replacement_->setMaximumHeight(64);
    replacement_->installEventFilter(this);
    // textChanged would also fire for text set by code, but refresh never writes this field, so
    // nothing is echoed back.
    connect(replacement_, &QPlainTextEdit::textChanged, this, [this] {
        if (controller_)
            controller_->on_replacement_changed(replacement_->toPlainText().toStdString());
    });
    replace_all_ = new QPushButton(QStringLiteral("替换全部"), replace_row_);
    replace_all_->setObjectName(QStringLiteral("engine-replace-all"));
    connect(replace_all_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->start_replace_all();
    });
    layout->addWidget(replacement_, 1);
    layout->addWidget(replace_all_);
    column->addWidget(replace_row_);

    help_ =
        new QLabel(QStringLiteral("正则跨行：\\r?\\n 或 (?s)。替换可换行；$1、${name} 引用分组，$$ 表示 $。"), this);
    help_->setContentsMargins(12, 0, 12, 0);
    column->addWidget(help_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("engine-error"));
    error_->setContentsMargins(12, 0, 12, 0);
    column->addWidget(error_);

    status_row_ = styled_row(this, layout);
    running_ = new QLabel(status_row_);
    stop_ = new QPushButton(QStringLiteral("取消"), status_row_);
    stop_->setObjectName(QStringLiteral("engine-stop"));
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->stop_job();
    });
    status_ = new QLabel(status_row_);
    status_->setObjectName(QStringLiteral("engine-status"));
    layout->addWidget(running_);
    layout->addWidget(stop_);
    layout->addWidget(status_, 1);
    column->addWidget(status_row_);

    // The controller emits this before it notifies the editor, so the bar refreshes itself first;
    // the query row is then visible when it is given the focus.
    connect(controller, &BulkBarController::focus_query_requested, this, [this] {
        refresh();
        query_->setFocus(Qt::OtherFocusReason);
    });
    kit::keep_keys_in_input(this, query_);
    refresh();
}

QToolButton* BulkBarWidget::tool_button(const char* id, const QString& text, const QString& tooltip)
{
    // The widget is only a temporary parent; adding the button to a row's layout moves it into
    // that row.
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(id));
    button->setText(text);
    button->setToolTip(tooltip);
    // Symbols such as "‹" say little to a screen reader, so the tooltip doubles as the spoken
    // name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

QString BulkBarWidget::count_text() const
{
    // Needs a live controller, which refresh has checked before it calls this. Without a search
    // result the count stays blank, whereas a search that found nothing shows "0 处".
    const auto& matches = controller_->bar().matches();
    if (!matches)
        return {};
    const auto n = static_cast<qulonglong>(matches->ranges.size());
    // current counts from zero: index 2 of 17 matches reads "3/17", and with no current match the
    // text is "17 处".
    QString text =
        matches->current ? QStringLiteral("%1/%2").arg(*matches->current + 1).arg(n) : QStringLiteral("%1 处").arg(n);
    if (!matches->truncated)
        return text;
    // With the fifth of 1024 kept matches current, this gives "5/1024" followed by the note that
    // navigation stops there.
    return QStringLiteral("%1（仅导航前 %2 处，可缩小查询）").arg(text).arg(navigation_limit);
}

void BulkBarWidget::refresh()
{
    if (!controller_ || !controller_->bar().visible()) {
        hide();
        return;
    }
    const BulkBar& bar = controller_->bar();
    const bool running = bar.job_state() != BulkJobState::Idle;
    // The full form needs the bar open and its inputs created. A job or a message without them,
    // such as a sort run from a command, gets just the status row.
    const bool full = bar.bar_open() && bar.inputs_created();

    status_only_row_->setVisible(!full);
    search_row_->setVisible(full);
    auto* close_home = full ? search_row_ : status_only_row_;
    // Done only when the shape changes. setParent hides the widget it moves, hence the explicit
    // show afterwards.
    if (close_->parentWidget() != close_home) {
        close_->setParent(close_home);
        static_cast<QHBoxLayout*>(close_home->layout())->addWidget(close_);
        close_->show();
    }
    if (!full) {
        replace_row_->hide();
        help_->hide();
        error_->hide();
        status_row_->hide();
        // While a job runs its label takes the place of any older status, as this row has a single
        // text.
        status_only_text_->setText(running ? running_text(bar) : QString::fromStdString(bar.status().value_or("")));
    } else {
        // setText moves the cursor to the end and clears the undo history, so it is skipped when
        // the field already holds the query, as it does while the user types.
        if (query_->text().toStdString() != bar.query_text())
            query_->setText(QString::fromStdString(bar.query_text()));
        case_->setChecked(bar.case_sensitive());
        regex_->setChecked(bar.regex());
        // False both before a result arrives and when the result is empty, so the arrows are
        // enabled only if there is somewhere to go.
        const bool has_match = bar.matches() && !bar.matches()->ranges.empty();
        prev_->setEnabled(has_match);
        next_->setEnabled(has_match);
        count_->setText(count_text());
        restyle(count_, muted_style(12));
        replace_row_->setVisible(bar.replace_mode());
        // A running search does not block replacing, since starting a write cancels it; a running
        // write does.
        replace_all_->setEnabled(!bar.query_text().empty() && bar.job_state() != BulkJobState::Write);
        // The help explains group references and line breaks in patterns, which matter only when
        // replacing with a regular expression.
        help_->setVisible(bar.replace_mode() && bar.regex());
        restyle(help_, muted_style(12));
        error_->setVisible(bar.error().has_value());
        error_->setText(QString::fromStdString(bar.error().value_or("")));
        restyle(error_, QStringLiteral("color: %1; font-size: 14px;").arg(danger_colour()));
        // The row shows for a running job, for a status, or for both side by side; the stop button
        // appears only with a job.
        status_row_->setVisible(running || bar.status());
        running_->setVisible(running);
        stop_->setVisible(running);
        running_->setText(running_text(bar));
        status_->setVisible(bar.status().has_value());
        status_->setText(QString::fromStdString(bar.status().value_or("")));
    }
    show();
    raise();
    // The bar lies over the parent's content and sets its own geometry. The height is read last
    // because the hint counts only the rows left visible above, and the width is the parent's at
    // this moment.
    if (parentWidget())
        setGeometry(0, 0, parentWidget()->width(), sizeHint().height());
}

bool BulkBarWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on both input fields. Returning true consumes the key, so the field itself does
    // not act on it.
    if (event->type() != QEvent::KeyPress || !controller_)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        (void)controller_->escape();
        return true;
    }
    // Only the query gives Enter this meaning; in the replacement field it falls through and
    // inserts a line break.
    if (watched == query_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        controller_->on_query_enter(key->modifiers() & Qt::ShiftModifier);
        return true;
    }
    // Works from either field, and open asks for the focus to go to the query.
    if (key->key() == Qt::Key_F && (key->modifiers() & Qt::ControlModifier)) {
        controller_->open(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace scrivlet::large_editor
