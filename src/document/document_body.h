#pragma once

#include <QWidget>

class QLabel;
class QSplitter;
class QStackedLayout;

namespace scrivlet {

class DocumentView;
class FindBarView;

// The document area of one tab: a loading line, the editor, the derived view
// (preview or table) or both side by side, or the kind's own pane, chosen
// from the view's state on every render.
class DocumentBody : public QWidget {
    Q_OBJECT

public:
    explicit DocumentBody(DocumentView& view, QWidget* derived_view, QWidget* parent = nullptr);

    void render();

    QWidget* editor_pane() const { return editor_pane_; }
    QWidget* derived_view() const { return derived_view_; }

private:
    enum class Layout { Loading, Editor, Split, Derived };
    Layout choose_layout() const;

    DocumentView& view_;
    QStackedLayout* stack_;
    QLabel* loading_line_;
    QSplitter* split_;
    QWidget* editor_pane_;
    QWidget* derived_view_;
    FindBarView* find_bar_ = nullptr;
};

} // namespace scrivlet
