/*
 * Drives large files through the whole application window: opening, the search and go-to bars,
 * saving a copy, and the operations that write back to the original. A typical test writes a file
 * of 21 MiB or more, opens it through the shell, waits for the load and then for the line index,
 * and dispatches commands with run(). Results are read from outside, as dialogs, labels, notices
 * and the bytes left on disk. Loading, indexing and writing go on in the background, so a check
 * made without a wait looks at the start of the work, and one made after a wait looks at its end.
 */
#include "tests/app/shell_fixture.h"

#include "src/document/document_body.h"
#include "src/document/large_view/large_file_view.h"
#include "src/document/large_view_document.h"
#include "src/io/large_file/large_file.h"
#include "src/kit/executor.h"

#include "tests/support/qt_test_support.h"

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Lines "row 0000000" … up to `size` bytes, in descending order so that a
// sort changes the file.
std::string descending_rows(std::uint64_t size)
{
    // A row is 12 bytes with its line feed, so the text is cut down to whole rows: 25 MiB gives
    // 2,184,533 rows and 26,214,396 bytes, 4 fewer than asked. Tests rely on this when they divide
    // the text's size by 12 to get the line count.
    const std::uint64_t count = size / 12;
    std::string text;
    text.reserve(count * 12);
    char line[32];
    // The test reads n before lowering it, so the body sees count - 1 down to 0 and the unsigned
    // counter never wraps inside the loop.
    for (std::uint64_t n = count; n-- > 0;) {
        std::snprintf(line, sizeof line, "row %07llu\n", static_cast<unsigned long long>(n));
        text += line;
    }
    return text;
}

class LargeShellTest : public ShellTest {
protected:
    void TearDown() override
    {
        // Jobs started by a test must end before the base class takes down what it set up.
        kit::wait_for_background_work();
        ShellTest::TearDown();
    }

    // Opening is asynchronous: the tab's document exists at once, and not_loaded() turns false
    // when the load has ended. The index may still be building on return, so a test that needs
    // exact lines calls wait_indexed() next.
    LargeViewDocument& open_large(const fs::path& path)
    {
        open_window();
        shell().open_path_checked(path);
        auto* document = dynamic_cast<LargeViewDocument*>(shell().active_document());
        EXPECT_NE(document, nullptr);
        EXPECT_TRUE(wait_until([&] { return !document->not_loaded(); }));
        pump_events(10);
        window_->render();
        return *document;
    }

    bool wait_indexed(LargeViewDocument& document)
    {
        return wait_until([&] { return document.large().index_ready(); });
    }

    // Looks the view up by object name on each call and gives null when the window holds none.
    large_view::LargeFileView* large_view() const
    {
        return window_->findChild<large_view::LargeFileView*>(QStringLiteral("large-view"));
    }

    QString status(const char* id) const { return window_->findChild<QLabel*>(QString::fromLatin1(id))->text(); }

    // Runs a command and lets the views render.
    void run(ActionType type)
    {
        shell().dispatch(Action(type));
        pump_events(10);
    }
};

} // namespace

TEST_F(LargeShellTest, OpensOverTwentyMebibytesInTheLargeView)
{
    const std::string text = descending_rows(25 * MiB);
    LargeViewDocument& document = open_large(write_file("big.log", text));
    EXPECT_EQ(document.kind(), DocumentKind::Large);
    ASSERT_NE(large_view(), nullptr);
    EXPECT_TRUE(large_view()->isVisible());

    ASSERT_TRUE(wait_indexed(document));
    window_->render();
    // The rows are plain ASCII, so the character count equals the byte count.
    EXPECT_EQ(document.file().stats.lines, text.size() / 12);
    EXPECT_EQ(document.file().stats.chars, text.size());
    EXPECT_TRUE(
        status("status-left").endsWith(QStringLiteral("%1 字符 · %2 行").arg(text.size()).arg(text.size() / 12)));
    EXPECT_FALSE(window_->findChild<QLabel*>(QStringLiteral("status-index-progress"))->isVisible());

    // A file installed again shows its progress until the index is back.
    auto mapped = large_file::MappedFile::open(*document.file().path);
    ASSERT_TRUE(mapped);
    document.large().install(std::make_shared<large_file::SharedLargeFile>(std::move(*mapped)));
    window_->render();
    // No wait stands between the install and these checks, so they look at the build before it has
    // got anywhere. The line count is back to the estimate of one line per 80 bytes: 327,679
    // instead of the exact 2,184,533.
    EXPECT_EQ(status("status-index-progress"), QStringLiteral("索引构建中 0%"));
    EXPECT_TRUE(window_->findChild<QLabel*>(QStringLiteral("status-index-progress"))->isVisible());
    EXPECT_EQ(document.file().stats.lines, text.size() / 80);
    ASSERT_TRUE(wait_indexed(document));
}

TEST_F(LargeShellTest, AFailedOpenKeepsTheTabAndSaysWhy)
{
    open_window();
    // The file was never written, so the load fails. The tab and its document are there all the
    // same, and not_loaded() turns false after a failure too, which is why has_file() is what
    // tells the two outcomes apart.
    shell().open_document_async(docs() / "gone.log", true, false);
    auto* document = dynamic_cast<LargeViewDocument*>(shell().active_document());
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(wait_until([&] { return !document->not_loaded(); }));
    EXPECT_EQ(shell().tab_count(), 1u);
    EXPECT_FALSE(document->large().has_file());
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().front().startsWith(QStringLiteral("无法打开文件")));
}

TEST_F(LargeShellTest, ClosingTheTabWhileOpeningIsQuiet)
{
    open_window();
    shell().open_path_checked(write_file("big.log", descending_rows(25 * MiB)));
    // There is no wait after the open, so the tab goes away while the load may still be running.
    // The background work is then finished before the notices are read, or a late one would be
    // missed.
    shell().tabs_controller().close_active_tab();
    EXPECT_EQ(shell().tab_count(), 0u);
    finish_background_work();
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(LargeShellTest, CommandsToggleTheBarsAndRefuseSaving)
{
    LargeViewDocument& document = open_large(write_file("big.log", descending_rows(21 * MiB)));
    auto* search_bar = large_view()->findChild<QWidget*>(QStringLiteral("large-search-bar"));
    auto* goto_bar = large_view()->findChild<QWidget*>(QStringLiteral("large-goto-bar"));
    EXPECT_EQ(document.focus_widget(), large_view()->rows());

    // The two bars exclude each other: asking for one hides the other. Asking for the bar that is
    // already open closes it and hands the focus back to the rows.
    run(ActionType::LargeSearch);
    EXPECT_TRUE(search_bar->isVisible());
    EXPECT_TRUE(large_view()->findChild<QLineEdit*>(QStringLiteral("large-search-input"))->hasFocus());
    run(ActionType::LargeGoto);
    EXPECT_FALSE(search_bar->isVisible());
    EXPECT_TRUE(goto_bar->isVisible());
    run(ActionType::LargeGoto);
    EXPECT_FALSE(goto_bar->isVisible());
    EXPECT_TRUE(large_view()->rows()->hasFocus());
    run(ActionType::LargeSearch);
    run(ActionType::LargeSearch);
    EXPECT_FALSE(search_bar->isVisible());

    // Saving is refused with a notice that points to saving a copy, and the document keeps its
    // file.
    shell().tabs_controller().save_active();
    EXPECT_TRUE(notices().contains(QStringLiteral("只读大文件不支持保存，请使用「另存为副本」")));
    EXPECT_TRUE(document.large().has_file());
}

TEST_F(LargeShellTest, LargeCommandsLeaveOtherDocumentsAlone)
{
    open_window();
    shell().open_path_checked(write_file("note.md", "# note\nb\na\n"));
    // The active document is a small Markdown file here, so these commands must do nothing, above
    // all open neither of the dialogs checked below.
    for (ActionType type : {ActionType::LargeSearch, ActionType::LargeGoto, ActionType::LargeSaveCopy,
             ActionType::LargeCopyViewport, ActionType::ReplaceAll})
        run(type);
    EXPECT_EQ(window_->findChild<QFileDialog*>(QStringLiteral("large-save-copy-dialog")), nullptr);
    EXPECT_EQ(dialog(QStringLiteral("replace-all-dialog")), nullptr);
}

TEST_F(LargeShellTest, SortRunsOnlyAfterConfirmation)
{
    const std::string text = descending_rows(21 * MiB);
    const fs::path path = write_file("big.log", text);
    LargeViewDocument& document = open_large(path);
    ASSERT_TRUE(wait_indexed(document));

    run(ActionType::SortLines);
    QDialog* asked = dialog(QStringLiteral("large-op-dialog"));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->windowTitle(), QStringLiteral("行排序 A→Z"));
    EXPECT_EQ(asked->width(), 480);
    EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("large-op-dialog-message"))->text(),
        QStringLiteral("该操作将流式写回原文件（建议先「另存为副本」）。确认执行？"));
    click_dialog_button(QStringLiteral("large-op-dialog"), QStringLiteral("large-op-cancel"));
    // A sort started in spite of the cancel would have finished by now. Sorting keeps the file's
    // size, so the first row is what shows whether it ran: it must still be row 1835007 and not
    // row 0000000.
    finish_background_work();
    EXPECT_EQ(read_file(path).size(), text.size());
    EXPECT_EQ(read_file(path).substr(0, 12), text.substr(0, 12));

    run(ActionType::DedupLines);
    EXPECT_EQ(dialog(QStringLiteral("large-op-dialog"))->windowTitle(), QStringLiteral("删除重复行"));
    click_dialog_button(QStringLiteral("large-op-dialog"), QStringLiteral("large-op-cancel"));

    run(ActionType::SortLines);
    click_dialog_button(QStringLiteral("large-op-dialog"), QStringLiteral("large-op-confirm"));
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("行排序完成")); }, 20000));
    const std::string sorted = read_file(path);
    EXPECT_EQ(sorted.size(), text.size());
    // The first 24 bytes are the two lowest rows, which stood at the very end of the file before
    // the sort.
    EXPECT_EQ(sorted.substr(0, 24), "row 0000000\nrow 0000001\n");
    // The write-back replaces the file under the view, so the index is built again before the line
    // count is exact.
    ASSERT_TRUE(wait_indexed(document));
    EXPECT_EQ(document.large().line_count(), text.size() / 12);
}

// A file that cannot be written back as UTF-8 is refused at once, before a
// confirmation or the replacement's dialog asks for anything.
TEST_F(LargeShellTest, AFileThatIsNotUtf8IsRefusedBeforeAsking)
{
    std::string utf16 = "\xFF\xFE";
    std::string gbk;
    // The reference keeps the temporary line alive for the whole loop. The braces around c and the
    // NUL make a string of two bytes, low byte first; parentheses would ask for c copies of NUL
    // instead. Each pass adds 26 bytes.
    for (const std::string& line = "row 0000000\r\n"; utf16.size() < 21 * MiB;)
        for (const char c : line)
            utf16 += std::string{c, '\0'};
    // These bytes are not UTF-8: 0xD6 opens a two-byte sequence that 0xD0 cannot continue.
    while (gbk.size() < 21 * MiB)
        gbk += "\xD6\xD0\xCE\xC4\xB1\xE0\xC2\xEB\n";
    const QString refused = QStringLiteral("操作失败：仅支持 UTF-8 文本，无法安全写回该编码");
    // The pairs hold pointers so that the list does not copy two texts of 21 MiB.
    for (const auto& [name, bytes] : {std::pair{"wide.txt", &utf16}, std::pair{"gbk.txt", &gbk}}) {
        SCOPED_TRACE(name);
        const fs::path path = write_file(name, *bytes);
        open_large(path);
        for (const ActionType type : {ActionType::SortLines, ActionType::DedupLines, ActionType::ReplaceAll}) {
            // The same notice comes up for each command, so the test counts how often it was
            // shown; merely finding it would also succeed on the one left by the command before.
            const qsizetype before = times_shown(refused);
            run(type);
            EXPECT_EQ(times_shown(refused), before + 1) << static_cast<int>(type);
            EXPECT_EQ(dialog(QStringLiteral("large-op-dialog")), nullptr);
            EXPECT_EQ(dialog(QStringLiteral("replace-all-dialog")), nullptr);
        }
        EXPECT_EQ(read_file(path), *bytes);
    }
}

TEST_F(LargeShellTest, ReplaceAllStreamsThroughTheDialog)
{
    const fs::path path = write_file("big.log", descending_rows(21 * MiB));
    LargeViewDocument& document = open_large(path);
    ASSERT_TRUE(wait_indexed(document));

    run(ActionType::ReplaceAll);
    QDialog* asked = dialog(QStringLiteral("replace-all-dialog"));
    ASSERT_NE(asked, nullptr);
    auto* find = asked->findChild<QLineEdit*>(QStringLiteral("replace-find-input"));
    EXPECT_EQ(find->placeholderText(), QStringLiteral("查找内容"));
    // The query takes in the line feed, so the match reaches across the end of a row. It occurs
    // once, on the last row but one, which is why the notice counts 1 and the new text stands
    // right before row 0000000.
    find->setText(QStringLiteral("row 0000001\n"));
    asked->findChild<QLineEdit*>(QStringLiteral("replace-with-input"))->setText(QStringLiteral("ROW\n"));
    asked->findChild<QPushButton*>(QStringLiteral("replace-confirm"))->click();
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("替换完成：1 处")); }, 20000));
    EXPECT_NE(read_file(path).find("ROW\nrow 0000000\n"), std::string::npos);
}

TEST_F(LargeShellTest, SaveCopyAsksForATargetNamedAfterTheFile)
{
    LargeViewDocument& document = open_large(write_file("app.log", descending_rows(21 * MiB)));
    ASSERT_TRUE(wait_indexed(document));
    run(ActionType::LargeSaveCopy);
    auto* picker = window_->findChild<QFileDialog*>(QStringLiteral("large-save-copy-dialog"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("另存为副本"));
    EXPECT_EQ(picker->directory().absolutePath().toStdString(), docs().string()) << "it starts beside the file";
    const fs::path target = docs() / "app-副本.txt";
    // Emitting the signal stands in for the user's choice, so the picker itself need not be
    // operated.
    emit picker->fileSelected(QString::fromStdString(target.string()));
    // The status bar shows the copy's progress until it is saved.
    window_->render();
    EXPECT_EQ(status("status-index-progress"), QStringLiteral("副本保存中 0%"));
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("副本已保存")); }, 20000));
    // A copy is written as UTF-8 with line feeds. The source is already in that form, so both
    // files have the same size.
    EXPECT_EQ(fs::file_size(target), fs::file_size(docs() / "app.log"));
    window_->render();
    EXPECT_FALSE(window_->findChild<QLabel*>(QStringLiteral("status-index-progress"))->isVisible());
}

// The status bar names a large file's own encoding and line endings.
TEST_F(LargeShellTest, TheStatusBarNamesTheEncodingAndLineEndingsOfTheFile)
{
    // Byte-order mark, then each character as two bytes: UTF-16 LE with CRLF, the three facts the
    // status bar must tell from the file itself.
    std::string utf16 = "\xFF\xFE";
    for (const std::string& line = "row 0000000\r\n"; utf16.size() < 21 * MiB;)
        for (const char c : line)
            utf16 += std::string{c, '\0'};
    open_large(write_file("wide.txt", utf16));
    EXPECT_TRUE(status("status-right").startsWith(QStringLiteral("UTF-16 LE · CRLF · 只读")))
        << status("status-right").toStdString();

    open_large(write_file("plain.log", descending_rows(21 * MiB)));
    EXPECT_TRUE(status("status-right").startsWith(QStringLiteral("UTF-8 · LF · 只读")))
        << status("status-right").toStdString();
}

// A write-back shows its progress where the index build shows its own, and
// the bar is clear again once it is done.
TEST_F(LargeShellTest, AWriteBackShowsItsProgressInTheStatusBar)
{
    const fs::path path = write_file("big.log", descending_rows(21 * MiB));
    LargeViewDocument& document = open_large(path);
    ASSERT_TRUE(wait_indexed(document));
    window_->render();
    auto* progress = window_->findChild<QLabel*>(QStringLiteral("status-index-progress"));
    EXPECT_FALSE(progress->isVisible());

    // Called on the document itself, which starts the write at once; the command goes through the
    // confirmation dialog first.
    document.sort_lines();
    window_->render();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->text(), QStringLiteral("行排序中 0%"));
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("行排序完成")); }, 20000));
    // The finished write is followed by an index build over the new file, and that build uses the
    // same label. Only after both is the label hidden.
    ASSERT_TRUE(wait_indexed(document));
    window_->render();
    EXPECT_FALSE(progress->isVisible());
}

// An index build that fails says why, and the status bar stops showing it as
// running.
TEST_F(LargeShellTest, AFailedIndexBuildSaysWhy)
{
    LargeViewDocument& document = open_large(write_file("big.log", descending_rows(21 * MiB)));
    ASSERT_TRUE(wait_indexed(document));
    const fs::path shrunk = write_file("shrunk.log", descending_rows(64 * 1024));
    // Positioned reads make the missing bytes come back as a failed read. Touching mapped pages
    // past the new end of the file would raise SIGBUS and end the test process.
    auto mapped = large_file::MappedFile::open(shrunk, large_file::MappedFile::Access::PositionedReads);
    ASSERT_TRUE(mapped);
    // The file shrinks after it was opened and before the install starts the index, so the build
    // expects 65,532 bytes and finds 10.
    fs::resize_file(shrunk, 10);
    document.large().install(std::make_shared<large_file::SharedLargeFile>(std::move(*mapped)));
    ASSERT_TRUE(wait_until([&] { return !document.large().index_failure().isEmpty(); }));
    EXPECT_TRUE(notices().contains(QStringLiteral("索引构建失败：文件已被其他程序修改，操作已停止")))
        << notices().join('|').toStdString();
    window_->render();
    EXPECT_EQ(status("status-index-progress"), QStringLiteral("索引构建失败"));
}

// A write-back over a file another program changed since the view mapped it
// asks as a save does: cancelling writes nothing, overwriting rewrites what
// the file holds now, reloading shows it in the large view; later
// write-backs go on without a question.
TEST_F(LargeShellTest, AWriteBackOverAnotherProgramsChangeAsksFirst)
{
    const QString changed = QStringLiteral("changed-file-dialog");
    const std::string text = descending_rows(21 * MiB);
    // The added row is already in the text, so de-duplicating this version removes exactly one
    // line and gives the original text back.
    const std::string theirs = text + "row 0000005\n";
    // What each answer leads to. Cancelling leaves the other program's bytes on disk and the old
    // length in the view. Overwriting de-duplicates those bytes, so the next run finds 0 lines to
    // remove. Reloading only shows them, so the next run still finds 1.
    const struct {
        const char* answer;
        std::string on_disk;
        std::uint64_t shown_length;
        // The notice of the next de-duplication, which must not ask.
        const char* next;
    } cases[] = {
        {"changed-file-cancel", theirs, text.size(), nullptr},
        {"changed-file-overwrite", text, text.size(), "删除重复行完成：0 行"},
        {"changed-file-reload", theirs, theirs.size(), "删除重复行完成：1 行"},
    };
    open_window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const fs::path path = write_file("big.log", text);
        shell().open_path_checked(path);
        auto* document = dynamic_cast<LargeViewDocument*>(shell().active_document());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(wait_indexed(*document));
        // Appended once the view has mapped and indexed the file, so that the view's state is
        // older than the disk.
        std::ofstream(path, std::ios::binary | std::ios::app) << "row 0000005\n";
        const qsizetype done_before = times_shown(QStringLiteral("删除重复行完成：1 行"));

        run(ActionType::DedupLines);
        click_dialog_button(QStringLiteral("large-op-dialog"), QStringLiteral("large-op-confirm"));
        ASSERT_TRUE(wait_until([&] { return dialog(changed) != nullptr; }, 20000));
        EXPECT_EQ(dialog(changed)->windowTitle(), QStringLiteral("文件已被其他程序修改"));
        // Compared as a condition, because EXPECT_EQ would try to print two texts of 21 MiB when
        // they differ.
        EXPECT_TRUE(read_file(path) == theirs) << "nothing is written before the answer";

        click_dialog_button(changed, QString::fromLatin1(c.answer));
        // Fetched again because the answer may have put another document into the tab.
        auto* shown = dynamic_cast<LargeViewDocument*>(shell().active_document());
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(
            wait_until([&] { return !shown->not_loaded() && shown->large().stream_op() == std::nullopt; }, 20000));
        EXPECT_TRUE(read_file(path) == c.on_disk);
        EXPECT_EQ(shown->large().length(), c.shown_length);
        EXPECT_EQ(shell().tab_count(), 1u);
        EXPECT_FALSE(notices().join('|').contains(QStringLiteral("操作失败"))) << notices().join('|').toStdString();
        // Only overwriting carries on with the operation that raised the question; the other two
        // answers drop it.
        EXPECT_EQ(times_shown(QStringLiteral("删除重复行完成：1 行")),
            done_before + (std::string_view(c.answer) == "changed-file-overwrite" ? 1 : 0));

        if (c.next) {
            ASSERT_TRUE(wait_indexed(*shown));
            // The notice for 1 line was already shown in the overwrite case, so only a rise in the
            // count proves that this run finished.
            const qsizetype next_before = times_shown(QString::fromUtf8(c.next));
            run(ActionType::DedupLines);
            click_dialog_button(QStringLiteral("large-op-dialog"), QStringLiteral("large-op-confirm"));
            ASSERT_TRUE(wait_until([&] { return times_shown(QString::fromUtf8(c.next)) == next_before + 1; }, 20000));
            EXPECT_EQ(dialog(changed), nullptr);
            EXPECT_TRUE(read_file(path) == text);
        }
        // Each case starts from a tab of its own: the next one rewrites the same path and opens it
        // afresh.
        shell().tabs_controller().close_active_tab();
        kit::wait_for_background_work();
    }
}
