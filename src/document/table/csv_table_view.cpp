#include "src/document/table/csv_table_view.h"

#include "src/document/table/csv_fonts.h"
#include "src/document/text_document.h"
#include "src/kit/executor.h"
#include "src/kit/theme_registry.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace scrivlet {
namespace {

using kit::theme_colour;

constexpr int cell_padding = 12;
constexpr int reserved_height = 120;
constexpr int extra_rows = 2;
constexpr int minimum_row_budget = 7;
constexpr double hover_alpha_factor = 0.4;

float table_width(const CsvTable& table)
{
    float total = 0.0f;
    for (const float width : table.column_widths)
        total += width;
    return total;
}

// Paints fields left to right from `x`, each elided with "…".
void paint_cells(QPainter& painter, const CsvTable& table, const std::vector<std::string>& fields, float x, int height)
{
    const QFontMetrics metrics(painter.font());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const float width = csv_cell_width(table, k);
        const QRectF cell(x + cell_padding, 0, std::max(0.0f, width - 2 * cell_padding), height);
        if (cell.right() > 0 && cell.left() < painter.device()->width()) {
            const QString text =
                metrics.elidedText(QString::fromStdString(fields[k]), Qt::ElideRight, static_cast<int>(cell.width()));
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        x += width;
    }
}

} // namespace

float csv_cell_width(const CsvTable& table, std::size_t column)
{
    return column < table.column_widths.size() ? table.column_widths[column] : CsvTableView::fallback_cell_width;
}

class CsvHeaderStrip : public QWidget {
public:
    explicit CsvHeaderStrip(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("csv-header"));
        setFixedHeight(CsvTableView::header_height);
    }

    void show_table(std::shared_ptr<const CsvTable> table, float scroll_x)
    {
        // Renders follow every key typed into the editor: repaint only on a change.
        if (table == table_ && scroll_x == scroll_x_)
            return;
        table_ = std::move(table);
        scroll_x_ = scroll_x;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!table_)
            return;
        QPainter painter(this);
        const float width = table_width(*table_);
        // The strip is as wide as the table: fields past the last column are cut.
        painter.setClipRect(QRectF(-scroll_x_, 0, width, height()));
        painter.fillRect(QRectF(-scroll_x_, 0, width, height()), theme_colour("muted.background"));
        painter.fillRect(QRectF(-scroll_x_, height() - 1, width, 1), theme_colour("border"));
        painter.setFont(csv_cell_font(true));
        painter.setPen(theme_colour("muted.foreground"));
        paint_cells(painter, *table_, table_->headers, -scroll_x_, height() - 1);
    }

private:
    std::shared_ptr<const CsvTable> table_;
    float scroll_x_ = 0.0f;
};

class CsvRow : public QWidget {
public:
    explicit CsvRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

    // Shows entry `index` of `table`; a row widget is reused for whichever
    // row comes into its place.
    void show_row(std::shared_ptr<const CsvTable> table, std::size_t index, float scroll_x)
    {
        if (table == table_ && index == index_ && scroll_x == scroll_x_)
            return;
        if (index != index_ || !table_)
            setObjectName(QStringLiteral("csv-row-%1").arg(index));
        table_ = std::move(table);
        index_ = index;
        scroll_x_ = scroll_x;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (underMouse()) {
            QColor tint = theme_colour("accent.background");
            tint.setAlphaF(static_cast<float>(tint.alphaF() * hover_alpha_factor));
            painter.fillRect(QRectF(-scroll_x_, 0, table_width(*table_), height()), tint);
        }
        painter.setFont(csv_cell_font(false));
        painter.setPen(theme_colour("foreground"));
        paint_cells(painter, *table_, table_->rows[index_], -scroll_x_, height());
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }

private:
    std::shared_ptr<const CsvTable> table_;
    std::size_t index_ = 0;
    float scroll_x_ = 0.0f;
};

CsvTableView::CsvTableView(CsvDocument& document, QWidget* parent)
    : QWidget(parent),
      document_(&document),
      header_(new CsvHeaderStrip(this)),
      scroll_(new QScrollArea(this)),
      rows_column_(new QWidget)
{
    setObjectName(QStringLiteral("csv-table-view"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    scroll_->setObjectName(QStringLiteral("csv-vscroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(rows_column_);
    column->addWidget(scroll_, 1);

    for (QObject* watched : {static_cast<QObject*>(header_), static_cast<QObject*>(scroll_->viewport())})
        watched->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CsvTableView::render);
    connect(&document, &kit::Entity::render_requested, this, &CsvTableView::render);
    render();
}

int CsvTableView::content_height() const
{
    const QWidget* top = window();
    return top ? top->height() : height();
}

void CsvTableView::render()
{
    // A hidden table (edit mode) waits until it shows again.
    if (!isVisible())
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, theme_colour("background"));
    setPalette(colours);
    scroll_->viewport()->setPalette(colours);

    const bool same_table = document_ && table_ == document_->csv_table();
    std::shared_ptr<const CsvTable> replaced;
    if (document_ && !same_table)
        replaced = std::exchange(table_, document_->csv_table());
    const std::size_t row_count = table_ ? table_->rows.size() : 0;
    rows_column_->setFixedSize(scroll_->viewport()->width(), static_cast<int>(row_count) * row_height);
    header_->show_table(table_, scroll_x_);

    const int offset = scroll_->verticalScrollBar()->value();
    const std::size_t first =
        std::min<std::size_t>(offset > 0 ? static_cast<std::size_t>(offset / row_height) : 0, row_count);
    const int available = content_height() - reserved_height;
    const std::size_t budget = available > reserved_height
        ? static_cast<std::size_t>(std::ceil(available / static_cast<double>(row_height))) + extra_rows
        : minimum_row_budget;
    const std::size_t last = std::min(first + budget, row_count);
    first_row_ = first;
    last_row_ = last;
    // Row widgets are kept and given the rows now in sight: making and
    // destroying widgets costs the window system's round trips.
    const std::size_t wanted = last - first;
    while (rows_.size() > wanted) {
        delete rows_.back();
        rows_.pop_back();
    }
    if (rows_.size() < wanted) {
        // New rows are shown together with their column: a widget shown by
        // itself under the pointer asks the window system where it is.
        rows_column_->hide();
        while (rows_.size() < wanted) {
            rows_.push_back(new CsvRow(rows_column_));
            rows_.back()->show();
        }
        rows_column_->show();
    }
    for (std::size_t i = first; i < last; ++i) {
        CsvRow* row = rows_[i - first];
        row->setGeometry(0, static_cast<int>(i) * row_height, rows_column_->width(), row_height);
        row->show_row(table_, i, scroll_x_);
    }
    // The rows held the last references to a replaced table: freeing its
    // many fields is left to the pool.
    if (replaced)
        kit::free_in_background(std::move(replaced));
}

void CsvTableView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    render();
}

void CsvTableView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    render();
}

bool CsvTableView::on_wheel(const QWheelEvent& event)
{
    QPointF delta = event.pixelDelta();
    if (delta.isNull())
        delta = QPointF(event.angleDelta()) / 120.0 * row_height;
    // Mostly vertical movement belongs to the scroll area.
    if (std::abs(delta.x()) <= std::abs(delta.y()))
        return false;
    // Moving right grows the offset; there is a stop on the left only.
    scroll_x_ = std::max(0.0f, scroll_x_ - static_cast<float>(delta.x()));
    render();
    return true;
}

bool CsvTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && on_wheel(static_cast<const QWheelEvent&>(*event)))
        return true;
    // A scroll bar coming or going changes the rows' width, not the view's.
    if (event->type() == QEvent::Resize && watched == scroll_->viewport())
        render();
    return QWidget::eventFilter(watched, event);
}

} // namespace scrivlet
