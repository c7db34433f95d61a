#include "src/document/document_body.h"

#include "src/document/text_document.h"
#include "src/document/tools/find_bar/find_bar_view.h"
#include "src/kit/code_editor.h"
#include "src/kit/theme_registry.h"

#include <QLabel>
#include <QSplitter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace scrivlet {
namespace {

constexpr int min_pane_width = 170;

} // namespace

DocumentBody::DocumentBody(DocumentView& view, QWidget* derived_view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      stack_(new QStackedLayout(this)),
      loading_line_(new QLabel(this)),
      split_(new QSplitter(Qt::Horizontal, this)),
      editor_pane_(new QWidget(split_)),
      derived_view_(derived_view)
{
    loading_line_->setAlignment(Qt::AlignCenter);
    loading_line_->setObjectName(QStringLiteral("document-loading"));
    stack_->addWidget(loading_line_);
    stack_->addWidget(split_);

    // The pane is the positioning reference of the floating find bar.
    editor_pane_->setObjectName(QStringLiteral("editor-pane"));
    auto* pane_layout = new QVBoxLayout(editor_pane_);
    pane_layout->setContentsMargins(0, 0, 0, 0);
    editor_pane_->setMinimumWidth(min_pane_width);
    // Only a text has an editor and its find bar; other kinds show their
    // own pane or their derived view.
    if (TextDocument* text = view.text_document()) {
        pane_layout->addWidget(text->editor());
        find_bar_ = new FindBarView(text->find(), editor_pane_);
    }

    derived_view_->setParent(split_);
    derived_view_->setMinimumWidth(min_pane_width);
    split_->addWidget(editor_pane_);
    split_->addWidget(derived_view_);
    split_->setChildrenCollapsible(false);
    // Half and half, whatever either pane's size hint: a narrow table would
    // otherwise start clipped.
    split_->setSizes({100000, 100000});
    split_->setObjectName(QStringLiteral("split-") + QString::fromStdString(view.file().backup_id));

    connect(&view, &kit::Entity::render_requested, this, &DocumentBody::render);
    render();
}

DocumentBody::Layout DocumentBody::choose_layout() const
{
    if (view_.not_loaded())
        return Layout::Loading;
    switch (view_.panes()) {
    case DocumentView::Panes::Editor: return Layout::Editor;
    case DocumentView::Panes::Split: return Layout::Split;
    case DocumentView::Panes::Derived: return Layout::Derived;
    }
    return Layout::Derived;
}

void DocumentBody::render()
{
    const Layout layout = choose_layout();
    if (layout == Layout::Loading) {
        const QString line =
            view_.opening_message().value_or(QStringLiteral("加载中… ") + QString::fromStdString(view_.file().title()));
        loading_line_->setText(line);
        const QColor muted = kit::ThemeRegistry::instance().colour("muted.foreground");
        loading_line_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(muted.name()));
        stack_->setCurrentWidget(loading_line_);
        return;
    }
    if (QWidget* own = view_.own_pane(this)) {
        if (stack_->indexOf(own) < 0)
            stack_->addWidget(own);
        stack_->setCurrentWidget(own);
        return;
    }
    if (editor_pane_->isVisible() && derived_view_->isVisible())
        split_pane_ = {split_->size(), editor_pane_->geometry()};
    if (layout != Layout::Derived && editor_pane_->isHidden())
        place_hidden_pane(layout);
    editor_pane_->setVisible(layout != Layout::Derived);
    if (find_bar_)
        find_bar_->render();
    derived_view_->setVisible(layout != Layout::Editor);
    stack_->setCurrentWidget(split_);
}

// The splitter gives a hidden pane its least width, and the pane shows
// with that width before the splitter lays it out again. The editor's
// library wraps every line at each new width (a long text for hundreds of
// milliseconds), so the pane is given the place it will take before it
// shows: the whole splitter alone, or its part of the split as it was left.
void DocumentBody::place_hidden_pane(Layout layout)
{
    if (layout == Layout::Editor)
        editor_pane_->setGeometry(split_->contentsRect());
    else if (split_pane_ && split_pane_->first == split_->size())
        editor_pane_->setGeometry(split_pane_->second);
}

} // namespace scrivlet
