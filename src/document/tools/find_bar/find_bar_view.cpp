/*
 * Builds the bar's widgets once in the constructor and afterwards only copies the controller's
 * state into them. A click calls one method of the controller and changes nothing else of the
 * bar's state; the result shows at the next render(). The two text inputs belong to the controller
 * and are moved into the layout at the first render after it has made them. render() fills in the
 * contents, shows and sizes the bar, places it over the pane and last hands over the focus, an
 * order in which each step needs the one before.
 */
#include "src/document/tools/find_bar/find_bar_view.h"

#include "src/document/tools/find_bar/find_controller.h"
#include "src/kit/input_bar.h"
#include "src/kit/theme_registry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

// Q_INIT_RESOURCE declares an external function, so it has to expand outside every namespace; that
// is why this wrapper stands above the namespace instead of inside it.
static void init_find_bar_icons()
{
    Q_INIT_RESOURCE(find_bar_icons);
}

namespace scrivlet {
namespace {

// Keeps the counter from collapsing when its text is empty, which would let the query box beside
// it grow and shrink as results come and go.
constexpr int counter_min_width = 52;
// Empty space at the start of the replace row, where the first row has its expand button.
constexpr int replace_indent = 22;

QString icon_path(const QString& name)
{
    return QStringLiteral(":/find-bar/icons/") + name + QStringLiteral(".svg");
}

// Setting a style sheet polishes the widget and its children again, even
// when it is the same sheet; the bar renders on every key typed while open.
void set_style_sheet(QWidget& widget, const QString& sheet)
{
    if (widget.styleSheet() != sheet)
        widget.setStyleSheet(sheet);
}

// HexArgb writes #AARRGGBB, which style sheets accept, so a translucent theme colour keeps its
// alpha.
QString colour_name(const std::string& slot)
{
    return kit::ThemeRegistry::instance().colour(slot).name(QColor::HexArgb);
}

// Text of the counter and whether it is the error colour.
std::pair<QString, bool> counter_text(const FindController& controller)
{
    // An error comes before everything else, so matches still in hand are not counted beside it.
    if (controller.error())
        return {QString::fromStdString(*controller.error()), true};
    if (controller.query().empty())
        return {QString(), false};
    // No verdict before the first search since opening has ended.
    if (controller.matches().empty())
        return {controller.has_result() ? QStringLiteral("无结果") : QString(), false};
    QString count = QString::number(controller.matches().size());
    if (controller.truncated())
        count += QStringLiteral("…");
    // The list is not empty here, so the subtraction cannot wrap. The index counts from 0 and the
    // display from 1: index 2 of 17 matches shows as "3/17", or "3/17…" when the search was cut
    // short.
    const std::size_t current = std::min(controller.current(), controller.matches().size() - 1);
    return {QStringLiteral("%1/%2").arg(current + 1).arg(count), false};
}

} // namespace

// The pane is the parent but no layout of the pane holds the bar, so it floats above the content
// and has to be positioned by place(). It starts hidden and stays so until a render finds the
// controller's bar open.
FindBarView::FindBarView(FindController& controller, QWidget* pane) : QFrame(pane), controller_(controller), pane_(pane)
{
    // Has to come before the first icon is loaded from the ":/find-bar" resource paths.
    init_find_bar_icons();
    expand_icon_ = QIcon(icon_path(QStringLiteral("chevron-right")));
    collapse_icon_ = QIcon(icon_path(QStringLiteral("chevron-down")));
    setObjectName(QStringLiteral("editor-find-bar"));
    // With the width fixed, adjustSize() in render() changes only the height, as the replace row
    // comes and goes.
    setFixedWidth(bar_width);
    // Clicks on the bar stay on the bar.
    setAttribute(Qt::WA_NoMousePropagation);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);

    auto* first_row = new QHBoxLayout;
    first_row->setSpacing(4);
    expand_ =
        icon_button(QStringLiteral("editor-find-expand"), QStringLiteral("chevron-right"), QStringLiteral("切换替换"));
    first_row->addWidget(expand_);
    query_box_ = new QWidget(this);
    query_box_->setObjectName(QStringLiteral("editor-find-query-box"));
    query_box_->setMinimumWidth(0);
    // The box draws as the input, with the option toggles inside after the text.
    query_box_->setAttribute(Qt::WA_StyledBackground);
    query_layout_ = new QHBoxLayout(query_box_);
    query_layout_->setContentsMargins(0, 0, 0, 0);
    query_layout_->setSpacing(1);
    match_case_ = toggle_button(QStringLiteral("editor-find-case"), QStringLiteral("Aa"), QStringLiteral("区分大小写"));
    whole_word_ = toggle_button(QStringLiteral("editor-find-word"), QStringLiteral("ab"), QStringLiteral("全字匹配"));
    regex_ = toggle_button(QStringLiteral("editor-find-regex"), QStringLiteral(".*"), QStringLiteral("使用正则表达式"));
    // The query input is not there yet; adopt_inputs() later inserts it at index 0, to the left of
    // these toggles.
    for (QToolButton* toggle : {match_case_, whole_word_, regex_})
        query_layout_->addWidget(toggle);
    // The stretch of 1 gives the box all the width that the counter and the buttons leave.
    first_row->addWidget(query_box_, 1);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("editor-find-counter"));
    counter_->setMinimumWidth(counter_min_width);
    counter_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    first_row->addWidget(counter_);
    previous_ = icon_button(
        QStringLiteral("editor-find-prev"), QStringLiteral("chevron-left"), QStringLiteral("上一处 (Shift+Enter)"));
    next_ = icon_button(
        QStringLiteral("editor-find-next"), QStringLiteral("chevron-right"), QStringLiteral("下一处 (Enter)"));
    select_all_ = icon_button(
        QStringLiteral("editor-find-select-all"), QStringLiteral("list-checks"), QStringLiteral("选择所有匹配项"));
    // Needs no member: render() never disables or changes this button, and its parent widget
    // deletes it.
    auto* close =
        icon_button(QStringLiteral("editor-find-close"), QStringLiteral("close"), QStringLiteral("关闭 (Esc)"));
    for (QToolButton* button : {previous_, next_, select_all_, close})
        first_row->addWidget(button);
    column->addLayout(first_row);

    // A widget of its own rather than a bare layout, so that one setVisible() hides the box and
    // both buttons together.
    replace_row_ = new QWidget(this);
    auto* second_row = new QHBoxLayout(replace_row_);
    second_row->setContentsMargins(0, 0, 0, 0);
    second_row->setSpacing(4);
    second_row->addSpacing(replace_indent);
    replace_box_ = new QWidget(replace_row_);
    replace_box_->setMinimumWidth(0);
    replace_layout_ = new QHBoxLayout(replace_box_);
    replace_layout_->setContentsMargins(0, 0, 0, 0);
    second_row->addWidget(replace_box_, 1);
    replace_current_ = icon_button(
        QStringLiteral("editor-replace-current"), QStringLiteral("replace"), QStringLiteral("替换 (Enter)"));
    replace_all_ =
        icon_button(QStringLiteral("editor-replace-all"), QStringLiteral("replace-all"), QStringLiteral("全部替换"));
    second_row->addWidget(replace_current_);
    second_row->addWidget(replace_all_);
    column->addWidget(replace_row_);

    // The toggles use clicked and not toggled because setChecked() in render() emits toggled but
    // not clicked; drawing the state therefore never calls back into the controller.
    connect(expand_, &QToolButton::clicked, this, [this] { controller_.toggle_replace_row(); });
    connect(match_case_, &QToolButton::clicked, this, [this] { controller_.toggle_case(); });
    connect(whole_word_, &QToolButton::clicked, this, [this] { controller_.toggle_whole_word(); });
    connect(regex_, &QToolButton::clicked, this, [this] { controller_.toggle_regex(); });
    connect(previous_, &QToolButton::clicked, this, [this] { controller_.step(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { controller_.step(1); });
    connect(select_all_, &QToolButton::clicked, this, [this] { controller_.select_all_matches(); });
    connect(close, &QToolButton::clicked, this, [this] { controller_.close(); });
    connect(replace_current_, &QToolButton::clicked, this, [this] { controller_.replace_current(); });
    connect(replace_all_, &QToolButton::clicked, this, [this] { controller_.replace_all(); });

    // The pane's size changes without the bar hearing of it otherwise, and the bar's position
    // depends on the pane's width.
    pane_->installEventFilter(this);
    hide();
}

// The button starts as a child of the bar; adding it to a row's layout gives it that row's widget
// as parent, so the replace buttons disappear with their row. The tooltip doubles as the
// accessible name, since an icon has no text to read out.
QToolButton* FindBarView::icon_button(const QString& id, const QString& icon, const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(id);
    button->setIcon(QIcon(icon_path(icon)));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

QToolButton* FindBarView::toggle_button(const QString& id, const QString& label, const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(id);
    button->setText(label);
    button->setToolTip(tooltip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

// Runs at every render, but the parent check makes each input move only once. Insertion reparents
// the input, so Qt would delete it with this bar; the controller holds it by QPointer and notices.
void FindBarView::adopt_inputs()
{
    QLineEdit* query = controller_.find_input();
    if (query && query->parentWidget() != query_box_) {
        query->setFrame(false);
        query_layout_->insertWidget(0, query, 1);
        // Esc and Enter after a click on a button: the query box has the keys.
        kit::keep_keys_in_input(this, query);
    }
    QLineEdit* replacement = controller_.replace_input();
    if (replacement && replacement->parentWidget() != replace_box_)
        replace_layout_->addWidget(replacement);
}

void FindBarView::render()
{
    // Without its inputs (never opened) the bar shows nothing.
    if (!controller_.bar_open() || !controller_.find_input() || !controller_.replace_input()) {
        hide();
        return;
    }
    adopt_inputs();
    set_style_sheet(*this,
        QStringLiteral("#editor-find-bar { background: %1; border: 1px solid %2; border-radius: 6px; }"
                       "#editor-find-query-box { background: palette(base); border: 1px solid %2; border-radius: 4px; }"
                       "#editor-find-input { background: transparent; }")
            .arg(colour_name("popover.background"), colour_name("border")));

    // The options decide, not the button: a click has already flipped the button by itself, and
    // this sets it to what the controller holds.
    match_case_->setChecked(controller_.options().match_case);
    whole_word_->setChecked(controller_.options().whole_word);
    regex_->setChecked(controller_.options().use_regex);
    const QIcon& expand_icon = controller_.replace_row_open() ? collapse_icon_ : expand_icon_;
    // The constructor gave the button an icon loaded separately, so the keys differ at the first
    // render and the shared icon goes in; after that it is set only when the row opens or closes.
    if (expand_->icon().cacheKey() != expand_icon.cacheKey())
        expand_->setIcon(expand_icon);

    const auto [text, is_error] = counter_text(controller_);
    counter_->setText(text);
    set_style_sheet(*counter_,
        QStringLiteral("font-size: 12px; color: %1;").arg(colour_name(is_error ? "danger" : "muted.foreground")));

    const bool has_matches = !controller_.matches().empty();
    // These follow the matches in hand, which may be from the search before the current one; the
    // controller makes a click wait for fresh matches.
    for (QToolButton* button : {previous_, next_, select_all_, replace_current_, replace_all_})
        button->setEnabled(has_matches);
    // Before adjustSize(), because the height depends on whether this row is visible.
    replace_row_->setVisible(controller_.replace_row_open());

    show();
    raise();
    adjustSize();
    place();
    // Only after show(), as a hidden input cannot take the focus. Taking the request also clears
    // it, so later renders leave the focus where the user put it.
    if (QLineEdit* input = controller_.take_pending_focus())
        input->setFocus(Qt::OtherFocusReason);
}

// Measures from the right edge: in a pane 1000 wide the bar's x is 1000 - 18 - 430 = 552, and its
// y stays 8.
void FindBarView::place()
{
    move(pane_->width() - right_inset - width(), top_inset);
}

bool FindBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pane_ && event->type() == QEvent::Resize)
        place();
    // The resize is only observed here; passing it on lets the pane handle it as usual.
    return QFrame::eventFilter(watched, event);
}

} // namespace scrivlet
