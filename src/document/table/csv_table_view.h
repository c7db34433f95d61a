#pragma once

#include "src/document/table/csv_table.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QScrollArea;

namespace scrivlet {

class CsvDocument;
class CsvHeaderStrip;
class CsvRow;

// The table of a CSV document: a header row that stays on top and 24 px data
// rows that scroll vertically; horizontal wheel movement shifts both. Only
// the rows that can be in sight exist as widgets.
class CsvTableView : public QWidget {
    Q_OBJECT

public:
    static constexpr int row_height = 24;
    static constexpr int header_height = 26;
    static constexpr float fallback_cell_width = 120.0f;

    explicit CsvTableView(CsvDocument& document, QWidget* parent = nullptr);

    void render();

    float scroll_x() const { return scroll_x_; }
    // Rows built by the last render, [first, last).
    std::pair<std::size_t, std::size_t> built_rows() const { return {first_row_, last_row_}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool on_wheel(const QWheelEvent& event);
    int content_height() const;

    QPointer<CsvDocument> document_;
    std::shared_ptr<const CsvTable> table_;
    CsvHeaderStrip* header_;
    QScrollArea* scroll_;
    QWidget* rows_column_;
    std::vector<CsvRow*> rows_;
    float scroll_x_ = 0.0f;
    std::size_t first_row_ = 0;
    std::size_t last_row_ = 0;
};

// The width of the cells of `column`: the table's column width, or 120 px
// beyond the table's columns.
float csv_cell_width(const CsvTable& table, std::size_t column);

} // namespace scrivlet
