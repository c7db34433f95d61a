/*
 * Lists the default shortcuts in a dialog and captures new keys for them. build_row() creates a
 * row per entry and keeps its changing widgets in rows_; render() fills them from the host's
 * keymap and from its shortcut_capture(), the id of the row waiting for keys. The capture state
 * lives in the host alone: the edit button asks the host to change it, the application-wide
 * eventFilter() reads it and hands over the pressed keys, and render_requested brings the result
 * back to the rows. Once the host is gone, clicks and key presses have no effect here.
 */
#include "src/app/settings/shortcuts_dialog.h"

#include "src/app/keymap/default_shortcuts.h"
#include "src/app/settings/dialog_style.h"
#include "src/app/settings/settings_host.h"
#include "src/app/settings/shortcut_keys.h"
#include "src/kit/key_dispatcher.h"
#include "src/kit/modal_dialog.h"
#include "src/kit/theme_registry.h"
#include "src/kit/utf8_text.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <vector>

namespace scrivlet {
namespace {

class ShortcutsDialog : public QDialog {
public:
    ShortcutsDialog(QWidget* window, SettingsHost& host);

protected:
    // Takes the key presses of a capture before the key bindings see them,
    // so keys that are bound already can be captured as well.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `id` is the key looked up in settings.keymap. `default_keys` only views the text of the
    // shortcut table, which therefore has to outlive the dialog; the widgets belong to the
    // dialog's widget tree.
    struct Row {
        std::string id;
        std::string_view default_keys;
        QLabel* badge = nullptr;
        QLabel* keys = nullptr;
        QPushButton* edit = nullptr;
    };

    QWidget* build_row(const ShortcutRow& shortcut, QWidget* parent);
    bool content_has_focus() const;
    void restyle() { setStyleSheet(settings_dialog_style(objectName())); }
    void render();

    QPointer<SettingsHost> host_;
    QWidget* content_ = nullptr;
    std::vector<Row> rows_;
};

ShortcutsDialog::ShortcutsDialog(QWidget* window, SettingsHost& host) : QDialog(window), host_(&host)
{
    setObjectName(QStringLiteral("shortcuts-dialog"));
    setWindowTitle(QStringLiteral("快捷键"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("shortcuts-content"));
    // Lets the plain widget take the keyboard focus, which setFocus() below and after an edit
    // click relies on.
    content_->setFocusPolicy(Qt::StrongFocus);
    auto* content_layout = column_layout(content_, 16, 12);

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("shortcuts-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setMinimumHeight(360);
    auto* list = new QWidget(scroll);
    auto* list_layout = column_layout(list, 0, 6);
    rows_.reserve(DEFAULT_SHORTCUTS.size());
    for (const auto& shortcut : DEFAULT_SHORTCUTS)
        list_layout->addWidget(build_row(shortcut, list));
    list_layout->addStretch();
    scroll->setWidget(list);
    content_layout->addWidget(scroll);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    QPushButton* reset_all = dialog_button(QStringLiteral("sc-reset-all"), QStringLiteral("全部恢复默认"), content_);
    connect(reset_all, &QPushButton::clicked, this, [this] {
        if (host_)
            host_->on_shortcut_reset_all_click();
    });
    footer->addWidget(reset_all);
    content_layout->addLayout(footer);

    auto* body = column_layout(this, 0, 0);
    body->addWidget(content_);

    connect(&host, &kit::Entity::render_requested, this, &ShortcutsDialog::render);
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, &ShortcutsDialog::restyle);
    // The application calls the filter installed last first: the key
    // bindings' filter must exist before this one.
    kit::KeyDispatcher::instance();
    // On the application the filter sees the events of all widgets, so eventFilter() has to narrow
    // them down itself. Qt removes the filter when the dialog is destroyed.
    qApp->installEventFilter(this);
    restyle();
    render();
    content_->setFocus();
}

QWidget* ShortcutsDialog::build_row(const ShortcutRow& shortcut, QWidget* parent)
{
    auto* row = new QFrame(parent);
    row->setProperty("role", QStringLiteral("card"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(8);

    Row shown{std::string(shortcut.id), shortcut.keys};
    const QString id = kit::from_utf8(shortcut.id);
    layout->addWidget(styled_label(kit::from_utf8(shortcut.label), "title", row));
    shown.badge = styled_label(QString(), "badge", row);
    shown.badge->setObjectName(QStringLiteral("sc-badge-") + id);
    layout->addWidget(shown.badge);
    layout->addStretch();
    shown.keys = styled_label(QString(), "keys", row);
    shown.keys->setObjectName(QStringLiteral("sc-keys-") + id);
    layout->addWidget(shown.keys);
    shown.edit = dialog_button(QStringLiteral("sc-edit-") + id, QString(), row);
    // The same button starts a capture and, while it reads "取消", cancels it; both clicks send just
    // the id, and the host tells them apart by its own state. Focus then goes to content_, so that
    // content_has_focus() holds for the next key press.
    connect(shown.edit, &QPushButton::clicked, this, [this, id = shown.id] {
        if (!host_)
            return;
        host_->on_shortcut_edit_click(id);
        content_->setFocus();
    });
    layout->addWidget(shown.edit);
    QPushButton* reset = dialog_button(QStringLiteral("sc-reset-") + id, QStringLiteral("重置"), row);
    connect(reset, &QPushButton::clicked, this, [this, id = shown.id] {
        if (host_)
            host_->on_shortcut_reset_click(id);
    });
    layout->addWidget(reset);
    // Comes last because the move empties `shown`; the click handlers above hold their own copies
    // of the id.
    rows_.push_back(std::move(shown));
    return row;
}

bool ShortcutsDialog::content_has_focus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == content_ || content_->isAncestorOf(focus));
}

bool ShortcutsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A key event reaches the application's filters once per widget it
    // propagates to; the first delivery goes to the focus widget.
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
        return false;
    // Outside a capture, or with the focus elsewhere, the press goes on to the key bindings as
    // usual.
    if (!host_ || !host_->shortcut_capture() || !content_has_focus())
        return false;
    const auto key_text = shortcut_key_text(*static_cast<QKeyEvent*>(event));
    // A press without a key text, such as Ctrl on its own, passes through and leaves the capture
    // waiting, so the user can go on to press the full combination.
    if (!key_text)
        return false;
    // Escape gets no special treatment here: it reaches the host as the text "escape". Returning
    // true ends the delivery, so neither the key bindings nor the dialog's own closing on Escape
    // sees the captured key.
    host_->capture_shortcut_keys(*key_text);
    return true;
}

void ShortcutsDialog::render()
{
    if (!host_)
        return;
    const Settings& settings = host_->settings();
    const std::optional<std::string>& capture = host_->shortcut_capture();
    for (const Row& row : rows_) {
        const auto custom = settings.keymap.find(row.id);
        const bool customised = custom != settings.keymap.end();
        row.badge->setText(customised ? QStringLiteral("自定义") : QStringLiteral("默认"));
        // An empty optional equals no string, so without a capture no row is marked.
        const bool capturing = capture == row.id;
        set_style_property(row.keys, "capturing", capturing ? QStringLiteral("true") : QString());
        // A keymap entry counts as custom even when its text is empty; shortcut_display_text()
        // then shows "—" rather than the default keys.
        const std::string_view keys = customised ? std::string_view(custom->second) : row.default_keys;
        row.keys->setText(capturing ? QStringLiteral("按下新组合键…（Esc 取消）")
                                    : QString::fromStdString(shortcut_display_text(keys)));
        row.edit->setText(capturing ? QStringLiteral("取消") : QStringLiteral("修改"));
    }
}

} // namespace

// The dialog deletes itself on close, so the returned pointer is valid only until then.
QDialog* open_shortcuts_dialog(QWidget* window, SettingsHost& host)
{
    auto* dialog = new ShortcutsDialog(window, host);
    kit::show_dialog(dialog);
    return dialog;
}

} // namespace scrivlet
