/*
 * Drives the export commands through a running shell, from the dispatched action to the file on
 * disk. A test opens a window, dispatches an export action and finds the dialog among the
 * application's top-level widgets. It then answers by emitting the dialog's signal or by rejecting
 * it. The outcome is read from the shell's notices and from the target file. The result arrives
 * after the dialog has closed, so a test waits for a notice, or for background work to end, before
 * it looks at the disk.
 */
#include "tests/app/shell_fixture.h"

#include "src/app/app_shell.h"
#include "src/app/keymap/actions.h"
#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

class ExportCommandTest : public ShellTest {
protected:
    // Gives nullptr when no export dialog is open. The visibility test passes over a dialog that
    // was closed but still exists as a widget.
    QFileDialog* export_dialog() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog && dialog->objectName() == QStringLiteral("export-dialog") && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Runs the command and answers its dialog with `target`.
    void export_to(ActionType type, const fs::path& target)
    {
        shell().dispatch(Action(type));
        QFileDialog* dialog = export_dialog();
        ASSERT_NE(dialog, nullptr);
        // Emitting the signal stands in for the user's choice. Closing the dialog afterwards hides
        // it, so that a second export in the same test finds its own dialog.
        emit dialog->fileSelected(QString::fromStdString(target.string()));
        dialog->close();
    }

    bool notice_shown(const QString& text) const
    {
        return wait_until([&] { return notices().contains(text); });
    }
};

TEST_F(ExportCommandTest, HtmlExportProposesTheStemAndWritesTheSelfContainedPage)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(QString::fromStdString((docs() / "pic.png").string()));
    open_window({write_file("notes.md", "# 标题\n\n![p](pic.png)\n")});

    shell().dispatch(Action(ActionType::ExportHtml));
    QFileDialog* dialog = export_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出为 HTML"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("HTML (*.html)")});
    // The size is asserted first because front() on an empty list is undefined.
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/notes.html")));

    const fs::path target = root_ / "out" / "page.html";
    emit dialog->fileSelected(QString::fromStdString(target.string()));
    dialog->close();
    ASSERT_TRUE(notice_shown(QStringLiteral("导出成功")));
    const std::string page = read_file(target);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    EXPECT_NE(page.find("<title>notes.md</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1 id=\"标题\">标题</h1>"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(notices().count(), 1);
}

TEST_F(ExportCommandTest, PdfExportOfAnUntitledDocument)
{
    open_window();
    // A new document has no file behind it, so the proposed name comes from its display name,
    // 未命名-1.
    shell().tabs_controller().new_document();
    shell().dispatch(Action(ActionType::ExportPdf));
    QFileDialog* dialog = export_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出为 PDF"));
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/未命名-1.pdf")));
    const fs::path target = docs() / "untitled.pdf";
    emit dialog->fileSelected(QString::fromStdString(target.string()));
    dialog->close();
    ASSERT_TRUE(notice_shown(QStringLiteral("导出成功")));
    EXPECT_TRUE(read_file(target).starts_with("%PDF-"));
}

TEST_F(ExportCommandTest, OtherKindsAreRefusedWithoutADialog)
{
    open_window(
        {write_file("table.csv", "a,b\n"), write_file("page.html", "<p>x</p>\n"), write_file("plain.txt", "x\n")});
    for (std::size_t tab = 0; tab < shell().tab_count(); ++tab) {
        shell().tabs_controller().select_tab(tab);
        shell().dispatch(Action(ActionType::ExportPdf));
        EXPECT_EQ(export_dialog(), nullptr);
    }
    // One refusal for each of the three tabs: CSV, HTML and plain text.
    EXPECT_EQ(notices().count(QStringLiteral("仅 Markdown 文档支持导出")), 3);
}

TEST_F(ExportCommandTest, CancellingWritesAndShowsNothing)
{
    open_window({write_file("notes.md", "text\n")});
    shell().dispatch(Action(ActionType::ExportHtml));
    QFileDialog* dialog = export_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Without this wait, a write still running in the background could come too late for the
    // checks below to notice it.
    finish_background_work();
    EXPECT_TRUE(notices().isEmpty());
    // The one entry left is notes.md itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(docs()), fs::directory_iterator()), 1);
}

TEST_F(ExportCommandTest, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const fs::path blocker = write_file("notes.md", "text\n");
    open_window({blocker});
    // A regular file stands where the target's folder should be, so the write is bound to fail.
    export_to(ActionType::ExportHtml, blocker / "inside.html");
    ASSERT_TRUE(wait_until([&] { return !notices().isEmpty(); }));
    EXPECT_TRUE(notices().front().startsWith(QStringLiteral("写入失败：")));
    // A text longer than the prefix shows that a reason follows it.
    EXPECT_GT(notices().front().size(), QStringLiteral("写入失败：").size());
    EXPECT_FALSE(notices().contains(QStringLiteral("导出成功")));

    // An existing export is replaced whole, through a temporary file.
    const fs::path target = write_file("old.html", "old");
    export_to(ActionType::ExportHtml, target);
    ASSERT_TRUE(notice_shown(QStringLiteral("导出成功")));
    EXPECT_TRUE(read_file(target).starts_with("<!DOCTYPE html>"));
    for (const auto& entry : fs::directory_iterator(docs()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".scrivlet-")) << entry.path();
}

} // namespace
