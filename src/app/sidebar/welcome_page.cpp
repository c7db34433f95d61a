/*
 * Builds the page of an empty window and keeps it in step with the settings' recent files and the
 * theme. The constructor makes a scroll frame that stays for the page's lifetime; what it holds is
 * made anew by rebuild, which render calls only when the theme or the list differs from what is
 * shown. Clicks travel through the workspace tree's host to the shell, and each handler first
 * checks that the tree still exists. render itself reads the settings through the tree without
 * such a check, so the tree has to be alive whenever it is called.
 */
#include "src/app/sidebar/welcome_page.h"

#include "src/app/keymap/actions.h"
#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/file_icons.h"
#include "src/app/sidebar/folder_tree.h"
#include "src/app/sidebar/sidebar_widgets.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/settings/settings.h"
#include "src/util/path_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace scrivlet::sidebar {
namespace {

constexpr std::size_t shown_recent_files = 5;

// Serves both the start buttons and the recent entries. The `chrome` property picks the style
// sheet rule that rebuild sets, while the icon's colour is painted into its pixmap, where no style
// sheet reaches it: a new theme therefore needs new buttons.
QPushButton* start_button(const QString& id, const char* icon, const QString& label, bool primary, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(id);
    button->setProperty("chrome", primary ? QStringLiteral("welcome-primary") : QStringLiteral("welcome-toolbar"));
    const QColor colour = primary ? QColor(Qt::white) : theme_colour("foreground");
    button->setIcon(QIcon(asset_pixmap(QString::fromUtf8(icon), 16, colour)));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

WelcomePage::WelcomePage(WorkspaceTree& tree, QWidget* parent) : QWidget(parent), tree_(tree)
{
    setObjectName(QStringLiteral("empty-state"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("welcome-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // Made without a parent and given its layout first, as QScrollArea expects; setWidget then
    // takes ownership.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("welcome-page"));
    centre_ = new QHBoxLayout(page);
    centre_->setContentsMargins(32, 32, 32, 32);
    scroll->setWidget(page);
}

void WelcomePage::render(bool theme_changed)
{
    const std::vector<std::filesystem::path>& recent = tree_.host().settings().recent_files;
    // `shown_` holds no value before the first call, which differs even from an empty list, so the
    // first render builds the page. The whole list is compared, so a change past the fifth entry
    // rebuilds as well.
    if (!theme_changed && shown_ == recent)
        return;
    rebuild(recent);
    shown_ = recent;
}

void WelcomePage::rebuild(const std::vector<std::filesystem::path>& recent)
{
    // Null on the first call, which delete accepts. Later it takes the old labels, buttons and
    // `column_` with it and leaves `centre_`, so `column_` must be set again before use.
    delete content_;
    auto* content = new QWidget;
    content_ = content;
    content->setObjectName(QStringLiteral("welcome-content"));
    content->setMaximumWidth(560);
    content->setMinimumWidth(0);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 24, 0, 0);
    column_->setSpacing(12);
    centre_->addWidget(content, 1, Qt::AlignTop | Qt::AlignHCenter);
    const QColor muted = theme_colour("muted.foreground");
    const QColor foreground = theme_colour("foreground");
    // %1 is the page background, %2 the primary button, %3 the text and %4 the same text colour at
    // 0.08 opacity for hovering.
    setStyleSheet(QStringLiteral(R"(
#empty-state, #welcome-scroll, #welcome-page, #welcome-content { background: %1; }
QPushButton[chrome="welcome-primary"] { background: %2; color: white; border: none; border-radius: 6px; padding: 6px 12px; font-size: 14px; text-align: left; }
QPushButton[chrome="welcome-toolbar"] { background: transparent; color: %3; border: none; border-radius: 6px; padding: 6px 12px; font-size: 14px; text-align: left; }
QPushButton[chrome="welcome-toolbar"]:hover { background: %4; }
)")
                      .arg(css_colour(theme_colour("background")), css_colour(theme_colour("primary.background")),
                          css_colour(foreground), css_colour(with_alpha(foreground, 0.08))));

    auto* logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("welcome-logo"));
    logo->setPixmap(asset_pixmap(QStringLiteral("icons/file-text.svg"), 30, theme_colour("primary.background")));
    column_->addWidget(logo);
    column_->addWidget(styled_label(QStringLiteral("Scrivlet"), 32, QFont::DemiBold, foreground, content));
    column_->addWidget(styled_label(
        QStringLiteral("现代化 Markdown 编辑器，实时预览，流畅体验。"), 14, QFont::Normal, muted, content));
    QLabel* start = styled_label(QStringLiteral("开始"), 12, QFont::DemiBold, muted, content);
    start->setContentsMargins(0, 24, 0, 0);
    column_->addWidget(start);

    QPointer<WorkspaceTree> tree(&tree_);
    // Makes a click handler for one action type. The handler holds the weak pointer, so a click
    // after the tree is gone does nothing.
    auto forward = [tree](ActionType type) {
        return [tree, type] {
            if (tree)
                tree->host().dispatch(Action(type));
        };
    };
    const QString gap = QStringLiteral("    ");
    auto* starts = new QVBoxLayout;
    starts->setSpacing(8);
    // `keys` is only text for the label and binds no shortcut: "Shift+O" is shown as Ctrl+Shift+O.
    const struct {
        const char* id;
        const char* icon;
        const char* label;
        const char* keys;
        ActionType type;
    } buttons[] = {
        {"welcome-new", "icons/file-plus.svg", "新建文档", "N", ActionType::NewFile},
        {"welcome-open", "icons/file-text.svg", "打开文件", "O", ActionType::OpenFile},
        {"welcome-folder", "icons/folder-open.svg", "打开文件夹", "Shift+O", ActionType::OpenFolder},
    };
    for (const auto& spec : buttons) {
        const QString label =
            QString::fromUtf8(spec.label) + gap + QStringLiteral("Ctrl+") + QString::fromUtf8(spec.keys);
        QPushButton* button =
            start_button(QString::fromUtf8(spec.id), spec.icon, label, spec.type == ActionType::NewFile, content);
        connect(button, &QPushButton::clicked, this, forward(spec.type));
        starts->addWidget(button, 0, Qt::AlignLeft);
    }
    column_->addLayout(starts);
    // Without recent files the heading is left out too; the stretch keeps the rest at the top.
    if (recent.empty()) {
        column_->addStretch(1);
        return;
    }

    auto* recent_column = new QVBoxLayout;
    recent_column->setSpacing(4);
    recent_column->setContentsMargins(0, 16, 0, 0);
    recent_column->addWidget(styled_label(QStringLiteral("最近文件"), 12, QFont::DemiBold, muted, content));
    // Eight recent files give welcome-recent-0 to welcome-recent-4, three give 0 to 2.
    for (std::size_t i = 0; i < recent.size() && i < shown_recent_files; ++i) {
        const std::filesystem::path& path = recent[i];
        QPushButton* entry = start_button(QStringLiteral("welcome-recent-%1").arg(i), "icons/file-text.svg",
            QString::fromStdString(path_display_string(path)), false, content);
        entry->setToolTip(QString::fromStdString(path_text(path)));
        entry->setMaximumWidth(440);
        // The capture copies the path, though `path` is a reference here, so the handler does not
        // depend on the settings' list staying as it is.
        connect(entry, &QPushButton::clicked, this, [tree, path] {
            if (tree)
                tree->host().open_path_checked(path);
        });
        recent_column->addWidget(entry, 0, Qt::AlignLeft);
    }
    column_->addLayout(recent_column);
    column_->addStretch(1);
}

} // namespace scrivlet::sidebar
