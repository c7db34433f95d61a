/*
 * Turns the active document's outline into clickable rows, or into an empty state. render() takes
 * a fresh snapshot and compares it with the one last drawn; only a difference or a theme change
 * reaches rebuild(), which empties the layout and refills it through build_row(). Each row keeps
 * its own heading range and a guarded document pointer, so a click works without asking the view
 * which document is active.
 */
#include "src/app/sidebar/outline_panel.h"

#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/clickable_frame.h"
#include "src/app/sidebar/elided_label.h"
#include "src/app/sidebar/sidebar_widgets.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/document/text_document.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace scrivlet::sidebar {

OutlineView::OutlineView(WorkspaceTree& tree, QWidget* parent)
    : QWidget(parent),
      tree_(tree),
      header_(new QWidget),
      header_title_(nullptr)
{
    // The header is created without a parent and stays out of this view's layout, so whoever
    // places it has to give it one.
    header_->setObjectName(QStringLiteral("outline-header"));
    header_->setFixedHeight(36);
    auto* header_row = new QHBoxLayout(header_);
    header_row->setContentsMargins(12, 0, 8, 0);
    header_title_ = styled_label(QStringLiteral("文档大纲"), 14, QFont::Medium, theme_colour("foreground"), header_);
    header_row->addWidget(header_title_);

    setObjectName(QStringLiteral("outline-section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    rows_ = column;
}

void OutlineView::render(bool theme_changed)
{
    Look look;
    if (const DocumentView* document = tree_.host().active_document()) {
        look.has_document = true;
        // The address is part of the comparison: two documents with identical headings still
        // differ, so the rows are rebuilt and bound to the new document.
        look.document = document;
        look.headings = document->outline();
    }
    // The header is not among the rows, so rebuild() would leave it in the old colour.
    if (theme_changed)
        header_title_->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(css_colour(theme_colour("foreground"))));
    // shown_ is empty before the first render, which compares unequal to any snapshot, so the
    // first call draws even without a theme change.
    if (!theme_changed && shown_ == look)
        return;
    rebuild(look);
    shown_ = std::move(look);
}

void OutlineView::rebuild(const Look& look)
{
    // takeAt() releases the layout item but does not delete the widget it holds, so both are
    // deleted here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!look.has_document) {
        rows_->addWidget(empty_state(QStringLiteral("outline-empty"), QStringLiteral("icons/file-text.svg"),
            QStringLiteral("未打开文档"), this));
        return;
    }
    if (look.headings.empty()) {
        rows_->addWidget(empty_state(QStringLiteral("outline-empty"), QStringLiteral("icons/list-tree.svg"),
            QStringLiteral("当前文档没有标题"), this));
        return;
    }
    for (const OutlineHeading& heading : look.headings)
        rows_->addWidget(build_row(heading));
}

QWidget* OutlineView::build_row(const OutlineHeading& heading)
{
    const int level = std::clamp<int>(heading.level, 1, 6);
    auto* row = new ClickableFrame(this);
    row->setObjectName(QStringLiteral("outline-%1").arg(heading.start));
    row->setProperty("level", level);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setAttribute(Qt::WA_Hover);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(26);
    row->setStyleSheet(
        QStringLiteral("QFrame { border-radius: 4px; background: transparent; } QFrame:hover { background: %1; }")
            .arg(css_colour(with_alpha(theme_colour("accent.background"), 0.5))));
    auto* line = new QHBoxLayout(row);
    // Each level indents by 12 px on top of a base of 8: level 1 starts at 8, level 3 at 2 * 12 +
    // 8 = 32. The clamp above keeps the margin between 8 and 68.
    line->setContentsMargins((level - 1) * 12 + 8, 0, 8, 0);
    auto* text = new ElidedLabel(QString::fromStdString(heading.text), row);
    text->setObjectName(QStringLiteral("outline-text"));
    QFont font = text->font();
    font.setPixelSize(level <= 2 ? 13 : 12);
    font.setWeight(level == 1 ? QFont::DemiBold : level == 2 ? QFont::Medium : QFont::Normal);
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, theme_colour(level <= 2 ? "foreground" : "muted.foreground"));
    text->setPalette(palette);
    line->addWidget(text, 1);
    // The row jumps inside the document it was built for, even after
    // another tab became active.
    row->on_click = [document = QPointer<DocumentView>(tree_.host().active_document()), start = heading.start,
                        end = heading.end] {
        // The guarded pointer is null once the document is gone; the click then does nothing.
        if (!document)
            return;
        if (TextDocument* text = document->text_document())
            text->outline_jump(start, end);
        if (QWidget* editor = document->focus_widget())
            editor->setFocus(Qt::OtherFocusReason);
    };
    return row;
}

} // namespace scrivlet::sidebar
