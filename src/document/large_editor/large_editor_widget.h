#pragma once

#include "src/kit/input_method_reset.h"

#include <QPointer>
#include <QWidget>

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
    QRectF text_area() const;
    void paint_rows(class QPainter& painter);

    QPointer<LargeEditor> editor_;
    class BulkBarWidget* bulk_bar_;
    kit::InputMethodReset input_method_reset_;
};

} // namespace scrivlet::large_editor
