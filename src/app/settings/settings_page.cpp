/*
 * Builds the settings dialog out of captioned cards and keeps it in step with a SettingsHost. The
 * constructor creates the rows once; their builders store the widgets whose content varies in
 * theme_buttons_, font_button_, size_values_ and toggles_, and render() fills these from the
 * host's settings. A choice made on a control changes nothing on the page by itself: it goes to a
 * host handler, and the page is redrawn when the host emits render_requested. column_ has to exist
 * before a row builder runs, and the builders have to run before render().
 */
#include "src/app/settings/settings_page.h"

#include "src/app/settings/dialog_style.h"
#include "src/app/settings/file_association.h"
#include "src/app/settings/settings_edits.h"
#include "src/app/settings/settings_host.h"
#include "src/kit/font_families.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/theme_registry.h"
#include "src/kit/theme_style.h"
#include "src/kit/utf8_text.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace scrivlet {
namespace {

struct ThemeOption {
    const char* label;
    ThemeMode mode;
};

// theme_row() and render() walk this table by index together with theme_buttons_, whose size of 3
// has to match. The labels are UTF-8 and need fromUtf8, unlike the Latin-1 roles that frame()
// takes.
constexpr std::array<ThemeOption, 3> theme_options = {{
    {"浅色", ThemeMode::Light},
    {"深色", ThemeMode::Dark},
    {"系统", ThemeMode::System},
}};

QFrame* frame(const char* role, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setProperty("role", QString::fromLatin1(role));
    return box;
}

// The settings page: built once, rendered from the host's settings at every
// render of the host.
class SettingsPage : public QDialog {
public:
    SettingsPage(QWidget* window, SettingsHost& host);

private:
    // Runs `handler` on the host while it lives.
    void on_click(QPushButton* control, std::function<void(SettingsHost&)> handler);

    QWidget* section(const QString& caption, QWidget* card);
    QFrame* card();
    QWidget* theme_row();
    QWidget* text_part(const QString& title, const QString& hint);
    QWidget* setting_row(const QString& title, const QString& hint, QWidget* control);
    QWidget* font_row();
    void open_font_menu();
    QWidget* font_size_row(const QString& title, const QString& hint, FontSizeSetting size);
    QWidget* toggle_row(const QString& title, const QString& hint, SettingsToggle toggle);
    QWidget* default_app_rows();
    // The sheet is built from objectName(), so the constructor sets the name before the first
    // call.
    void restyle() { setStyleSheet(settings_dialog_style(objectName())); }
    void render();
    Settings shown_settings() const;

    // Becomes null once the host is destroyed, hence the tests before use.
    QPointer<SettingsHost> host_;
    QWidget* column_ = nullptr;
    std::array<QPushButton*, 3> theme_buttons_{};
    QPushButton* font_button_ = nullptr;
    std::vector<std::pair<FontSizeSetting, QLabel*>> size_values_;
    std::vector<std::pair<SettingsToggle, QPushButton*>> toggles_;
};

SettingsPage::SettingsPage(QWidget* window, SettingsHost& host) : QDialog(window), host_(&host)
{
    setObjectName(QStringLiteral("settings-dialog"));
    setWindowTitle(QStringLiteral("设置"));
    // Closing the dialog deletes it, and Qt then drops the connections that have it as receiver or
    // context.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(560);
    column_ = new QWidget(scroll);
    auto* sections = column_layout(column_, 16, 24);

    sections->addWidget(section(QStringLiteral("外观"), theme_row()));
    QFrame* editor = card();
    editor->layout()->addWidget(font_row());
    editor->layout()->addWidget(frame("divider", editor));
    editor->layout()->addWidget(
        font_size_row(QStringLiteral("编辑器字号"), QStringLiteral("编辑区域文字大小"), FontSizeSetting::Editor));
    sections->addWidget(section(QStringLiteral("编辑器"), editor));
    QFrame* preview = card();
    preview->layout()->addWidget(
        font_size_row(QStringLiteral("预览字号"), QStringLiteral("预览区域文字大小"), FontSizeSetting::Preview));
    sections->addWidget(section(QStringLiteral("预览"), preview));
    QFrame* files = card();
    files->layout()->addWidget(
        toggle_row(QStringLiteral("自动保存"), QStringLiteral("每 2 秒自动保存文档"), SettingsToggle::Autosave));
    files->layout()->addWidget(frame("divider", files));
    files->layout()->addWidget(toggle_row(
        QStringLiteral("显示隐藏文件"), QStringLiteral("在文件树中显示隐藏文件"), SettingsToggle::ShowHiddenFiles));
    sections->addWidget(section(QStringLiteral("文件"), files));
    QFrame* window_card = card();
    window_card->layout()->addWidget(toggle_row(QStringLiteral("关闭时最小化到托盘"),
        QStringLiteral("点击关闭按钮时隐藏到系统托盘，托盘菜单可退出"), SettingsToggle::CloseToTray));
    sections->addWidget(section(QStringLiteral("窗口"), window_card));
    sections->addWidget(section(QStringLiteral("默认应用"), default_app_rows()));
    sections->addStretch();
    // The column is complete at this point; the size hint taken next would miss a section added
    // later. A hint of 480 gives a minimum height of 480, while one of 900 is held to 560 and the
    // rest scrolls.
    scroll->setWidget(column_);
    // As tall as the content, up to the column's maximum.
    scroll->setMinimumHeight(std::min(column_->sizeHint().height(), 560));

    auto* body = column_layout(this, 0, 0);
    body->addWidget(scroll);

    // After the first render() below, this is the one path by which a changed setting reaches the
    // page.
    connect(&host, &kit::Entity::render_requested, this, &SettingsPage::render);
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, &SettingsPage::restyle);
    restyle();
    render();
}

// The lambda keeps its own copy of the QPointer, which turns null with the host, so a late click
// does nothing. `this` as the context ends the connection with the page. The handler gets the host
// as an argument, so callers need not capture a reference that could dangle.
void SettingsPage::on_click(QPushButton* control, std::function<void(SettingsHost&)> handler)
{
    connect(control, &QPushButton::clicked, this, [host = host_, handler = std::move(handler)] {
        if (host)
            handler(*host);
    });
}

// `content` arrives with another parent, such as column_; adding it to the layout moves it under
// `box`, which owns it from then on.
QWidget* SettingsPage::section(const QString& caption, QWidget* content)
{
    auto* box = new QWidget(column_);
    auto* layout = column_layout(box, 0, 12);
    layout->addWidget(styled_label(caption, "caption", box));
    layout->addWidget(content);
    return box;
}

// The layout is installed here because callers add their rows through layout(), which would be
// null without it.
QFrame* SettingsPage::card()
{
    QFrame* box = frame("card", column_);
    column_layout(box, 12, 8);
    return box;
}

QWidget* SettingsPage::theme_row()
{
    QFrame* row = frame("card", column_);
    auto* layout = row_layout(row, 8, 8);
    layout->addWidget(styled_label(QStringLiteral("主题"), nullptr, row));
    layout->addStretch();
    auto* options = new QWidget(row);
    // The fixed width keeps the buttons together at their natural size, while the stretch before
    // them takes the spare room and pushes them to the right.
    options->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* options_layout = row_layout(options, 0, 4);
    for (std::size_t i = 0; i < theme_options.size(); ++i) {
        const QString text = QString::fromUtf8(theme_options[i].label);
        theme_buttons_[i] = dialog_button(text, text, options);
        on_click(theme_buttons_[i],
            [mode = theme_options[i].mode](SettingsHost& host) { host.on_theme_option_click(mode); });
        options_layout->addWidget(theme_buttons_[i]);
    }
    layout->addWidget(options);
    return row;
}

QWidget* SettingsPage::text_part(const QString& title, const QString& hint)
{
    auto* part = new QWidget(column_);
    part->setMinimumWidth(0);
    // Ignored makes the layout disregard the text's own width hint, so a long hint wraps in the
    // room left over instead of squeezing the control in the fixed-width dialog.
    part->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = column_layout(part, 0, 4);
    layout->addWidget(styled_label(title, "title", part));
    QLabel* hint_label = styled_label(hint, "hint", part);
    hint_label->setWordWrap(true);
    layout->addWidget(hint_label);
    return part;
}

QWidget* SettingsPage::setting_row(const QString& title, const QString& hint, QWidget* control)
{
    auto* row = new QWidget(column_);
    auto* layout = row_layout(row, 0, 8);
    layout->addWidget(text_part(title, hint), 1);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

QWidget* SettingsPage::font_row()
{
    font_button_ = dialog_button(QStringLiteral("editor-font-family"), QString(), column_);
    connect(font_button_, &QPushButton::clicked, this, &SettingsPage::open_font_menu);
    return setting_row(QStringLiteral("编辑器字体"), QStringLiteral("选择代码编辑的字体"), font_button_);
}

// The theme's own font, then the installed families, fixed-pitch ones
// first since they suit an editor; the family in use is checked.
void SettingsPage::open_font_menu()
{
    QMenu* menu = kit::themed_menu(QStringLiteral("editor-font-menu"), this);
    const std::optional<std::string> stored = shown_settings().editor_font_family;
    // The stored name need not be an installed one, so it is resolved first, as render() does for
    // the button; the menu then checks the same family the button shows.
    const QString in_use = stored ? kit::installed_family(QString::fromStdString(*stored)) : QString();
    const auto add = [&](const QString& label, std::optional<std::string> family) {
        QAction* action = menu->addAction(label);
        action->setCheckable(true);
        // The entry without a family is checked when no family is stored, a family's entry when
        // its label equals the resolved name.
        action->setChecked(family ? label == in_use : !stored);
        // popup() returns at once and an entry is picked after this function has ended, so the
        // host pointer and the family are captured by value. `add` may capture by reference
        // because it is called only within this function.
        connect(action, &QAction::triggered, this, [host = host_, family = std::move(family)] {
            if (host)
                host->on_editor_font_chosen(family);
        });
    };
    add(QStringLiteral("跟随主题"), std::nullopt);
    const kit::InstalledFamilies families = kit::installed_families();
    for (const QStringList* group : {&families.fixed_pitch, &families.proportional}) {
        // Skips the separator too, so an empty group leaves no bare line in the menu.
        if (group->isEmpty())
            continue;
        menu->addSeparator();
        for (const QString& family : *group)
            add(family, family.toStdString());
    }
    // The point (0, height) is the button's lower left corner; mapped to the screen, it makes the
    // menu open right beneath the button.
    menu->popup(font_button_->mapToGlobal(QPoint(0, font_button_->height())));
}

QWidget* SettingsPage::font_size_row(const QString& title, const QString& hint, FontSizeSetting size)
{
    QFrame* stepper = frame("stepper", column_);
    auto* layout = row_layout(stepper, 0, 4);
    QPushButton* minus = dialog_button(title + QStringLiteral("-minus"), QStringLiteral("−"), stepper);
    QPushButton* plus = dialog_button(title + QStringLiteral("-plus"), QStringLiteral("+"), stepper);
    for (QPushButton* step : {minus, plus})
        step->setProperty("look", QStringLiteral("ghost"));
    on_click(minus, [size](SettingsHost& host) { host.on_font_size_minus_click(size); });
    on_click(plus, [size](SettingsHost& host) { host.on_font_size_plus_click(size); });
    QLabel* value = styled_label(QString(), nullptr, stepper);
    value->setFixedWidth(32);
    value->setAlignment(Qt::AlignCenter);
    // render() finds the label here and writes the number; until then it is empty.
    size_values_.emplace_back(size, value);
    layout->addWidget(minus);
    layout->addWidget(value);
    layout->addWidget(plus);
    return setting_row(title, hint, stepper);
}

// The caption stays empty until render() writes the state of the flag that `toggle` selects. A
// click sends just the toggle, not a wanted value, so the page never has to know the current
// state.
QWidget* SettingsPage::toggle_row(const QString& title, const QString& hint, SettingsToggle toggle)
{
    QPushButton* button = dialog_button(title + QStringLiteral("-toggle"), QString(), column_);
    toggles_.emplace_back(toggle, button);
    on_click(button, [toggle](SettingsHost& host) { host.on_settings_toggle_click(toggle); });
    return setting_row(title, hint, button);
}

QWidget* SettingsPage::default_app_rows()
{
    QFrame* box = card();
    // The registration writes the desktop's own default, so there is no
    // system page left to confirm it on.
    QLabel* note =
        styled_label(QStringLiteral("注册后 Scrivlet 即成为所选格式在当前用户下的默认打开方式。"), "note", box);
    note->setWordWrap(true);
    box->layout()->addWidget(note);
    for (std::size_t i = 0; i < FILE_TYPE_GROUPS.size(); ++i) {
        auto* row = new QWidget(box);
        auto* layout = row_layout(row, 0, 8);
        layout->addWidget(styled_label(kit::from_utf8(FILE_TYPE_GROUPS[i].label), nullptr, row), 1);
        QPushButton* make_default =
            dialog_button(QStringLiteral("default-app-%1").arg(i), QStringLiteral("设为默认"), row);
        // `i` is the position in FILE_TYPE_GROUPS and is what the host receives as the group
        // index, so label and action stay matched only while both use the same table order.
        on_click(make_default, [i](SettingsHost& host) { host.on_default_app_click(i); });
        layout->addWidget(make_default);
        box->layout()->addWidget(row);
    }
    return box;
}

// What the page shows when the host is gone.
Settings SettingsPage::shown_settings() const
{
    if (host_)
        return host_->settings();
    Settings fallback;
    fallback.theme = ThemeMode::System;
    fallback.show_hidden_files = false;
    return fallback;
}

void SettingsPage::render()
{
    // A copy, because font_size_of() and toggled_flag() take a non-const Settings&; the host's own
    // record cannot be changed from here.
    Settings settings = shown_settings();
    for (std::size_t i = 0; i < theme_options.size(); ++i) {
        const bool selected = theme_options[i].mode == settings.theme;
        set_style_property(theme_buttons_[i], "look", selected ? QStringLiteral("primary") : QString());
    }
    // The family the editor draws in, which for a Windows family the
    // settings name is an installed one of its kind.
    font_button_->setText(settings.editor_font_family
            ? kit::installed_family(QString::fromStdString(*settings.editor_font_family))
            : QStringLiteral("跟随主题"));
    // A size of 14.5 is shown as 14 and 15.5 as 16, while the stored fraction stays as it is.
    for (const auto& [size, value] : size_values_)
        value->setText(QString::number(shown_font_size(font_size_of(settings, size))));
    for (const auto& [toggle, button] : toggles_)
        button->setText(toggled_flag(settings, toggle) ? QStringLiteral("已启用") : QStringLiteral("已禁用"));
}

} // namespace

// The page has `window` as its Qt parent and deletes itself on close, so the returned pointer must
// not be used after the dialog has closed.
QDialog* open_settings_page(QWidget* window, SettingsHost& host)
{
    auto* page = new SettingsPage(window, host);
    kit::show_dialog(page);
    return page;
}

} // namespace scrivlet
