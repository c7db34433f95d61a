#pragma once

#include <QWidget>

namespace scrivlet::sidebar {

// One line of text that takes what room it gets and ends in "…" when cut.
class ElidedLabel : public QWidget {
public:
    ElidedLabel(QString text, QWidget* parent);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace scrivlet::sidebar
