/*
 * Tests the large-file document together with its view, without the rest of the application. A
 * test installs a file, drives the document directly or through the view's widgets, and calls
 * paint() to draw the rows and read back the frame they show. A frame either has no lines yet, a
 * placeholder while a job reads them, or has lines that came from the paint itself or from a job;
 * several tests are about which of these happens. Index, search, copy and write-back end
 * asynchronously, so their results are awaited and not read at once. The last two tests check a
 * row-reading rule and the gutter's width without a view.
 */
#include "tests/document/large_view/large_fixture.h"

#include "src/document/large_view/large_file_view.h"
#include "src/document/large_view/large_view_rules.h"
#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/kit/executor.h"

#include "tests/support/qt_test_support.h"

#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;
using large_file::StreamOp;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
// The length of one line from numbered_file(), line feed included: 5 + 7 + 1. Multiplying by it
// gives a file with an exact number of lines.
constexpr std::uint64_t numbered_line_bytes = 13;

QString numbered(std::uint64_t n)
{
    return QStringLiteral("line %1").arg(n, 7, 10, QLatin1Char('0'));
}

// The rows from first up to but not including end, each with its line feed.
std::string numbered_lines(std::uint64_t first, std::uint64_t end)
{
    std::string text;
    for (std::uint64_t n = first; n < end; ++n)
        text += numbered(n).toStdString() + "\n";
    return text;
}

class LargeViewTest : public LargeViewModelTest {
protected:
    // Built on first use, so a test that never asks for it runs with the document alone. The
    // window is its parent and deletes it; view_ only points to it. The fixed size decides how
    // many rows fit, which the tests count on as 56.
    large_view::LargeFileView& view()
    {
        if (!view_) {
            view_ = new large_view::LargeFileView(*document_, window_.get());
            view_->resize(800, 870);
            view_->show();
        }
        return *view_;
    }

    // grab() draws the rows before it returns, so the frame is the one this very paint produced.
    // The result is a reference: read it before painting again.
    const large_view::LargeRows::Frame& paint()
    {
        view().rows()->grab();
        return view().rows()->frame();
    }

    template <typename T>
    T* find(const char* id)
    {
        return view().findChild<T*>(QString::fromLatin1(id));
    }

    large_view::LargeFileView* view_ = nullptr;
};

} // namespace

TEST_F(LargeViewTest, ShowsTheFirstScreenBeforeTheIndexThenTheExactCount)
{
    const fs::path path = numbered_file("big.log", 25 * MiB);
    const std::uint64_t length = fs::file_size(path);
    install(path);

    // Until the index is built: the estimate, and the start of the file
    // whatever the scroll position, under numbers that follow it.
    EXPECT_FALSE(document_->index_ready());
    EXPECT_EQ(document_->index_progress(), 0.0F);
    // The file has 26,214,409 bytes, so the estimate is 327,680 lines where the index later finds
    // 2,016,493.
    EXPECT_EQ(document_->line_count(), length / 80);
    const auto& top = paint();
    EXPECT_EQ(top.rows, 56u);
    ASSERT_TRUE(top.lines) << "short lines are read by the paint itself";
    EXPECT_FALSE(top.read_by_job);
    ASSERT_GE(top.lines->size(), 56u);
    EXPECT_EQ(top.lines->front(), numbered(0));

    // The scroll bar counts rows and not pixels, so a value of 200 is row 200.
    find<QScrollBar>("large-scrollbar")->setValue(4000 / 20);
    EXPECT_EQ(document_->scroll_row(), 200u);
    const auto& scrolled = paint();
    EXPECT_EQ(scrolled.first, 200u);
    ASSERT_TRUE(scrolled.lines);
    // Without an index there is no telling where row 200 starts, so the frame is numbered from 200
    // but holds the first lines of the file. Once the index exists, the same scroll position shows
    // the real row 200.
    EXPECT_EQ(scrolled.lines->front(), numbered(0));

    ASSERT_TRUE(wait_until([&] { return document_->index_ready(); }));
    EXPECT_EQ(document_->index_progress(), 1.0F);
    EXPECT_EQ(document_->line_count(), length / numbered_line_bytes);
    const auto& indexed = paint();
    ASSERT_TRUE(indexed.lines);
    EXPECT_EQ(indexed.lines->front(), numbered(200));
    EXPECT_EQ(indexed.lines->size(), 56u);
}

TEST_F(LargeViewTest, TinyFilesStillShowOneRow)
{
    // The last line counts even though no line feed ends it.
    install_indexed(write_file("one.txt", "only line"));
    EXPECT_EQ(document_->line_count(), 1u);
    EXPECT_EQ(paint().lines->size(), 1u);
    EXPECT_EQ(find<QScrollBar>("large-scrollbar")->maximum(), 0);

    install_indexed(write_file("empty.txt", ""));
    EXPECT_EQ(document_->line_count(), 0u);
    // An empty file has no lines, yet the view keeps one row to draw.
    EXPECT_EQ(document_->shown_rows(), 1u);
    EXPECT_EQ(paint().rows, 1u);
}

TEST_F(LargeViewTest, PaintingNeverWaitsForTheLock)
{
    install_indexed(numbered_file("held.log", 4096));
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    // The job takes the file's lock and keeps it until release is set. Waiting on the condition
    // variable gives up only the local mutex, not the file's lock.
    std::thread job([&] {
        auto guard = document_->file()->lock();
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        // The paint below must not start before the job really holds the lock.
        changed.wait(lock, [&] { return held; });
    }
    document_->scroll_to_row(3);
    // If painting waited for the lock, the test would hang here, since the job is released only
    // further down.
    EXPECT_FALSE(paint().lines) << "a placeholder while the job holds the lock";
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The thread has to be joined before its object goes away, or the program is terminated.
    job.join();
    // Reads the frame without calling paint(), so the view has to repaint by itself once the lock
    // is free.
    ASSERT_TRUE(wait_until([&] { return view().rows()->frame().lines.has_value(); }));
    EXPECT_EQ(view().rows()->frame().lines->front(), numbered(3));
}

// The chunk of a line of megabytes is decoded by a job, not by the paint,
// which shows a placeholder until then and afterwards only what a row holds.
TEST_F(LargeViewTest, ALongLineIsDecodedOffThePaint)
{
    install_indexed(write_file("one-line.txt", std::string(3 * MiB, 'x') + "\nnext\n"));
    EXPECT_FALSE(paint().lines);
    ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); }));
    const auto& lines = *view().rows()->frame().lines;
    ASSERT_EQ(lines.size(), 2u);
    // A row holds at most 2000 characters of its line, however long the line is.
    EXPECT_EQ(lines[0], QString(2000, QLatin1Char('x')));
    EXPECT_EQ(lines[1], QStringLiteral("next"));
}

// A line longer than the chunk cache holds made every paint scan the whole
// line and decode it again; the rows near such a line are read by a job,
// once, before the index exists and after.
TEST_F(LargeViewTest, RowsNearALineOfMegabytesAreReadByAJob)
{
    const std::string line(8 * MiB, 'x');
    const QString shown(2000, QLatin1Char('x'));
    const struct {
        const char* name;
        std::string bytes;
        // The rows to be shown. In the second case the short rows around the long line must come
        // out right as well.
        std::vector<QString> rows;
    } cases[] = {
        {"one.txt", line, {shown}},
        {"below.txt", "a\nb\n" + line + "\nz\n", {"a", "b", shown, "z"}},
    };
    for (const auto& c : cases) {
        // Installed without waiting for the index, because the loop checks the rows both before it
        // exists and after.
        install(write_file(c.name, c.bytes));
        EXPECT_FALSE(paint().lines) << c.name;
        ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); })) << c.name;
        EXPECT_TRUE(view().rows()->frame().read_by_job) << c.name;
        EXPECT_EQ(*view().rows()->frame().lines, c.rows) << c.name;

        // The finished index changes how rows are found, so they are read again, and once more by
        // a job.
        ASSERT_TRUE(wait_until([&] { return document_->index_ready(); })) << c.name;
        ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); })) << c.name;
        EXPECT_TRUE(view().rows()->frame().read_by_job) << c.name;
        EXPECT_EQ(*view().rows()->frame().lines, c.rows) << c.name;
    }
}

// A line longer than a whole decode may hold shows its start, from a cache
// that keeps no more of it than of a short line; copying it, which needs it
// whole, says why it cannot.
TEST_F(LargeViewTest, ALineTooLongToDecodeShowsItsStartAndCopySaysWhy)
{
    // Limits far below the 2 MiB line, so that it is both a long line and one too long to decode
    // whole.
    const large_file::DecodeLimits limits{.long_line_bytes = 64 * 1024, .max_whole_bytes = MiB};
    const std::string line = "开头" + std::string(2 * MiB, 'x');
    // The limit of 2000 counts characters, not bytes: the two leading ones take three bytes each
    // in UTF-8 and leave room for 1998 more.
    const QString shown = QStringLiteral("开头") + QString(1998, QLatin1Char('x'));
    install(write_file("one-line.txt", line), limits);
    ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); }));
    EXPECT_EQ(*view().rows()->frame().lines, std::vector<QString>{shown}) << "before the index";

    ASSERT_TRUE(wait_until([&] { return document_->index_ready(); }));
    ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); }));
    EXPECT_EQ(*view().rows()->frame().lines, std::vector<QString>{shown});
    {
        // The braces give the lock back before the copy below needs the file.
        auto file = document_->file()->lock();
        // The chunk that holds the file's last byte, deep inside the one long line. Its cached
        // text must stay within the long-line limit, with one byte to spare.
        const std::uint64_t last = (line.size() - 1) / large_file::chunk_window;
        ASSERT_TRUE(file->has_chunk(last));
        EXPECT_LE(file->chunk(last)->text.size(), limits.long_line_bytes + 1);
    }

    // A known text on the clipboard shows that the failed copy leaves it untouched.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    document_->copy_viewport();
    ASSERT_TRUE(wait_for_notice(QStringLiteral("复制失败：行过长，无法显示")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// A row never ends in half a character, and control characters show, so
// that a line of NUL bytes does not pass for an empty file.
TEST_F(LargeViewTest, RowsShowWholeAndVisibleCharacters)
{
    std::string emoji = "x";
    for (int i = 0; i < 3000; ++i)
        emoji += "😀";
    QString emoji_shown = QStringLiteral("x");
    // An emoji takes two UTF-16 units, so x and 999 of them make 1999. The next one would need
    // units 2000 and 2001, so the row stops one short of its limit.
    for (int i = 0; i < 999; ++i)
        emoji_shown += QStringLiteral("😀");
    // The length is given because the text starts with NUL, where a plain C string would end. Of
    // these characters the tab alone is shown as it is.
    const std::string controls("\0\0\x1B\tend\x7F", 8);
    install_indexed(write_file("rows.txt", emoji + "\n" + controls + "\n"));
    ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); }));
    const std::vector<QString> expected{emoji_shown, QStringLiteral("␀␀␛\tend␡")};
    EXPECT_EQ(*view().rows()->frame().lines, expected);
}

// Rows that cannot be read say so in the first row instead of passing for
// an empty file.
TEST_F(LargeViewTest, RowsThatCannotBeReadSayWhy)
{
    const fs::path path = numbered_file("shrinking.log", 4096);
    // Positioned reads turn the missing bytes into a read failure, where a mapping would raise
    // SIGBUS.
    install(path, {}, large_file::MappedFile::Access::PositionedReads);
    ASSERT_TRUE(wait_until([&] { return document_->index_ready(); }));
    fs::resize_file(path, 10);
    // Row 50 starts at byte 650, far past the 10 bytes that are left.
    document_->scroll_to_row(50);
    ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); }));
    const auto& frame = view().rows()->frame();
    // The lines are present but empty: the read has ended, and the failure text sets this apart
    // from a placeholder and from an empty file.
    EXPECT_TRUE(frame.lines->empty());
    EXPECT_EQ(frame.failure, QStringLiteral("读取文件失败"));
}

// Past 10 MB the index keeps every hundredth line start; finding a row
// behind a long line counts through the line, which a job then does.
TEST_F(LargeViewTest, ARowFarFromItsCheckpointIsReadByAJob)
{
    // The long line ends just before a chunk border, so the rows after it
    // fall in chunks of their own.
    std::string bytes = "a\n" + std::string(20 * MiB - 102, 'x') + "\n";
    // Row n of the file reads "row n" from 2 on, as the two lines above it are rows 0 and 1.
    for (int n = 2; n < 200; ++n)
        bytes += "row " + std::to_string(n) + "\n";
    install_indexed(write_file("far.txt", bytes));
    // The checkpoint before row 50 is the start of the file, so counting up to it passes through
    // the whole long line. Row 100 has a checkpoint of its own and needs no counting.
    document_->scroll_to_row(50);
    EXPECT_FALSE(paint().lines);
    ASSERT_TRUE(wait_until([&] { return paint().lines.has_value(); }));
    const auto& frame = view().rows()->frame();
    EXPECT_TRUE(frame.read_by_job);
    ASSERT_EQ(frame.lines->size(), 56u);
    EXPECT_EQ(frame.lines->front(), QStringLiteral("row 50"));
    EXPECT_EQ(frame.lines->back(), QStringLiteral("row 105"));

    document_->scroll_to_row(100);
    const auto& at_checkpoint = paint();
    ASSERT_TRUE(at_checkpoint.lines) << "a row at a checkpoint is read by the paint";
    EXPECT_FALSE(at_checkpoint.read_by_job);
    EXPECT_EQ(at_checkpoint.lines->front(), QStringLiteral("row 100"));
}

TEST_F(LargeViewTest, SearchFindsStepsAndTogglesCase)
{
    install_indexed(write_file("words.txt", "alpha\nBeta\nALPHA beta\ngamma\nalpha alpha\n"));
    document_->toggle_search_bar();
    ASSERT_TRUE(find<QWidget>("large-search-bar")->isVisibleTo(&view()));
    QTest::keyClicks(find<QLineEdit>("large-search-input"), QStringLiteral("alpha"));
    ASSERT_TRUE(wait_for_search());
    // Matches are rows, not occurrences: the last row holds the word twice and is listed once.
    EXPECT_EQ(document_->matches(), (std::vector<std::uint64_t>{0, 4}));
    // The bar shows the finished search on its next render.
    EXPECT_TRUE(wait_until([&] { return find<QLabel>("large-search-status")->text() == QStringLiteral("1/2"); }))
        << find<QLabel>("large-search-status")->text().toStdString();
    EXPECT_EQ(document_->scroll_row(), 0u) << "no scrolling until the user steps";

    // The search starts out case-sensitive. Unchecking the button runs it again without regard to
    // case, which adds row 2.
    find<QToolButton>("large-ci")->click();
    ASSERT_TRUE(wait_for_search());
    EXPECT_EQ(document_->matches(), (std::vector<std::uint64_t>{0, 2, 4}));
    EXPECT_FALSE(find<QToolButton>("large-ci")->isChecked());

    // The finished search stands on its first match, so one step leads to the second, at row 2.
    // Two more steps pass row 4 and wrap round to the first, and a step back from there wraps to
    // the last.
    find<QToolButton>("large-next")->click();
    EXPECT_EQ(document_->scroll_row(), 2u);
    find<QToolButton>("large-next")->click();
    find<QToolButton>("large-next")->click();
    EXPECT_EQ(document_->current_match(), 0u) << "past the last match comes the first";
    find<QToolButton>("large-prev")->click();
    EXPECT_EQ(document_->current_match(), 2u);
    EXPECT_EQ(document_->scroll_row(), 4u);
    EXPECT_TRUE(wait_until([&] { return find<QLabel>("large-search-status")->text() == QStringLiteral("3/3"); }))
        << find<QLabel>("large-search-status")->text().toStdString();

    QTest::keyClick(find<QLineEdit>("large-search-input"), Qt::Key_Escape);
    EXPECT_FALSE(document_->search_open());
    EXPECT_EQ(document_->matches().size(), 3u) << "closing keeps the matches";
}

// A click on a button of the search bar leaves the keys in its input, even
// in a window that takes the focus itself, as the main window does.
TEST_F(LargeViewTest, ClickingASearchBarButtonLeavesTheKeysInTheInput)
{
    install_indexed(write_file("words.txt", "alpha\nBeta\nalpha\n"));
    // With this policy a click takes the focus to the window, so a click that a button let through
    // would pull the keys away from the input.
    window_->setFocusPolicy(Qt::StrongFocus);
    // Qt reports a focus widget only for the active window.
    QApplication::setActiveWindow(window_.get());
    document_->toggle_search_bar();
    pump_events(5);
    auto* input = find<QLineEdit>("large-search-input");
    QTest::keyClicks(input, QStringLiteral("alpha"));
    ASSERT_TRUE(wait_for_search());
    for (const char* id : {"large-ci", "large-next"}) {
        QTest::mouseClick(find<QToolButton>(id), Qt::LeftButton);
        pump_events(5);
        EXPECT_EQ(QApplication::focusWidget(), input) << id;
    }
    // Sent to whichever widget has the focus, so the bar closes only if that is still the input.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(document_->search_open());
}

TEST_F(LargeViewTest, OnlyTheNewestSearchIsInstalled)
{
    install_indexed(write_file("words.txt", "alpha\nalps\nalbum\n"));
    document_->toggle_search_bar();
    // Set one after another with no wait. The first two queries match all three rows and only the
    // last leaves out "album", so an older result installed by mistake would show row 2.
    for (const char* query : {"a", "al", "alp"})
        document_->set_search_text(QString::fromLatin1(query));
    EXPECT_EQ(document_->counter_text(), QStringLiteral("搜索中…"));
    ASSERT_TRUE(wait_for_search());
    // Lets the superseded searches end too, so that none can deliver after the check.
    finish_background_work();
    EXPECT_EQ(document_->matches(), (std::vector<std::uint64_t>{0, 1}));

    // Clearing the query ends the search with nothing, for good.
    document_->set_search_text(QStringLiteral("alpha"));
    document_->set_search_text(QString());
    EXPECT_EQ(document_->counter_text(), QStringLiteral("0/0"));
    finish_background_work();
    EXPECT_EQ(document_->counter_text(), QStringLiteral("0/0"));
}

TEST_F(LargeViewTest, ClosingTheBarCancelsTheSearchButKeepsItsResult)
{
    install_indexed(numbered_file("big.log", 25 * MiB));
    document_->toggle_search_bar();
    // Every row matches, about two million of them, which keeps the search busy long enough to be
    // closed while it runs.
    document_->set_search_text(QStringLiteral("line"));
    ASSERT_TRUE(document_->search_running());
    document_->toggle_search_bar();
    EXPECT_FALSE(document_->search_open());
    ASSERT_TRUE(wait_for_search());
    // How far the cancelled search got depends on timing, so only the upper bound is checked, and
    // that the counter no longer says it is searching.
    EXPECT_LE(document_->matches().size(), large_file::max_search_results);
    EXPECT_NE(document_->counter_text(), QStringLiteral("搜索中…"));

    // Reopening searches the kept query again, to the 50,000 cap.
    document_->toggle_search_bar();
    ASSERT_TRUE(wait_for_search());
    EXPECT_EQ(document_->matches().size(), large_file::max_search_results);
}

TEST_F(LargeViewTest, SearchStartedWhileIndexingRunsOnceTheIndexExists)
{
    install(numbered_file("big.log", 25 * MiB));
    document_->toggle_search_bar();
    // The index is not there yet, so the search has to wait for it, but the bar already counts it
    // as running.
    document_->set_search_text(QStringLiteral("line 0000042"));
    EXPECT_EQ(document_->counter_text(), QStringLiteral("搜索中…"));
    // The go-to bar hides the search bar without stopping the search.
    document_->toggle_goto_bar();
    EXPECT_FALSE(document_->search_open());
    ASSERT_TRUE(wait_until([&] { return document_->index_ready() && !document_->search_running(); }));
    EXPECT_EQ(document_->matches(), (std::vector<std::uint64_t>{42}));
}

TEST_F(LargeViewTest, GoToLineScrollsOnlyForPositiveNumbers)
{
    install_indexed(numbered_file("lines.log", 100 * numbered_line_bytes));
    document_->toggle_goto_bar();
    auto* input = find<QLineEdit>("large-goto-input");
    ASSERT_TRUE(find<QWidget>("large-goto-bar")->isVisibleTo(&view()));
    for (const char* text : {"+15", " 15 ", "15"}) {
        document_->scroll_to_row(0);
        input->setText(QString::fromLatin1(text));
        find<QPushButton>("large-goto-go")->click();
        EXPECT_EQ(document_->scroll_row(), 14u) << text;
    }
    // None of these is a positive whole number that fits in 64 bits; the last is one more than the
    // largest. The view stays at row 14, where the loop above left it.
    for (const char* text : {"-3", "1.5", "+", "0", "", "4x", "18446744073709551616"}) {
        input->setText(QString::fromLatin1(text));
        document_->go_to_line();
        EXPECT_EQ(document_->scroll_row(), 14u) << text;
    }
    EXPECT_TRUE(document_->goto_open()) << "the bar stays open";

    input->setText(QStringLiteral("1000"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(document_->first_visible_row(), 99u) << "past the end shows the last line";
    EXPECT_EQ(paint().lines->front(), numbered(99));

    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_FALSE(document_->goto_open());
}

TEST_F(LargeViewTest, CopiesNeedTheIndex)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    install(numbered_file("big.log", 25 * MiB));
    document_->copy_viewport();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    // Refused at once with a notice, before the target file is created.
    document_->save_copy(root_ / "copy.txt");
    EXPECT_TRUE(notices().contains(QStringLiteral("保存失败：行索引未就绪")));
    EXPECT_FALSE(fs::exists(root_ / "copy.txt"));
}

TEST_F(LargeViewTest, CopiesSixtyRowsFromTheFirstVisible)
{
    install_indexed(numbered_file("lines.log", 200 * numbered_line_bytes));
    document_->scroll_to_row(1000 / 20);
    document_->copy_viewport();
    // Sixty rows starting at row 50 end with row 109, more than the 56 that the view paints.
    const std::string expected = numbered_lines(50, 110);
    ASSERT_TRUE(wait_until([&] { return QGuiApplication::clipboard()->text().toStdString() == expected; }));

    // The new file starts at the top again, and with only ten rows the copy ends where the file
    // does.
    install_indexed(numbered_file("ten.log", 10 * numbered_line_bytes));
    document_->copy_viewport();
    ASSERT_TRUE(
        wait_until([&] { return QGuiApplication::clipboard()->text().toStdString() == numbered_lines(0, 10); }));
}

TEST_F(LargeViewTest, SavesACopyAsUtf8WithLineFeeds)
{
    // UTF-16 LE with a byte-order mark and CRLF: "第一\r\nsecond\r\n".
    const std::string utf16("\xFF\xFE\x2C\x7B\x00\x4E\r\0\n\0s\0e\0c\0o\0n\0d\0\r\0\n\0", 26);
    install_indexed(write_file("wide.txt", utf16));
    const fs::path target = root_ / "copy.txt";
    document_->save_copy(target);
    ASSERT_TRUE(wait_for_notice(QStringLiteral("副本已保存")));
    EXPECT_EQ(read_file(target), "第一\nsecond\n");

    // The folder does not exist, so the target cannot be created and exactly one failure is
    // reported.
    document_->save_copy(root_ / "missing" / "copy.txt");
    ASSERT_TRUE(wait_until([&] { return notices().filter(QStringLiteral("保存失败：")).size() == 1; }));
}

TEST_F(LargeViewTest, WriteBackReopensTheRewrittenFile)
{
    const fs::path path = write_file("sort.txt", "b\na\nc\na\n");
    install_indexed(path);
    document_->toggle_search_bar();
    document_->set_search_text(QStringLiteral("a"));
    ASSERT_TRUE(wait_for_search());
    // Matches, a scroll position and the generation are set up first, so that the checks below can
    // see the rewritten file start without any of them.
    document_->scroll_to_row(2);
    const auto generation = document_->file()->generation();

    document_->start_stream_op(path, StreamOp::SortLines, {}, {});
    ASSERT_TRUE(wait_for_notice(QStringLiteral("行排序完成")));
    // Sorting keeps the repeated line; only de-duplication drops lines.
    EXPECT_EQ(read_file(path), "a\na\nb\nc\n");
    EXPECT_NE(document_->file()->generation(), generation);
    EXPECT_TRUE(document_->matches().empty());
    EXPECT_EQ(document_->scroll_row(), 0u);
    ASSERT_TRUE(wait_until([&] { return document_->index_ready(); }));
    EXPECT_EQ(document_->line_count(), 4u);
}

// Closing the tab stops a write-back under way: the file keeps its old
// bytes and nothing reports the operation as done.
TEST_F(LargeViewTest, ClosingTheTabDuringAWriteBackKeepsTheOldBytes)
{
    std::string text;
    // Counts down, so that the sort would change the file from its first byte: 300,000 lines, 3.9
    // million bytes.
    for (std::uint64_t n = 300'000; n > 0; --n)
        text += numbered(n).toStdString() + "\n";
    const fs::path path = write_file("descending.txt", text);
    install_indexed(path);
    document_->start_stream_op(path, StreamOp::SortLines, {}, {});
    // Destroyed right after the start. The job is then waited for and the event queue run, so that
    // a late write or notice would show in the checks below.
    document_.reset();
    kit::wait_for_background_work();
    pump_events(10);
    // Compared as a whole: a diff of two texts this long would not fit in memory.
    EXPECT_TRUE(read_file(path) == text);
    EXPECT_FALSE(notices().contains(QStringLiteral("行排序完成")));
}

TEST_F(LargeViewTest, WriteBackNoticesTellCountsAndRefusals)
{
    // Each row gives the input, the operation, its notice and the bytes expected afterwards.
    // De-duplication keeps the first of equal lines, so six lines lose three. Replacing runs from
    // left to right without overlaps: "aaa" holds "aa" once, and the "a" left over stays. The
    // refused cases end with the bytes they started with.
    const struct {
        std::string bytes;
        StreamOp op;
        std::string query;
        std::string replacement;
        QString notice;
        std::string after;
    } cases[] = {
        {"x\ny\nx\ny\nx\nz\n", StreamOp::DedupLines, "", "", QStringLiteral("删除重复行完成：3 行"), "x\ny\nz\n"},
        {"aaa", StreamOp::ReplaceAll, "aa", "b", QStringLiteral("替换完成：1 处"), "ba"},
        {"keep\n", StreamOp::ReplaceAll, "", "b", QStringLiteral("操作失败：查找内容为空"), "keep\n"},
        {"\xD6\xD0\xCE\xC4\n", StreamOp::SortLines, "", "",
            QStringLiteral("操作失败：仅支持 UTF-8 文本，无法安全写回该编码"), "\xD6\xD0\xCE\xC4\n"},
        {std::string("a\0b\n", 4), StreamOp::DedupLines, "", "",
            QStringLiteral("操作失败：文本含 NUL，无法安全按 UTF-8 写回"), std::string("a\0b\n", 4)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case has a file of its own, so none starts from what another wrote.
        const fs::path path = write_file("case" + std::to_string(++n) + ".txt", c.bytes);
        install_indexed(path);
        const auto generation = document_->file()->generation();
        document_->start_stream_op(path, c.op, c.query, c.replacement);
        ASSERT_TRUE(wait_for_notice(c.notice)) << c.notice.toStdString();
        EXPECT_EQ(read_file(path), c.after) << c.notice.toStdString();
        const bool failed = c.notice.startsWith(QStringLiteral("操作失败"));
        EXPECT_EQ(document_->file()->generation() == generation, failed) << "only a success reopens the file";
    }
}

TEST_F(LargeViewTest, PrefetchStartsOncePerBlockOfRows)
{
    install_indexed(numbered_file("lines.log", 1000 * numbered_line_bytes));
    // The value before the first paint, when no block has been asked for.
    EXPECT_EQ(document_->prefetch_key(), UINT64_MAX);
    const struct {
        std::uint64_t row;
        // The key is the scroll row divided by 32, rounded down: rows 0 to 31 share key 0, row 70
        // gives 2. It stays the same within a block and changes when scrolling enters another, in
        // either direction.
        std::uint64_t key;
    } steps[] = {{0, 0}, {31, 0}, {32, 1}, {63, 1}, {70, 2}, {5, 0}};
    for (const auto& step : steps) {
        document_->scroll_to_row(step.row);
        paint();
        EXPECT_EQ(document_->prefetch_key(), step.key) << step.row;
    }
}

// The budget counts bytes from the start and must take in the line feed that ends the last row.
// Two rows from byte 0 end with the break at byte 5, so 6 bytes do and 5 do not. From byte 6 the
// break at 106 needs 101 bytes. Reaching the end of the file also counts as an end, however many
// rows are missing, and so do a start past the end and a request for no rows.
TEST_F(LargeViewModelTest, RowsEndWithinABudgetOfBytes)
{
    // Breaks at bytes 2, 5 and 106 of 108.
    auto file = large_file::MappedFile::open(write_file("rows.txt", "ab\ncd\n" + std::string(100, 'x') + "\nz"));
    ASSERT_TRUE(file);
    const struct {
        std::uint64_t start;
        std::uint64_t rows;
        std::uint64_t budget;
        bool within;
    } cases[] = {
        {0, 2, 6, true},
        {0, 2, 5, false},
        {0, 3, 100, false},
        {3, 1, 3, true},
        {6, 1, 100, false},
        {6, 1, 101, true},
        {6, 5, 101, false},
        {6, 5, 102, true}, // the file ends within the budget
        {200, 5, 0, true},
        {0, 0, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(large_view::rows_end_within(*file, c.start, c.rows, c.budget), c.within)
            << c.start << " " << c.rows << " " << c.budget;
}

TEST(LargeGutter, WidensToHoldTheWidestLineNumber)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // Runs from one digit to the 20 digits of the largest 64-bit number.
    for (const std::uint64_t last :
        {std::uint64_t{9}, std::uint64_t{99999}, std::uint64_t{123456789}, std::uint64_t{9876543210}, UINT64_MAX}) {
        const int width = large_view::gutter_width(font, last);
        EXPECT_GE(width, 72);
        // Of the width, 16 pixels are kept clear of the digits, so the number has to fit into the
        // rest.
        EXPECT_GE(width - 16, metrics.horizontalAdvance(QString::number(last))) << last;
    }
    EXPECT_EQ(large_view::gutter_width(font, 99999), 72) << "short numbers keep the usual gutter";
}
