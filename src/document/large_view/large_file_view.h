#pragma once

#include "src/io/large_file/error.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QFont;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace scrivlet::large_view {

class LargeViewModel;

// Width of the line-number gutter (72 px at least) so that every number up
// to `last_line` fits in `font` between its paddings.
int gutter_width(const QFont& font, std::uint64_t last_line);

// A row for the controls of a find bar in the theme's colours, its
// objectName `id`; the controls go into its horizontal layout.
QFrame* find_bar_row(QWidget* parent, const QString& id);

// The rows of a large file: a gutter with 1-based line numbers and the
// decoded text, 20 px per row, built only for the rows that fit the window.
// Painting never waits for the file's lock: while a job holds it, the rows
// show a placeholder and are painted again shortly after.
class LargeRows : public QWidget {
    Q_OBJECT

public:
    explicit LargeRows(LargeViewModel& document, QWidget* parent = nullptr);

    // What the last paint showed, for tests and repaint decisions.
    struct Frame {
        std::uint64_t generation = 0;
        bool index_ready = false;
        std::uint64_t first = 0;
        std::uint64_t rows = 0;
        // Absent while the lock was busy or a job reads them; empty after a
        // read error.
        std::optional<std::vector<QString>> lines;
        // What the first row says instead of text after a read error.
        QString failure;
        // The rows were read by a job, the paint having found a line near
        // them too long to read itself.
        bool read_by_job = false;
    };
    const Frame& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh_frame(std::uint64_t first, std::uint64_t rows);
    void read_in_job();
    void show_text(const large_file::Result<std::string>& text);
    void scroll_by(std::int64_t rows);

    LargeViewModel& document_;
    Frame frame_;
    bool retry_pending_ = false;
    // One job reads rows at a time; a frame that changed meanwhile starts
    // the next one at the paint after it ends.
    bool job_reading_ = false;
};

// The read-only large-file view: the search bar, the go-to-line bar and the
// rows with their scrollbar, drawn from a LargeViewModel.
class LargeFileView : public QWidget {
    Q_OBJECT

public:
    explicit LargeFileView(LargeViewModel& document, QWidget* parent = nullptr);

    LargeRows* rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_search_bar();
    void build_goto_bar();
    void render();
    void sync_scrollbar();
    void move_focus(int target);

    LargeViewModel& document_;
    QFrame* search_bar_ = nullptr;
    QLineEdit* search_input_ = nullptr;
    QToolButton* case_button_ = nullptr;
    QLabel* counter_ = nullptr;
    QFrame* goto_bar_ = nullptr;
    QLineEdit* goto_input_ = nullptr;
    LargeRows* rows_ = nullptr;
    QScrollBar* scrollbar_ = nullptr;
    // Rows per scrollbar step, so files with more rows than an int holds
    // still scroll end to end.
    std::uint64_t scroll_scale_ = 1;
};

} // namespace scrivlet::large_view
