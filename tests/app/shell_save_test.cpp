// Saving as the user meets it: a file another program changed is never
// written over without the user's answer, nothing saves while an input
// method composes, and text a quit rescued comes back at the next start.
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/kit/code_editor.h"
#include "src/util/profile_dirs.h"

#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>

#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

constexpr char changed_dialog[] = "changed-file-dialog";

class SaveTest : public ShellTest {
protected:
    void type(const std::string& text) { active_text().insert_at_selection(text); }

    // What the dialog `id` says, its buttons aside.
    QString dialog_message(const char* id) const
    {
        QString message;
        for (const QLabel* label : dialog(QString::fromLatin1(id))->findChildren<QLabel*>())
            message += label->text();
        return message;
    }

    bool any_file_dialog() const
    {
        for (const QFileDialog* picker : window_->findChildren<QFileDialog*>()) {
            if (picker->isVisible())
                return true;
        }
        return false;
    }
};

// Another editor's save puts a new file in place; a logger appends to the
// same one.
void append_line(const fs::path& path)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << "appended\n";
}

void replace_file(const fs::path& path)
{
    const fs::path temporary = fs::path(path).replace_extension(".other");
    std::ofstream(temporary, std::ios::binary) << "theirs\n";
    fs::rename(temporary, path);
}

} // namespace

TEST_F(SaveTest, SavingOverAnotherProgramsChangeAsksFirst)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string on_disk;
    };
    const Case cases[] = {
        {"appended", append_line, "mine\nappended\n"},
        {"replaced", replace_file, "theirs\n"},
    };
    for (const Case& c : cases) {
        for (const bool dirty : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dirty ? ", unsaved" : ", clean"));
            const fs::path file = write_file("notes.md", "mine\n");
            open_window({file});
            if (dirty)
                type("edit ");
            c.change(file);

            shell().dispatch(Action(ActionType::SaveFile));
            ASSERT_NE(dialog(QString::fromLatin1(changed_dialog)), nullptr);
            EXPECT_EQ(
                dialog(QString::fromLatin1(changed_dialog))->windowTitle(), QStringLiteral("文件已被其他程序修改"));
            EXPECT_TRUE(dialog_message(changed_dialog).contains(QStringLiteral("notes.md")));
            EXPECT_EQ(read_file(file), c.on_disk);

            click_dialog_button(QString::fromLatin1(changed_dialog), QStringLiteral("changed-file-cancel"));
            EXPECT_EQ(read_file(file), c.on_disk);
            EXPECT_EQ(active_text().is_dirty(), dirty);
            EXPECT_FALSE(notices().contains(QStringLiteral("已保存")));
        }
    }
}

TEST_F(SaveTest, OverwritingWritesTheTabsTextAndLaterSavesGoOnQuietly)
{
    const fs::path file = write_file("notes.md", "mine\n");
    open_window({file});
    type("edit ");
    append_line(file);

    shell().dispatch(Action(ActionType::SaveFile));
    click_dialog_button(QString::fromLatin1(changed_dialog), QStringLiteral("changed-file-overwrite"));
    EXPECT_EQ(read_file(file), "edit mine\n");
    EXPECT_FALSE(active_text().is_dirty());
    EXPECT_TRUE(notices().contains(QStringLiteral("已保存")));

    type("more ");
    shell().dispatch(Action(ActionType::SaveFile));
    EXPECT_EQ(dialog(QString::fromLatin1(changed_dialog)), nullptr);
    EXPECT_EQ(read_file(file), "edit more mine\n");
}

TEST_F(SaveTest, ReloadingShowsTheFileOnDiskInTheSameTab)
{
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "unsaved" : "clean");
        const fs::path other = write_file("other.md", "other\n");
        const fs::path file = write_file("notes.md", "mine\n");
        open_window({file, other});
        shell().tabs_controller().select_tab(0);
        if (dirty)
            type("edit ");
        replace_file(file);

        shell().dispatch(Action(ActionType::SaveFile));
        click_dialog_button(QString::fromLatin1(changed_dialog), QStringLiteral("changed-file-reload"));
        if (dirty) {
            // The unsaved changes go only once the user confirms it.
            EXPECT_EQ(active_text().editor_text(), "edit mine\n");
            click_dialog_button(QStringLiteral("reload-discard-dialog"), QStringLiteral("reload-discard"));
        }
        ASSERT_EQ(shell().tab_count(), 2u);
        EXPECT_EQ(shell().tabs_controller().active(), 0u);
        EXPECT_EQ(active_text().editor_text(), "theirs\n");
        EXPECT_FALSE(active_text().is_dirty());
        EXPECT_EQ(read_file(file), "theirs\n");

        // The reloaded tab saves over what it read without a question.
        type("new ");
        shell().dispatch(Action(ActionType::SaveFile));
        EXPECT_EQ(dialog(QString::fromLatin1(changed_dialog)), nullptr);
        EXPECT_EQ(read_file(file), "new theirs\n");
    }
}

// While an input method shows its candidates, no road that saves opens a
// dialog: one that took the focus would make the input method commit its
// raw letters into the text.
TEST_F(SaveTest, NothingSavesWhileAnInputMethodComposes)
{
    const fs::path titled = write_file("titled.md", "text\n");
    open_window({titled});
    shell().tabs_controller().new_document();
    const QString refusal = QStringLiteral("请先确认或取消输入法候选，再保存");
    for (const std::size_t tab : {std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(tab == 0 ? "titled" : "untitled");
        shell().tabs_controller().select_tab(tab);
        type("typed ");
        QInputMethodEvent composing(QStringLiteral("zhong guo"), {});
        QApplication::sendEvent(active_text().editor(), &composing);
        ASSERT_TRUE(active_text().composing());

        const std::pair<ActionType, QString> roads[] = {
            {ActionType::SaveFile, refusal},
            {ActionType::SaveFileAs, refusal},
            {ActionType::ExportHtml, QStringLiteral("请先确认或取消输入法候选，再导出")},
        };
        for (const auto& [road, notice] : roads) {
            const qsizetype before = times_shown(notice);
            shell().dispatch(Action(road));
            ASSERT_TRUE(wait_until([&, &shown = notice] { return times_shown(shown) > before; }));
            process_posted_events();
            EXPECT_FALSE(any_file_dialog());
            EXPECT_EQ(times_shown(notice), before + 1);
        }
        EXPECT_TRUE(active_text().composing());
        EXPECT_EQ(read_file(titled), "text\n");

        QInputMethodEvent cancel;
        QApplication::sendEvent(active_text().editor(), &cancel);
    }
}

// A quit that could write no backup kept the text elsewhere; the next start
// brings it back as the tab it was, says from where, and removes the rescued
// copy only once the text is in a backup.
TEST_F(SaveTest, TextAQuitRescuedComesBackAtTheNextStart)
{
    const fs::path file = write_file("notes.md", "saved\n");
    const std::string titled_id = "0f8e0c2a-5b1d-4c3e-9a7b-2d4f6e8a0b1c";
    const std::string untitled_id = "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d";
    fs::create_directories(config());
    std::ofstream(config() / "session.json") << R"({"documents": [{"path": ")" + file.string() + R"(", "backup_id": ")"
            + titled_id + R"(", "mode": "Edit", "dirty": true}], "active": 0})";
    const fs::path rescued = root_ / "profile" / "cache" / "rescued";
    fs::create_directories(rescued);
    std::ofstream(rescued / (titled_id + ".md")) << "rescued edit\nsaved\n";
    std::ofstream(rescued / (untitled_id + ".md")) << "untitled text";

    open_window();
    ASSERT_EQ(shell().tab_count(), 2u);
    EXPECT_EQ(text_at(0).file().path, file);
    EXPECT_EQ(text_at(0).editor_text(), "rescued edit\nsaved\n");
    EXPECT_TRUE(text_at(0).is_dirty());
    EXPECT_FALSE(text_at(1).file().path);
    EXPECT_EQ(text_at(1).editor_text(), "untitled text");
    ASSERT_TRUE(wait_until([&] { return !notices().isEmpty(); }));
    EXPECT_TRUE(notices().front().contains(QString::fromStdString(rescued.string())))
        << notices().front().toStdString();
    EXPECT_EQ(read_file(backup_path(titled_id)), "rescued edit\nsaved\n");
    EXPECT_EQ(read_file(backup_path(untitled_id)), "untitled text");
    EXPECT_TRUE(fs::is_empty(rescued));
    EXPECT_EQ(read_file(file), "saved\n");
}

// Where the backups folder still takes nothing, the text comes back all the
// same and its rescued copy stays for a later start.
TEST_F(SaveTest, RescuedTextWithoutRoomForABackupStaysWhereItIs)
{
    const std::string id = "0f8e0c2a-5b1d-4c3e-9a7b-2d4f6e8a0b1c";
    const fs::path rescued = root_ / "profile" / "cache" / "rescued" / (id + ".md");
    fs::create_directories(rescued.parent_path());
    std::ofstream(rescued) << "kept text";
    fs::create_directories(config());
    std::ofstream(config() / "backups") << "in the way";

    open_window();
    ASSERT_EQ(shell().tab_count(), 1u);
    EXPECT_EQ(text_at(0).editor_text(), "kept text");
    EXPECT_EQ(read_file(rescued), "kept text");
}
