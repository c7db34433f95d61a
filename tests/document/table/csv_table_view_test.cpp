/*
 * Drives the real table view over a CSV document loaded from a temporary file. The fixture writes
 * the text, loads it, builds the document and the view, and waits for the background parse before
 * a test looks at anything. Edits then go through the document's editor, and the tests wait again
 * until the new table arrives. Results are read from the view's row range and scroll offset, from
 * child widgets found by object name, and from grabbed images or paint counts.
 */
#include "src/document/document_view.h"
#include "src/document/table/csv_table_view.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using scrivlet::test::PaintCounter;
using scrivlet::test::process_posted_events;
using scrivlet::test::pump_events;
using scrivlet::test::run_delayed_work_now;
using scrivlet::test::wait_until;

namespace {

// Owns the document and the window; the view is a child of the window and is built on the
// document. The window is declared first and so is destroyed after the document, which is why
// TearDown deletes the view by hand before it resets the document.
class CsvTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        root_ = fs::temp_directory_path() / ("scrivlet-csv-" + std::to_string(::getpid()));
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        delete table_view_;
        document_.reset();
        fs::remove_all(root_);
    }

    void open_csv(const std::string& text, ViewMode mode, int window_height)
    {
        const auto path = root_ / "data.csv";
        std::ofstream(path, std::ios::binary) << text;
        auto loaded = read_text_file(path);
        ASSERT_TRUE(loaded.has_value());
        DocumentSource source;
        // Points at a local, so it is valid only until open_csv returns.
        source.loaded = &*loaded;
        source.mode = mode;
        document_ = std::make_unique<CsvDocument>(std::move(source));
        window_.resize(600, window_height);
        table_view_ = new CsvTableView(*document_, &window_);
        table_view_->resize(600, window_height);
        table_view_->show();
        window_.show();
        // The table is parsed in the background.
        ASSERT_TRUE(wait_until([&] { return document_->csv_table() != nullptr; }));
        pump_events(5);
    }

    std::size_t row_widgets() const
    {
        // The pattern is anchored at both ends, so only names made of the prefix and a row number
        // count.
        return table_view_->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^csv-row-\\d+$"))).size();
    }

    void wheel(QPoint angle)
    {
        QWidget* viewport = table_view_->findChild<QScrollArea*>(QStringLiteral("csv-vscroll"))->viewport();
        // The pixel delta is left empty, so only the angle carries the movement. The event goes
        // straight to the viewport, without a real pointer.
        QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), angle, Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

    static std::string rows(int count)
    {
        // The first field of each row equals its index in the table, as the header line is not
        // counted.
        std::string text = "a,b\n";
        for (int i = 0; i < count; ++i)
            text += std::to_string(i) + ",x\n";
        return text;
    }

    fs::path root_;
    QWidget window_;
    std::unique_ptr<CsvDocument> document_;
    CsvTableView* table_view_ = nullptr;
};

TEST_F(CsvTableViewTest, BuildsOnlyTheRowsInSight)
{
    open_csv(rows(1000), ViewMode::Preview, 800);
    // The range is half open: rows 0 to 30 are built, 31 in all.
    EXPECT_EQ(table_view_->built_rows(), (std::pair<std::size_t, std::size_t>{0, 31}));
    EXPECT_EQ(row_widgets(), 31u);
    auto* scroll = table_view_->findChild<QScrollArea*>(QStringLiteral("csv-vscroll"));
    // The content is as tall as all the rows at 24 px each, so the scroll bar covers rows that
    // have no widget.
    EXPECT_EQ(scroll->widget()->height(), 1000 * 24);
    scroll->verticalScrollBar()->setValue(100);
    // 100 / 24 is 4 and a remainder: row 3 ends at 96 px, above the visible part, so its widget
    // must be gone.
    EXPECT_EQ(table_view_->built_rows().first, 4u);
    EXPECT_NE(table_view_->findChild<QWidget*>(QStringLiteral("csv-row-4")), nullptr);
    EXPECT_EQ(table_view_->findChild<QWidget*>(QStringLiteral("csv-row-3")), nullptr);
}

TEST_F(CsvTableViewTest, SmallWindowsBuildSevenRowsAndShortTablesFewer)
{
    open_csv(rows(50), ViewMode::Preview, 200);
    EXPECT_EQ(row_widgets(), 7u);
    // Run by hand to open a second table in one test: the old view has to go before open_csv
    // replaces the document it uses.
    TearDown();
    SetUp();
    open_csv(rows(3), ViewMode::Preview, 800);
    EXPECT_EQ(row_widgets(), 3u);
}

TEST_F(CsvTableViewTest, HorizontalWheelShiftsAndStopsAtZero)
{
    open_csv(rows(5), ViewMode::Preview, 400);
    wheel(QPoint(-120, 0));
    // One wheel notch of 120 shifts the table by 24 px, against the sign of the angle.
    EXPECT_FLOAT_EQ(table_view_->scroll_x(), 24.0f);
    wheel(QPoint(0, -120));
    EXPECT_FLOAT_EQ(table_view_->scroll_x(), 24.0f) << "vertical movement leaves the offset";
    // Two notches back would give 24 - 48 = -24, which is held at zero.
    wheel(QPoint(240, 0));
    EXPECT_FLOAT_EQ(table_view_->scroll_x(), 0.0f);
}

TEST_F(CsvTableViewTest, TableFollowsTheTextOnlyInSplitMode)
{
    open_csv("a\n1\n", ViewMode::Edit, 400);
    document_->editor()->set_value("a\n1\n2\n");
    // Pending delayed work is run at once, so an unchanged row count means that no parse was due,
    // not that it was still waiting.
    run_delayed_work_now(*document_);
    EXPECT_EQ(document_->csv_table()->rows.size(), 1u) << "edit mode does not re-parse";
    document_->request_view_mode(ViewMode::Split);
    EXPECT_TRUE(wait_until([&] { return document_->csv_table()->rows.size() == 2u; })) << "switching parses";
    document_->editor()->set_value("a\n1\n2\n3\n");
    // The table is fetched again on each poll, since a parse in the background may replace it.
    EXPECT_TRUE(wait_until([&] { return document_->csv_table()->rows.size() == 3u; }));
}

TEST_F(CsvTableViewTest, RowsInSightShowTheNewTableAfterAnEdit)
{
    open_csv(rows(100), ViewMode::Split, 400);
    auto* scroll = table_view_->findChild<QScrollArea*>(QStringLiteral("csv-vscroll"));
    // 48 px is two rows, so row 3 is in sight and has a widget to grab.
    scroll->verticalScrollBar()->setValue(48);
    pump_events(5);
    const auto row_image = [](const CsvTableView& view, int index) {
        auto* row = view.findChild<QWidget*>(QStringLiteral("csv-row-%1").arg(index));
        return row ? row->grab().toImage() : QImage();
    };
    const QImage before = row_image(*table_view_, 3);

    std::string text = rows(100);
    // The line breaks around the pattern keep it from matching 13 or 23; adding 1 skips the first
    // of them, so just "3,x" is replaced.
    text.replace(text.find("\n3,x\n") + 1, 3, "changed,y");
    document_->editor()->set_value(text);
    ASSERT_TRUE(wait_until([&] { return document_->csv_table()->rows[3][0] == "changed"; }));
    // The table being ready does not mean that it is drawn; the view needs a few events to render
    // it.
    pump_events(5);
    const QImage after = row_image(*table_view_, 3);
    EXPECT_NE(after, before);

    // A view built afresh for the same table shows the same row.
    CsvTableView fresh(*document_, &window_);
    fresh.resize(600, 400);
    fresh.show();
    fresh.findChild<QScrollArea*>(QStringLiteral("csv-vscroll"))->verticalScrollBar()->setValue(48);
    pump_events(5);
    EXPECT_EQ(after, row_image(fresh, 3));
}

// Short fields show whole: their column is as wide as they are drawn, so
// each column looks as it does in a column wide enough for anything.
TEST_F(CsvTableViewTest, ShortFieldsShowWholeInTheirColumn)
{
    struct Shown {
        QImage header;
        QImage row;
        std::vector<float> widths;
    };
    const auto shown = [&](const std::string& text) {
        // The view goes before open_csv replaces its document. The pointer is cleared so that
        // TearDown deletes nothing twice if opening stops early.
        delete table_view_;
        table_view_ = nullptr;
        open_csv(text, ViewMode::Preview, 400);
        pump_events(5);
        return Shown{table_view_->findChild<QWidget*>(QStringLiteral("csv-header"))->grab().toImage(),
            table_view_->findChild<QWidget*>(QStringLiteral("csv-row-0"))->grab().toImage(),
            document_->csv_table()->column_widths};
    };
    // "count" alone decides its column; "quoted, comma" the other.
    const std::string fields = "count,n\n1,\"quoted, comma\"\n";
    const Shown narrow = shown(fields);
    const std::string wide_field(60, 'w');
    // The extra row comes last, so row 0 is the same in both tables while both columns grow to the
    // 320 px limit.
    const Shown wide = shown(fields + wide_field + "," + wide_field + "\n");
    ASSERT_EQ(narrow.widths.size(), 2u);
    ASSERT_EQ(wide.widths, (std::vector<float>{320.0f, 320.0f}));
    // A column's left padding and text, without its right padding.
    const auto column_text = [&](const QImage& image, const Shown& table, std::size_t column) {
        // The left edge comes from each table's own first column, but the cut width always comes
        // from the narrow table, so both pieces have the same size and can be compared.
        const int left = column == 0 ? 0 : static_cast<int>(table.widths[0]);
        return image.copy(left, 0, static_cast<int>(narrow.widths[column]) - 12, image.height());
    };
    EXPECT_EQ(column_text(narrow.header, narrow, 0), column_text(wide.header, wide, 0)) << "\"count\" is cut";
    EXPECT_EQ(column_text(narrow.row, narrow, 1), column_text(wide.row, wide, 1)) << "\"quoted, comma\" is cut";
}

TEST_F(CsvTableViewTest, ARenderThatChangesNothingRepaintsNoRow)
{
    open_csv(rows(100), ViewMode::Preview, 400);
    // Painting left over from opening the window must be done before the counters start, or it
    // would be counted.
    pump_events(20);
    PaintCounter header(table_view_->findChild<QWidget*>(QStringLiteral("csv-header")));
    PaintCounter row(table_view_->findChild<QWidget*>(QStringLiteral("csv-row-0")));
    // What every key typed into the editor does.
    document_->notify();
    process_posted_events();
    EXPECT_EQ(header.paints, 0);
    EXPECT_EQ(row.paints, 0);
    // A shift that does repaint shows that the counters work, so the zeros above mean something.
    wheel(QPoint(-120, 0));
    pump_events(20);
    EXPECT_GT(header.paints, 0);
    EXPECT_GT(row.paints, 0);
}

} // namespace
