#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>
#include <utility>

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
    void place_hidden_pane(Layout layout);

    DocumentView& view_;
    QStackedLayout* stack_;
    QLabel* loading_line_;
    QSplitter* split_;
    QWidget* editor_pane_;
    QWidget* derived_view_;
    FindBarView* find_bar_ = nullptr;
    // The splitter's size and the editor pane's place in it when the split
    // was last shown.
    std::optional<std::pair<QSize, QRect>> split_pane_;
};

} // namespace scrivlet
