#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace scrivlet::large_editor {

class BulkBarController;

// The bulk bar over the top of the large editor: the search row, the
// replacement row, the help, error and status lines, or only a status row
// while the bar is closed but a job runs or a status is shown.
class BulkBarWidget : public QWidget {
    Q_OBJECT

public:
    explicit BulkBarWidget(BulkBarController* controller, QWidget* parent = nullptr);

    // Takes the bar's state into the controls.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* tool_button(const char* id, const QString& text, const QString& tooltip);
    QString count_text() const;

    QPointer<BulkBarController> controller_;
    QWidget* search_row_;
    QWidget* replace_row_;
    QWidget* status_only_row_;
    QWidget* status_row_;
    QLineEdit* query_;
    QPlainTextEdit* replacement_;
    QToolButton* case_;
    QToolButton* regex_;
    QToolButton* prev_;
    QToolButton* next_;
    QLabel* count_;
    QToolButton* close_;
    QPushButton* replace_all_;
    QLabel* help_;
    QLabel* error_;
    QLabel* running_;
    QPushButton* stop_;
    QLabel* status_;
    QLabel* status_only_text_;
};

} // namespace scrivlet::large_editor
