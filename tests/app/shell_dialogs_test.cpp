#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"

#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

class DialogTest : public ShellTest {
protected:
    QFileDialog* file_dialog(const QString& id) const
    {
        for (QFileDialog* dialog : window_->findChildren<QFileDialog*>(id)) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Answers the open dialog `id` with `path`, as the user choosing it would.
    void answer(const QString& id, const fs::path& path)
    {
        QFileDialog* dialog = file_dialog(id);
        ASSERT_NE(dialog, nullptr) << id.toStdString();
        emit dialog->fileSelected(QString::fromStdString(path.string()));
        dialog->close();
        pump_events(10);
    }

    void cancel(const QString& id)
    {
        QFileDialog* dialog = file_dialog(id);
        ASSERT_NE(dialog, nullptr) << id.toStdString();
        dialog->reject();
        pump_events(10);
    }

    // The texts of a dialog's buttons, left to right.
    std::vector<std::string> button_texts(const QString& id) const
    {
        std::vector<std::pair<int, std::string>> found;
        for (QPushButton* button : dialog(id)->findChildren<QPushButton*>())
            found.emplace_back(button->mapTo(dialog(id), QPoint()).x(), button->text().toStdString());
        std::sort(found.begin(), found.end());
        std::vector<std::string> texts;
        for (auto& [x, text] : found)
            texts.push_back(std::move(text));
        return texts;
    }

    void make_dirty(DocumentView& view)
    {
        TextDocument& document = text_of(&view);
        document.insert_at_selection("edit ");
        ASSERT_TRUE(document.is_dirty());
    }
};

} // namespace

TEST_F(DialogTest, TheConfirmationsCarryTheirTitlesMessagesAndButtons)
{
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.md", "b\n");
    const fs::path c = write_file("c.md", "c\n");
    MainWindow& window = open_window({a, b, c});
    window.resize(1000, 700);
    make_dirty(*shell().document_at(1));

    // "关闭全部" with one unsaved tab of three.
    shell().dispatch(Action(TabCloseAction{0, CloseScope::All}));
    QDialog* close_tabs = dialog(QStringLiteral("close-tabs-dialog"));
    ASSERT_NE(close_tabs, nullptr);
    EXPECT_EQ(close_tabs->windowTitle(), QStringLiteral("未保存的更改"));
    EXPECT_EQ(button_texts(QStringLiteral("close-tabs-dialog")), (std::vector<std::string>{"取消", "不保存关闭"}));
    // Discarding is the destructive answer, never the default one.
    EXPECT_FALSE(close_tabs->findChild<QPushButton*>(QStringLiteral("close-tabs-discard"))->isDefault());
    click_dialog_button(QStringLiteral("close-tabs-dialog"), QStringLiteral("close-tabs-discard"));
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_EQ(dialog(QStringLiteral("close-tabs-dialog")), nullptr);

    shell().open_path_checked(a);
    make_dirty(*shell().active_document());
    shell().dispatch(Action(ActionType::CloseTab));
    QDialog* save_first = dialog(QStringLiteral("save-before-close-dialog"));
    ASSERT_NE(save_first, nullptr);
    EXPECT_EQ(save_first->windowTitle(), QStringLiteral("未保存的更改"));
    EXPECT_EQ(save_first->findChild<QLabel*>(QStringLiteral("save-before-close-dialog-message"))->text(),
        QStringLiteral("是否保存当前文档？"));
    EXPECT_EQ(
        button_texts(QStringLiteral("save-before-close-dialog")), (std::vector<std::string>{"保存", "不保存", "取消"}));
    EXPECT_TRUE(save_first->findChild<QPushButton*>(QStringLiteral("save-and-close"))->isDefault());
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("cancel-close"));
    EXPECT_EQ(shell().tab_count(), 1u);
    EXPECT_TRUE(shell().active_document()->is_dirty());
    EXPECT_EQ(read_file(a), "a\n");
}

TEST_F(DialogTest, SavingBeforeCloseReportsAFailedWriteAndKeepsTheTab)
{
    const fs::path file = write_file("locked.md", "old\n");
    open_window({file});
    ::chmod(file.c_str(), 0444);
    make_dirty(*shell().active_document());

    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("save-and-close"));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("目标不是可写的普通文件")});
    EXPECT_EQ(shell().tab_count(), 1u);
    EXPECT_TRUE(shell().active_document()->is_dirty());
    EXPECT_EQ(read_file(file), "old\n");
}

TEST_F(DialogTest, SavingAnUntitledDocumentBeforeCloseGoesThroughSaveAs)
{
    open_window();
    shell().tabs_controller().new_document();
    make_dirty(*shell().active_document());

    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("save-and-close"));
    QFileDialog* save_as = file_dialog(QStringLiteral("save-as-dialog"));
    ASSERT_NE(save_as, nullptr);
    EXPECT_EQ(save_as->windowTitle(), QStringLiteral("另存为"));
    EXPECT_EQ(save_as->nameFilters(),
        (QStringList{QStringLiteral("Markdown (*.md *.markdown)"), QStringLiteral("文本 (*.txt)")}));
    ASSERT_EQ(save_as->selectedFiles().size(), 1);
    EXPECT_TRUE(save_as->selectedFiles().front().endsWith(QStringLiteral("/未命名-1")));

    // Cancelled: the tab stays, still unsaved.
    cancel(QStringLiteral("save-as-dialog"));
    EXPECT_EQ(shell().tab_count(), 1u);
    EXPECT_TRUE(shell().active_document()->is_dirty());
    EXPECT_TRUE(notices().isEmpty());

    // Answered: written, then the tab closes instead of staying.
    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("save-and-close"));
    const fs::path target = docs() / "kept.md";
    answer(QStringLiteral("save-as-dialog"), target);
    EXPECT_EQ(read_file(target), "edit ");
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_EQ(shell().settings().recent_files.front(), target);
}

TEST_F(DialogTest, SaveAsAdoptsThePathAndRecordsIt)
{
    const fs::path file = write_file("a.md", "text\n");
    open_window({file});
    make_dirty(*shell().active_document());
    remove_config("session.json");

    shell().dispatch(Action(ActionType::SaveFileAs));
    EXPECT_TRUE(
        file_dialog(QStringLiteral("save-as-dialog"))->selectedFiles().front().endsWith(QStringLiteral("/a.md")));
    const fs::path target = docs() / "copy.txt";
    answer(QStringLiteral("save-as-dialog"), target);

    const DocumentView* document = shell().active_document();
    EXPECT_EQ(document->file().path, target);
    EXPECT_FALSE(document->is_dirty());
    EXPECT_FALSE(document->is_markdown());
    EXPECT_EQ(read_file(target), "edit text\n");
    EXPECT_EQ(read_file(file), "text\n");
    EXPECT_EQ(shell().settings().recent_files.front(), target);
    EXPECT_EQ(std::count(shell().settings().recent_files.begin(), shell().settings().recent_files.end(), target), 1);
    EXPECT_EQ(read_json("session.json")["documents"][0]["path"], target.string());
}

TEST_F(DialogTest, SaveAsIntoAnUnwritableTargetKeepsTheDocumentAsItWas)
{
    const fs::path file = write_file("a.md", "text\n");
    const fs::path locked = write_file("locked.md", "locked\n");
    ::chmod(locked.c_str(), 0444);
    open_window({file});
    make_dirty(*shell().active_document());

    shell().dispatch(Action(ActionType::SaveFileAs));
    answer(QStringLiteral("save-as-dialog"), locked);
    EXPECT_EQ(shell().active_document()->file().path, file);
    EXPECT_TRUE(shell().active_document()->is_dirty());
    EXPECT_EQ(shell().tab_count(), 1u);
    EXPECT_EQ(read_file(locked), "locked\n");
    EXPECT_TRUE(shell().settings().recent_files.front() != locked);
}

TEST_F(DialogTest, ClosingTheTabWhileSaveAsIsOpenStillWritesTheFile)
{
    const fs::path file = write_file("a.md", "text\n");
    open_window({file});
    make_dirty(*shell().active_document());
    shell().dispatch(Action(ActionType::SaveFileAs));

    // Discarding closes the tab; the open save dialog still holds the document.
    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("discard-and-close"));
    ASSERT_EQ(shell().tab_count(), 0u);

    const fs::path target = docs() / "late.md";
    answer(QStringLiteral("save-as-dialog"), target);
    EXPECT_EQ(read_file(target), "edit text\n");
    EXPECT_EQ(shell().settings().recent_files.front(), target);
    EXPECT_EQ(shell().tab_count(), 0u);
    pump_events(10);
}

TEST_F(DialogTest, ADocumentLeftToAnOpenSaveAsDialogGoesWithTheWindow)
{
    const fs::path file = write_file("a.md", "text\n");
    open_window({file});
    const QPointer<DocumentView> held = shell().active_document();
    make_dirty(*held);
    shell().dispatch(Action(ActionType::SaveFileAs));
    shell().dispatch(Action(ActionType::CloseTab));
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("discard-and-close"));
    ASSERT_EQ(shell().tab_count(), 0u);
    ASSERT_TRUE(held);

    // Its editor lives in the window's widgets, its redraws went to the
    // window's shell: left behind, its next timer or redraw reached them.
    window_.reset();
    EXPECT_FALSE(held);
}

TEST_F(DialogTest, ThePickersOpenWhatIsChosenAndNothingWhenCancelled)
{
    const fs::path a = write_file("a.md", "a\n");
    const fs::path b = write_file("b.md", "b\n");
    open_window({a, b});

    shell().dispatch(Action(ActionType::OpenFile));
    QFileDialog* open_file = file_dialog(QStringLiteral("open-file-dialog"));
    ASSERT_NE(open_file, nullptr);
    EXPECT_EQ(open_file->windowTitle(), QStringLiteral("打开文件"));
    const QStringList filters = open_file->nameFilters();
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(filters[0], QStringLiteral("Markdown / 文本 (*.md *.markdown *.mdown *.mkd *.txt)"));
    EXPECT_EQ(filters[2], QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.ico *.svg)"));
    EXPECT_EQ(filters[3], QStringLiteral("所有文件 (*)"));
    // An open file is only activated.
    answer(QStringLiteral("open-file-dialog"), a);
    EXPECT_EQ(shell().tab_count(), 2u);
    EXPECT_EQ(shell().tabs_controller().active(), 0u);

    shell().dispatch(Action(ActionType::OpenFile));
    cancel(QStringLiteral("open-file-dialog"));
    shell().dispatch(Action(ActionType::OpenFolder));
    EXPECT_EQ(file_dialog(QStringLiteral("open-folder-dialog"))->windowTitle(), QStringLiteral("打开文件夹"));
    cancel(QStringLiteral("open-folder-dialog"));
    EXPECT_EQ(shell().tab_count(), 2u);
    EXPECT_FALSE(shell().tree().folder_root());
    EXPECT_TRUE(notices().isEmpty());

    shell().toggle_sidebar();
    ASSERT_FALSE(shell().sidebar_visible());
    shell().dispatch(Action(ActionType::OpenFolder));
    answer(QStringLiteral("open-folder-dialog"), docs());
    EXPECT_EQ(shell().tree().folder_root(), docs());
    EXPECT_TRUE(shell().sidebar_visible());
    EXPECT_EQ(shell().settings().last_folder, docs());
}

// Every file dialog starts in the active document's folder, else in the open
// folder, else in the home folder; never where the program was started.
TEST_F(DialogTest, FileDialogsStartInTheDocumentsFolder)
{
    QGuiApplication::clipboard()->clear();
    const fs::path manual = write_file("proj/中文手册.md", "# 手册\n");
    open_window({manual});
    shell().open_folder(docs());
    const auto start_folder = [&](ActionType action, const char* id) {
        shell().dispatch(Action(action));
        pump_events(5);
        QFileDialog* picker = file_dialog(QString::fromLatin1(id));
        if (!picker)
            return std::string("no dialog ") + id;
        const std::string folder = picker->directory().absolutePath().toStdString();
        cancel(QString::fromLatin1(id));
        return folder;
    };
    const std::pair<ActionType, const char*> dialogs[] = {
        {ActionType::OpenFile, "open-file-dialog"},
        {ActionType::OpenFolder, "open-folder-dialog"},
        {ActionType::SaveFileAs, "save-as-dialog"},
        {ActionType::ExportPdf, "export-dialog"},
        {ActionType::InsertImage, "insert-image-dialog"},
    };
    for (const auto& [action, id] : dialogs)
        EXPECT_EQ(start_folder(action, id), manual.parent_path().string());

    shell().dispatch(Action(ActionType::NewFile));
    EXPECT_EQ(start_folder(ActionType::SaveFileAs, "save-as-dialog"), docs().string()) << "untitled: the open folder";
    EXPECT_EQ(start_folder(ActionType::OpenFile, "open-file-dialog"), docs().string());

    window_.reset();
    remove_config("session.json");
    write_settings(nlohmann::json::object());
    open_window();
    ASSERT_EQ(shell().tab_count(), 0u);
    EXPECT_EQ(start_folder(ActionType::OpenFolder, "open-folder-dialog"), QDir::homePath().toStdString())
        << "nothing open: the home folder";
}

// Once a picker closes, the keys reach the shell again without a click.
TEST_F(DialogTest, APickerGivesTheFocusBackWhenItCloses)
{
    open_window({write_file("a.md", "a\n")});
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == active_text().editor(); }));
    for (const auto& [action, id] : {std::pair{ActionType::OpenFile, QStringLiteral("open-file-dialog")},
             std::pair{ActionType::SaveFileAs, QStringLiteral("save-as-dialog")}}) {
        shell().dispatch(Action(action));
        QFileDialog* picker = file_dialog(id);
        ASSERT_NE(picker, nullptr);
        QApplication::setActiveWindow(picker);
        picker->setFocus();
        cancel(id);
        EXPECT_TRUE(wait_until([&] { return QApplication::activeWindow() == window_.get(); }));
        EXPECT_EQ(QApplication::focusWidget(), active_text().editor());
    }
    const std::size_t tabs = shell().tab_count();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(shell().tab_count(), tabs + 1);
}

TEST_F(DialogTest, TheAboutBoxShowsTheProductWithoutButtons)
{
    open_window();
    shell().dispatch(Action(ActionType::OpenAbout));
    QDialog* about = dialog(QStringLiteral("about-dialog"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("关于 Scrivlet"));
    EXPECT_EQ(about->width(), 420);
    EXPECT_TRUE(about->findChildren<QPushButton*>().isEmpty());
    QStringList lines;
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            lines << label->text();
    }
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Scrivlet"));
    EXPECT_EQ(lines[1], QStringLiteral("版本 0.1.2"));
    EXPECT_FALSE(about->findChild<QLabel*>(QStringLiteral("about-icon"))->pixmap().isNull());
}

TEST_F(DialogTest, AHeldDocumentGoesWithItsUnansweredDialog)
{
    const fs::path file = write_file("a.md", "text\n");
    open_window({file});
    shell().dispatch(Action(ActionType::SaveFileAs));
    QPointer<DocumentView> held = shell().active_document();
    shell().tabs_controller().close_tab_at(0);
    ASSERT_TRUE(held);

    // The window goes first, the dialog with it, and then the document.
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(held);
    EXPECT_EQ(read_file(file), "text\n");
}
