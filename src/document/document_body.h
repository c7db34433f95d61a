#pragma once

#include <QWidget>

class QLabel;
class QSplitter;
class QStackedLayout;

namespace scrivlet {

class DocumentView;
class FindBarView;

namespace large_view {
class LargeFileView;
}

// The document area of one tab: a loading line, the editor, the derived view
// (preview or table) or both side by side, chosen from the view's state on
// every render.
class DocumentBody : public QWidget {
    Q_OBJECT

public:
    explicit DocumentBody(DocumentView& view, QWidget* derived_view, QWidget* parent = nullptr);

    void render();

    QWidget* editor_pane() const { return editor_pane_; }
    QWidget* derived_view() const { return derived_view_; }
    // Created when the document first shows a large file.
    large_view::LargeFileView* large_view() const { return large_view_; }

private:
    enum class Layout { Loading, Editor, Split, Derived, Large };
    Layout choose_layout() const;

    DocumentView& view_;
    QStackedLayout* stack_;
    QLabel* loading_line_;
    QSplitter* split_;
    QWidget* editor_pane_;
    QWidget* derived_view_;
    FindBarView* find_bar_;
    large_view::LargeFileView* large_view_ = nullptr;
};

} // namespace scrivlet
