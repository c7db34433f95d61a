#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "src/document/large_editor/viewport/row_picture.h"
#include "src/kit/input_method_reset.h"

namespace scrivlet::large_editor {

class LargeEditor;

// Paints a LargeEditor and hands it keys, pointer, wheel and input-method
// events; answers input-method queries so candidate windows sit at the caret.
class LargeEditorWidget : public QWidget {
    Q_OBJECT

public:
    explicit LargeEditorWidget(LargeEditor* editor, QWidget* parent = nullptr);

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

    QPointer<LargeEditor> editor_;
    class BulkBarWidget* bulk_bar_;
    std::vector<RowPicture> painted_rows_;
    Frame painted_frame_;
    kit::InputMethodReset input_method_reset_;
};

} // namespace scrivlet::large_editor
