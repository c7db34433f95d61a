#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "src/document/large_editor/viewport/row_picture.h"
#include "src/kit/executor.h"

namespace scrivlet::large_editor {

class InputMethodAdapter;
class LargeEditor;

// Paints a LargeEditor and hands it keys, pointer and wheel events, and
// input-method events and queries through its adapter.
class LargeEditorWidget : public QWidget {
    Q_OBJECT

public:
    explicit LargeEditorWidget(LargeEditor* editor, QWidget* parent = nullptr);
    ~LargeEditorWidget() override;

    LargeEditor* editor() const { return editor_; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What is painted around the rows; a change repaints everything.
    struct Frame {
        QColor background;
        std::optional<std::string> message;
        bool saving = false;
        QSize size;

        bool operator==(const Frame&) const = default;
    };

    QRectF text_area() const;
    RowColours row_colours() const;
    Frame frame() const;
    QRect row_rect(const RowPicture& picture) const;
    void repaint_changed_rows();
    void scroll_painted_rows(std::size_t rows);
    void warm_scroll_copy();

    QPointer<LargeEditor> editor_;
    class BulkBarWidget* bulk_bar_;
    std::vector<RowPicture> painted_rows_;
    // The horizontal scroll the painted rows were laid out with.
    float painted_scroll_x_ = 0.0F;
    Frame painted_frame_;
    // The window system's copy of the view that a sideways scroll moves:
    // its first use costs a copy of the whole view (and, under X, the pages
    // of a new server pixmap), paid once the view is painted whole after it
    // got its size rather than by the first key at the right edge.
    bool scroll_copy_warm_ = false;
    kit::TaskSlot warm_scroll_copy_slot_;
    std::unique_ptr<InputMethodAdapter> input_method_;
};

} // namespace scrivlet::large_editor
