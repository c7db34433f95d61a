/*
 * Runs the engine-backed editor inside the real main window, from opening a file through typing,
 * saving and closing to recovery after a crash. Opening and saving happen in the background, so a
 * test opens the file, waits for the editor to exist, and then sends keys or input method events
 * to its widget. Results are read from the text, the notices, the status bar and the files on
 * disk. The document belongs to the window's shell, so references to it and its editor end when
 * window_ is reset. Unsaved edits also go to a checkpoint apart from the file, and several tests
 * check that it outlives a failed save or a lost window.
 */
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>

#include <cerrno>
#include <fstream>

#include "src/app/keymap/actions.h"
#include "src/app/main_window.h"
#include "src/app/status_text.h"
#include "src/document/engine_editor_document.h"
#include "src/document/large_editor/large_editor.h"
#include "src/platform/durable_steps.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/qt_test_support.h"

namespace scrivlet::test {
namespace {

namespace fs = std::filesystem;

class EngineOpenTest : public ShellTest {
protected:
    // Returns before the file is loaded, so the editor is usually still null at this point. The
    // assignment builds the new window before the old one is released, which is why a test that
    // reopens a file resets window_ first.
    EngineEditorDocument& open_experiment(const std::filesystem::path& file)
    {
        window_ = create_main_window({{}, file});
        window_->show();
        QApplication::setActiveWindow(window_.get());
        window_->render();
        EXPECT_EQ(shell().tab_count(), 1U);
        // Casting to a reference throws if the tab holds another kind of document, so a wrong kind
        // ends the test here.
        return dynamic_cast<EngineEditorDocument&>(*shell().document_at(0));
    }

    // Must come before text_of() and editor_widget(), which rely on an opened editor.
    large_editor::LargeEditor& wait_for_editor(EngineEditorDocument& view)
    {
        EXPECT_TRUE(wait_until([&] { return view.large_editor() != nullptr; }));
        window_->render();
        return *view.large_editor();
    }

    QWidget& editor_widget(EngineEditorDocument& view)
    {
        QWidget* widget = view.large_editor_widget();
        EXPECT_NE(widget, nullptr);
        widget->setFocus();
        return *widget;
    }

    // A failed read gives "?", which shows up as an ordinary mismatch instead of an exception.
    std::string text_of(EngineEditorDocument& view) { return view.large_editor()->session().read_all().value_or("?"); }

    // Preedit text alone starts or changes a composition. An empty preedit with a commit string
    // ends it and inserts the committed text.
    void compose(QWidget& widget, const QString& preedit, const QString& commit = {})
    {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QApplication::sendEvent(&widget, &event);
    }
};

TEST_F(EngineOpenTest, OpensTypesAndSavesInTheBackground)
{
    const auto file = write_file("big.txt", "line one\nline two\n");
    EngineEditorDocument& view = open_experiment(file);
    EXPECT_EQ(view.opening_message().value_or(QString()), QStringLiteral("正在打开实验文档…"));
    // The session file already lists the document while it is still opening, flagged as an engine
    // document.
    const auto session = read_json("session.json");
    ASSERT_EQ(session["documents"].size(), 1U);
    EXPECT_TRUE(session["documents"][0]["engine_preview"].get<bool>());

    large_editor::LargeEditor& editor = wait_for_editor(view);
    EXPECT_FALSE(view.opening_message());
    EXPECT_FALSE(view.is_dirty());
    EXPECT_TRUE(wait_until([&] { return QApplication::focusWidget() == view.large_editor_widget(); }));
    EXPECT_TRUE(shell().file_menu_state().engine_editing);
    EXPECT_FALSE(shell().file_menu_state().large_view);
    QWidget& widget = editor_widget(view);
    QTest::keyClick(&widget, Qt::Key_End);
    QTest::keyClicks(&widget, "!!");
    // The cursor starts at 0, so End stops at the end of the first line.
    EXPECT_EQ(text_of(view), "line one!!\nline two\n");
    EXPECT_TRUE(view.is_dirty());
    // The two keys form one undo step, and going back to the saved text clears the dirty flag.
    QTest::keyClick(&widget, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text_of(view), "line one\nline two\n");
    EXPECT_FALSE(view.is_dirty());
    QTest::keyClick(&widget, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view.is_dirty());

    shell().tabs_controller().save_active();
    EXPECT_TRUE(notices().contains(QStringLiteral("正在后台保存…")));
    // The first save is still running, so the second request is answered with a notice to wait.
    shell().tabs_controller().save_active();
    EXPECT_TRUE(notices().contains(QStringLiteral("正在保存，请稍候")));
    ASSERT_TRUE(wait_until([&] { return !editor.saving(); }));
    EXPECT_EQ(read_file(file), "line one!!\nline two\n");
    EXPECT_FALSE(view.is_dirty());

    QTest::keyClicks(&widget, "?");
    // Writes a copy with the unsaved "?" in it. The document keeps its own path and stays dirty,
    // because its own file was not written.
    ASSERT_TRUE(view.save_to(docs() / "copy.txt"));
    EXPECT_EQ(read_file(docs() / "copy.txt"), "line one!!?\nline two\n");
    EXPECT_EQ(view.file().path, file);
    EXPECT_TRUE(view.is_dirty());
    // The same call is refused the second time, when copy.txt already exists.
    const auto refused = view.save_to(docs() / "copy.txt");
    ASSERT_FALSE(refused);
}

// What the window shows of a key and a save, with no render asked for by
// hand: the status bar keeps the size on disk until the save writes the
// new one, and says "unsaved" from the first key on.
TEST_F(EngineOpenTest, TheStatusBarFollowsAKeyAndTheSaveAfterIt)
{
    const auto file = write_file("sized.txt", "line one\n");
    EngineEditorDocument& view = open_experiment(file);
    large_editor::LargeEditor& editor = wait_for_editor(view);
    QWidget& widget = editor_widget(view);
    // Reads both labels anew on each call, so it can be polled inside wait_until.
    const auto status = [&] {
        return std::pair{window_->findChild<QLabel*>(QStringLiteral("status-left"))->text(),
            window_->findChild<QLabel*>(QStringLiteral("status-right"))->text()};
    };
    ASSERT_TRUE(wait_until([&] { return status().second == QStringLiteral("实验编辑 · 已保存"); }));
    EXPECT_TRUE(status().first.startsWith(QStringLiteral("9 B"))) << status().first.toStdString();

    QTest::keyClicks(&widget, "!!");
    pump_events(5);
    // The text is now 11 bytes long, but the bar still gives the 9 on disk until the save has
    // written them.
    EXPECT_EQ(status(), std::pair(QStringLiteral("9 B · 差异待写入"), QStringLiteral("实验编辑 · 未保存")));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("sized.txt — Scrivlet"));

    shell().tabs_controller().save_active();
    ASSERT_TRUE(wait_until([&] { return !editor.saving(); }));
    ASSERT_TRUE(wait_until([&] { return status().second == QStringLiteral("实验编辑 · 已保存"); }));
    EXPECT_TRUE(status().first.startsWith(QStringLiteral("11 B"))) << status().first.toStdString();
}

TEST_F(EngineOpenTest, SaveAndCloseClosesOnlyAfterTheBackgroundSaveSucceeded)
{
    const auto file = write_file("close.txt", "text");
    EngineEditorDocument& view = open_experiment(file);
    wait_for_editor(view);
    QTest::keyClicks(&editor_widget(view), "saved ");

    shell().tabs_controller().close_active_tab();
    // The dialog answer merely starts the save; the tab goes away later, so the test waits for the
    // count to reach 0.
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("save-and-close"));
    ASSERT_TRUE(wait_until([&] { return shell().tab_count() == 0; }));
    EXPECT_EQ(read_file(file), "saved text");
}

TEST_F(EngineOpenTest, AFailedSaveAndCloseKeepsTheTabAndItsCheckpointAndSaysWhy)
{
    const auto file = write_file("refused.txt", "text");
    EngineEditorDocument& view = open_experiment(file);
    large_editor::LargeEditor& editor = wait_for_editor(view);
    QTest::keyClicks(&editor_widget(view), "unsaved ");
    // A read-only file makes the save fail after the user has already chosen to save and close.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);

    shell().tabs_controller().close_active_tab();
    click_dialog_button(QStringLiteral("save-before-close-dialog"), QStringLiteral("save-and-close"));
    ASSERT_TRUE(wait_until([&] { return editor.editor_message().has_value(); }));
    // Lets remaining work finish before counting tabs, so that a close arriving late would be
    // noticed.
    finish_background_work();
    EXPECT_EQ(shell().tab_count(), 1U);
    EXPECT_TRUE(notices().contains(QString::fromStdString(*editor.editor_message())));
    EXPECT_TRUE(wait_until([&] { return view.recovery_status() == "差异已写入"; }));
    EXPECT_EQ(read_file(file), "text");
}

// A disk that fails the save is named in the program's words, not the
// system's English.
TEST_F(EngineOpenTest, AFailedSaveSaysWhyInTheProgramsWords)
{
    const auto file = write_file("full.txt", "text");
    EngineEditorDocument& view = open_experiment(file);
    large_editor::LargeEditor& editor = wait_for_editor(view);
    QTest::keyClicks(&editor_widget(view), "unsaved ");
    {
        // The failure is in force for the life of this object. The wait stays inside the braces
        // because the save runs in the background and could otherwise reach the flush after the
        // failure was lifted.
        const platform::FailingStep full(platform::DurableStep::FileFlush, ENOSPC);
        shell().tabs_controller().save_active();
        ASSERT_TRUE(wait_until([&] { return !editor.saving(); }));
    }
    EXPECT_EQ(editor.editor_message().value_or(""), "保存失败：磁盘空间不足");
    // The flush failed before the old content was replaced, so the file still holds "text" and the
    // edit stays unsaved.
    EXPECT_EQ(read_file(file), "text");
    EXPECT_TRUE(view.is_dirty());
}

// The experiment mode does not restore the profile's session, so it leaves
// that session and its unsaved text alone; its own document comes back too.
TEST_F(EngineOpenTest, AnExperimentStartLeavesTheProfilesSessionAndBackupsAlone)
{
    const std::string id = "0a1b2c3d-0000-4000-8000-00000000000a";
    // A null path with a backup id describes an untitled document whose text exists just in the
    // backups folder.
    const nlohmann::json session = {
        {"documents", {{{"path", nullptr}, {"backup_id", id}, {"mode", "Edit"}, {"dirty", true}}}}, {"active", 0}};
    fs::create_directories(config() / "backups");
    // The temporary stream closes at the end of the statement, so the file is complete when it is
    // read back below.
    std::ofstream(config() / "session.json") << session.dump(2);
    std::ofstream(config() / "backups" / (id + ".md")) << "typed in the last normal run\n";
    const std::string written = read_config("session.json");

    const auto file = write_file("probe.txt", "probe");
    EngineEditorDocument& view = open_experiment(file);
    wait_for_editor(view);
    shell().tabs_controller().new_document();
    active_text().insert_at_selection("typed in the experiment");
    shell().prepare_to_quit();
    // Compared byte for byte, so even rewriting the same session in another layout would fail.
    EXPECT_EQ(read_config("session.json"), written);
    EXPECT_EQ(read_file(config() / "backups" / (id + ".md")), "typed in the last normal run\n");

    window_.reset();
    // A normal start brings back the profile's document first and then the one typed in the
    // experiment. The latter cannot come from session.json, which was just shown to be unchanged;
    // probe.txt is not reopened.
    open_window();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < shell().tab_count(); ++i)
        texts.push_back(text_at(i).editor_text());
    EXPECT_EQ(texts, (std::vector<std::string>{"typed in the last normal run\n", "typed in the experiment"}));
}

TEST_F(EngineOpenTest, QuittingWritesTheCheckpointBeforeItReturns)
{
    const auto file = write_file("quit.txt", "text");
    EngineEditorDocument& view = open_experiment(file);
    wait_for_editor(view);
    QTest::keyClicks(&editor_widget(view), "typed ");
    // The edit's own checkpoint waits for a pause; quitting cannot.
    shell().prepare_to_quit();
    // Checked without a wait on purpose: the checkpoint has to be complete when prepare_to_quit()
    // returns.
    EXPECT_EQ(view.recovery_status(), "差异已写入");
}

TEST_F(EngineOpenTest, CompositionIsShownAndBlocksSaving)
{
    const auto file = write_file("ime.txt", "ab");
    EngineEditorDocument& view = open_experiment(file);
    large_editor::LargeEditor& editor = wait_for_editor(view);
    QWidget& widget = editor_widget(view);
    QTest::keyClick(&widget, Qt::Key_Right);
    compose(widget, QStringLiteral("zhong"));
    EXPECT_TRUE(editor.session().composition().active());
    // The preedit is part of the text that is read back, which is why saving must be refused until
    // it is confirmed or cancelled.
    EXPECT_EQ(text_of(view), "azhongb");
    // The input method places its candidate window by this rectangle, so it must not be null.
    EXPECT_FALSE(widget.inputMethodQuery(Qt::ImCursorRectangle).toRect().isNull());

    shell().tabs_controller().save_active();
    EXPECT_TRUE(notices().contains(QStringLiteral("请先确认或取消输入法候选，再保存")));

    compose(widget, QString(), QStringLiteral("中"));
    EXPECT_FALSE(editor.session().composition().active());
    EXPECT_EQ(text_of(view), "a中b");
    // Positions in the model are UTF-8 bytes: "中" takes 3, so the length is 1 + 3 + 1 = 5 and the
    // cursor after it is at 4.
    EXPECT_EQ(editor.session().text().document().length(), 5U);
    EXPECT_EQ(editor.session().model().head(), 4U);

    // The input method selects the committed character, then reconverts it.
    QInputMethodEvent select(QString(), {{QInputMethodEvent::Selection, 1, 1, QVariant()}});
    QApplication::sendEvent(&widget, &select);
    // Qt gives the selection in UTF-16 units, start 1 and length 1. In the model that becomes
    // bytes 1 to 4.
    EXPECT_EQ(editor.session().model().anchor(), 1U);
    EXPECT_EQ(editor.session().model().head(), 4U);
    QInputMethodEvent reconvert;
    // Replaces the one character before the cursor, again counted in UTF-16 units, so "中" goes and
    // "b" stays.
    reconvert.setCommitString(QStringLiteral("钟"), -1, 1);
    QApplication::sendEvent(&widget, &reconvert);
    EXPECT_EQ(text_of(view), "a钟b");
}

TEST_F(EngineOpenTest, EditsSurviveACrashThroughTheCheckpoint)
{
    // The inner block limits the life of view, which would dangle once the window is reset.
    const auto file = write_file("crash.txt", "original");
    {
        EngineEditorDocument& view = open_experiment(file);
        wait_for_editor(view);
        QWidget& widget = editor_widget(view);
        QTest::keyClicks(&widget, "new ");
        // Asks for the checkpoint directly instead of waiting for the pause after an edit.
        shell().dispatch(*build_action("glyph_desk::SaveEngineCheckpoint"));
        ASSERT_TRUE(wait_until([&] { return view.recovery_status() == "差异已写入"; }));
        EXPECT_EQ(status_texts(&view).right, "实验编辑 · 未保存");
        // The 8 bytes are those of "original" on disk; the edit is held in the checkpoint alone.
        EXPECT_EQ(status_texts(&view).left, "8 B · 差异已写入");
    }
    // The window goes away without saving, as in a crash.
    window_.reset();
    finish_background_work();
    EXPECT_EQ(read_file(file), "original");

    EngineEditorDocument* reopened = nullptr;
    // An attempt may end with recovery incomplete. Each try then drops the window, pumps events
    // and opens the file again, and it counts just when an editor has appeared.
    ASSERT_TRUE(wait_until(
        [&] {
            window_.reset();
            pump_events(50);
            reopened = &open_experiment(file);
            return wait_until([&] { return reopened->large_editor() || reopened->recovery_incomplete(); })
                && reopened->large_editor();
        },
        5000));
    large_editor::LargeEditor& editor = *reopened->large_editor();
    EXPECT_EQ(text_of(*reopened), "new original");
    EXPECT_TRUE(reopened->is_dirty());
    // The undo history is recovered along with the text: the four typed characters are one step,
    // and undoing it gives the unchanged file again.
    ASSERT_EQ(editor.session().model().undo_stack().size(), 1U);
    ASSERT_TRUE(editor.undo_redo(true));
    EXPECT_EQ(text_of(*reopened), "original");
    EXPECT_FALSE(reopened->is_dirty());
}

TEST_F(EngineOpenTest, LineCommandsRunAsBulkJobs)
{
    const auto file = write_file("lines.txt", "b\na\nb\n");
    EngineEditorDocument& view = open_experiment(file);
    large_editor::LargeEditor& editor = wait_for_editor(view);
    shell().dispatch(*build_action("glyph_desk::DedupLines"));
    ASSERT_TRUE(
        wait_until([&] { return editor.session().bulk_bar().job_state() == large_editor::BulkJobState::Idle; }));
    // The first "b" stays and the last line is dropped.
    EXPECT_EQ(text_of(view), "b\na\n");
    EXPECT_TRUE(view.is_dirty());
    // With no query entered yet, the action opens the bar in replace mode.
    shell().dispatch(*build_action("glyph_desk::ReplaceAll"));
    EXPECT_TRUE(editor.session().bulk_bar().bar_open());
    EXPECT_TRUE(editor.session().bulk_bar().replace_mode());
}

TEST_F(EngineOpenTest, MissingFileShowsTheFailureAndRefusesSaving)
{
    EngineEditorDocument& view = open_experiment(docs() / "missing.txt");
    // A file that cannot be opened ends in this state and not in an empty editor, so there is
    // nothing to type into.
    ASSERT_TRUE(wait_until([&] { return view.recovery_incomplete(); }));
    EXPECT_EQ(view.large_editor(), nullptr);
    ASSERT_TRUE(view.opening_message());
    EXPECT_TRUE(notices().contains(*view.opening_message()));
    shell().tabs_controller().save_active();
    // Saving is refused with its own notice, so no file is created at the path that failed to
    // open.
    EXPECT_TRUE(notices().contains(QStringLiteral("恢复未完成：为保护原件，保存已禁用；原件与差异均已保留")));
}

} // namespace
} // namespace scrivlet::test
