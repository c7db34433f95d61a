// End-to-end flows through the real main window: keys and buttons in, files,
// views and notices out.
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/document/engine_editor_document.h"
#include "src/document/large_view_document.h"
#include "src/document/table/csv_table_view.h"
#include "src/document/text_document.h"
#include "src/kit/theme_registry.h"
#include "src/preview/markdown/markdown_preview_pane.h"

#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

// Drives the window the fixture holds in window_ by sending real key events, then pumps the event
// loop for a moment, so that handlers and what they post have run before a test looks at the
// result. Work that takes longer is polled for with wait_until in the tests themselves.
class FlowTest : public ShellTest {
protected:
    // The key goes to whichever widget has focus, as a user's would, and to the window itself when
    // none has. A test that needs a certain receiver must set the focus first.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window_.get(), k, modifiers);
        pump_events(10);
    }
    // Types at the current cursor of the active tab, which must hold a text document. Focus is set
    // here, so callers need not do it.
    void type_text(const QString& text)
    {
        QWidget* target = active_text().editor();
        target->setFocus();
        for (const QChar c : text) {
            // A line break is sent as the Return key, so it takes the same path through the editor
            // as a user's Enter.
            if (c == u'\n')
                QTest::keyClick(target, Qt::Key_Return);
            else
                QTest::keyClicks(target, QString(c));
        }
        pump_events(10);
    }
    // The id is a Qt object name and must belong to a label that exists under the window, because
    // the lookup's result is used directly.
    QString status_text(const char* id) const { return window_->findChild<QLabel*>(QLatin1String(id))->text(); }
    QString status_left() const { return status_text("status-left"); }
    QString status_right() const { return status_text("status-right"); }
    // The name is built from the document's backup id and not from its path, so an untitled
    // document could be looked up as well. The extension is fixed, which fits the Markdown
    // document this is called with.
    fs::path backup_of(const DocumentView& document) const
    {
        return config() / "backups" / (document.file().backup_id + ".md");
    }
    // Restarts the program over the same profile, as the user would.
    void restart()
    {
        // Closing comes before destroying, so the close handling runs on a live window. The pump
        // then lets posted events run before a second window opens on the same profile.
        window_->close();
        window_.reset();
        pump_events(20);
        open_window();
    }
};

} // namespace

// Follows one edit through the stages that depend on it: dirty state, title and status bar,
// preview and outline, backup, and last the save that clears them.
TEST_F(FlowTest, TypeSeeThePreviewBackUpAndSave)
{
    const fs::path path = write_file("notes.md", "# Title\n\nbody\n");
    open_window({path});
    TextDocument& document = active_text();
    auto* pane = window_->findChild<preview::MarkdownPreviewPane*>();
    ASSERT_NE(pane, nullptr);

    document.editor()->setFocus();
    // The file ends with a line break, so typing at the very end puts the new heading on a line of
    // its own and gives the exact bytes checked after the save.
    document.move_cursor(document.editor_text().size());
    type_text(QStringLiteral("## Added\n"));
    EXPECT_TRUE(document.is_dirty());
    window_->render();
    EXPECT_EQ(window_->windowTitle().toStdString(), shell().window_title());
    EXPECT_NE(shell().window_title().find("notes.md"), std::string::npos);
    EXPECT_FALSE(status_left().isEmpty());
    EXPECT_TRUE(status_right().contains(QStringLiteral("未保存"))) << status_right().toStdString();

    // Preview and outline catch up with the text some time after the keys, so both are polled. The
    // outline should then hold two headings, Title at index 0 and Added at index 1.
    ASSERT_TRUE(wait_until([&] { return document.preview_text().flatten().find("## Added") != std::string::npos; }));
    ASSERT_TRUE(wait_until([&] { return document.outline().size() == 2; }));
    EXPECT_EQ(document.outline()[1].text, "Added");

    // The backup is checked before saving because a successful save removes it, as the check
    // further down expects.
    ASSERT_TRUE(wait_until([&] { return fs::exists(backup_of(document)); }));
    EXPECT_EQ(read_file(backup_of(document)), document.editor_text());

    key(Qt::Key_S);
    EXPECT_FALSE(document.is_dirty());
    EXPECT_EQ(read_file(path), "# Title\n\nbody\n## Added\n");
    EXPECT_TRUE(notices().contains(QStringLiteral("已保存")));
    EXPECT_FALSE(fs::exists(backup_of(document)));
    // The session on disk must agree with the save too; a stale dirty flag there would misdescribe
    // the document at the next start.
    EXPECT_EQ(read_json("session.json")["documents"][0]["dirty"], false);
    window_->render();
    EXPECT_TRUE(status_right().contains(QStringLiteral("已保存"))) << status_right().toStdString();
}

// Covers both kinds of unsaved work: edits on top of a file, and a draft that has no file at all.
TEST_F(FlowTest, UnsavedWorkSurvivesQuitAndRestart)
{
    const fs::path path = write_file("a.md", "saved\n");
    open_window({path});
    shell().tabs_controller().set_view_mode(ViewMode::Split);
    // The cursor of a freshly opened file is at the start, so "saved" becomes "typed saved".
    type_text(QStringLiteral("typed "));
    // The ids are copied now because the restart destroys the documents. Comparing them afterwards
    // shows that the restored tabs go on using the same backups.
    const std::string file_id = shell().active_document()->file().backup_id;
    shell().tabs_controller().new_document();
    type_text(QStringLiteral("draft"));
    const std::string untitled_id = shell().active_document()->file().backup_id;
    // The new draft became the active tab, so going back to the first one makes the active index a
    // real check: index 0 has to be remembered, not just be the last tab opened.
    shell().tabs_controller().select_tab(0);

    restart();
    ASSERT_EQ(shell().tab_count(), 2u);
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    const TextDocument& restored = text_at(0);
    EXPECT_EQ(restored.editor_text(), "typed saved\n");
    EXPECT_TRUE(restored.is_dirty());
    EXPECT_EQ(restored.file().backup_id, file_id);
    EXPECT_EQ(restored.mode(), ViewMode::Split);
    const TextDocument& untitled = text_at(1);
    EXPECT_EQ(untitled.editor_text(), "draft");
    EXPECT_TRUE(untitled.is_dirty());
    EXPECT_EQ(untitled.file().backup_id, untitled_id);
    // The file still has its old bytes, so the restored text cannot have come from a silent save
    // on quitting.
    EXPECT_EQ(read_file(path), "saved\n");
}

// Gives each kind of file its own mode, by shortcut or by button, then checks the settings file
// and finally documents opened afresh. Ctrl with 1, 2 and 3 chooses Edit, Split and Preview.
TEST_F(FlowTest, ViewModesPerKindAreRememberedAcrossRestarts)
{
    const fs::path csv = write_file("t.csv", "a,b\n1,2\n");
    const fs::path html = write_file("p.html", "<h1>x</h1>");
    const fs::path md = write_file("m.md", "# m\n");
    open_window({csv, html, md});
    ASSERT_EQ(shell().tab_count(), 3u);

    shell().tabs_controller().select_tab(0);
    window_->render();
    key(Qt::Key_3);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Preview);
    // The table is built after the mode changes, so it is polled for. The reference cast throws if
    // the tab holds another kind of document, which fails the test.
    EXPECT_TRUE(wait_until(
        [&] { return dynamic_cast<const CsvDocument&>(*shell().active_document()).csv_table() != nullptr; }));
    shell().tabs_controller().select_tab(1);
    key(Qt::Key_2);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Split);
    ASSERT_TRUE(wait_until(
        [&] { return dynamic_cast<const TextDocument&>(*shell().active_document()).html_tree() != nullptr; }));
    shell().tabs_controller().select_tab(2);
    window_->render();
    // Going to Edit first makes the button's click a real change of mode, and Preview is then the
    // last choice and the one to be remembered.
    key(Qt::Key_1);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Edit);
    auto* preview_button = window_->findChild<QToolButton*>(QStringLiteral("mode-preview"));
    ASSERT_NE(preview_button, nullptr);
    preview_button->click();
    pump_events(10);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Preview);
    window_->render();
    EXPECT_TRUE(window_->findChild<preview::MarkdownPreviewPane*>()->isVisible());
    // Back on the CSV tab the table must show again, since switching tabs must not lose the mode
    // chosen earlier.
    shell().tabs_controller().select_tab(0);
    window_->render();
    EXPECT_TRUE(window_->findChild<CsvTableView*>()->isVisible());

    const auto settings = read_json("settings.json");
    EXPECT_EQ(settings["csv_mode"], "Preview");
    EXPECT_EQ(settings["html_mode"], "Split");
    EXPECT_EQ(settings["markdown_mode"], "Preview");

    restart();
    // Closing every tab and opening again takes each group's remembered mode.
    while (shell().tab_count() > 0)
        shell().tabs_controller().close_tab_at(0);
    shell().open_paths({csv, html, md});
    ASSERT_EQ(shell().tab_count(), 3u);
    EXPECT_EQ(shell().document_at(0)->mode(), ViewMode::Preview);
    EXPECT_EQ(shell().document_at(1)->mode(), ViewMode::Split);
    EXPECT_EQ(shell().document_at(2)->mode(), ViewMode::Preview);
}

// Runs one document through find and replace, undo, and two line operations, each starting from
// the text the step before it left.
TEST_F(FlowTest, FindReplaceAllUndoAndLineOperations)
{
    const fs::path path = write_file("t.txt", "b\na\nb\nc\n");
    open_window({path});
    TextDocument& document = active_text();
    document.editor()->setFocus();
    key(Qt::Key_F);
    ASSERT_TRUE(document.find_open());
    document.find().open(true);
    document.find().find_input()->setText(QStringLiteral("b"));
    document.find().replace_input()->setText(QStringLiteral("x"));
    // The search runs on its own time after the text is set. Replacing before both matches are in
    // would work from an incomplete list.
    ASSERT_TRUE(wait_until([&] { return document.find().matches().size() == 2; }));
    document.find().replace_all();
    ASSERT_TRUE(wait_until([&] { return document.editor_text() == "x\na\nx\nc\n"; }));
    // A single undo has to bring back both replaced lines, so replacing all must be one step of
    // the history.
    document.editor()->undo();
    pump_events(20);
    EXPECT_EQ(document.editor_text(), "b\na\nb\nc\n");

    // Sorting keeps duplicates, giving a, b, b, c; the removal of duplicates afterwards leaves a,
    // b, c. Each result is awaited, so the second operation starts from the sorted text.
    shell().dispatch(Action(ActionType::SortLines));
    ASSERT_TRUE(wait_until([&] { return document.editor_text() == "a\nb\nb\nc\n"; }));
    EXPECT_FALSE(notices().isEmpty());
    shell().dispatch(Action(ActionType::DedupLines));
    ASSERT_TRUE(wait_until([&] { return document.editor_text() == "a\nb\nc\n"; }));
    EXPECT_TRUE(document.is_dirty());
}

// Takes one file through its life from the sidebar and checks after each step that the disk and
// the open tab agree.
TEST_F(FlowTest, SidebarCreateRenameDeleteFollowTheTab)
{
    fs::create_directories(docs() / "proj");
    open_window();
    shell().open_folder(docs() / "proj");
    shell().tree().open_tree_create_dialog(docs() / "proj", sidebar::TreeCreateKind::File);
    QDialog* create = dialog(QStringLiteral("tree-create-dialog"));
    ASSERT_NE(create, nullptr);
    create->findChild<QLineEdit*>(QStringLiteral("tree-create-name"))->setText(QStringLiteral("new.md"));
    click_dialog_button(QStringLiteral("tree-create-dialog"), QStringLiteral("tree-create-confirm"));
    const fs::path created = docs() / "proj" / "new.md";
    ASSERT_TRUE(fs::exists(created));
    // Creating a file may or may not open it. The click covers the second case, so that exactly
    // one tab is open from here on.
    if (shell().tab_count() == 0)
        shell().tree().on_tree_row_click(created, false);
    ASSERT_EQ(shell().tab_count(), 1u);
    active_text().set_editor_text("# One\n\ntext\n\n## Two\n");
    pump_events(300);

    shell().dispatch(Action(TabFileAction{created, TabFileOp::Rename}));
    QDialog* rename = dialog(QStringLiteral("rename-dialog"));
    ASSERT_NE(rename, nullptr);
    rename->findChild<QLineEdit*>(QStringLiteral("rename-name"))->setText(QStringLiteral("renamed.md"));
    click_dialog_button(QStringLiteral("rename-dialog"), QStringLiteral("rename-confirm"));
    const fs::path renamed = docs() / "proj" / "renamed.md";
    EXPECT_TRUE(fs::exists(renamed));
    ASSERT_EQ(shell().tab_count(), 1u);
    // The rename must update the path of the open document in place: still one tab, now with the
    // new path and title.
    EXPECT_EQ(shell().active_document()->file().path, renamed);
    EXPECT_EQ(tab_titles(), std::vector<std::string>{"renamed.md"});

    TextDocument& document = active_text();
    ASSERT_TRUE(wait_until([&] { return document.outline().size() == 2; }));
    // Jumps to the second heading, which shows that the outline still works on the document after
    // its file was renamed.
    document.outline_jump(document.outline()[1].start, document.outline()[1].end);
    pump_events(20);

    shell().dispatch(Action(TabFileAction{renamed, TabFileOp::Delete}));
    click_dialog_button(QStringLiteral("delete-dialog"), QStringLiteral("delete-confirm"));
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_EQ(shell().tab_count(), 0u);
    // Lets events left over from the closed document run while the window still exists, so that a
    // late use of it would show up in this test.
    pump_events(50);
}

TEST_F(FlowTest, LargeFileIndexSearchGoToAndCloseWhileIndexing)
{
    // The size is 21 times 1024 times 1024 bytes, which the status bar is later expected to show
    // as 21.0 MB.
    const fs::path big = sized_file("big.log", 21ULL * 1024 * 1024);
    open_window({big});
    ASSERT_EQ(shell().tab_count(), 1u);
    // The cast throws unless the file was opened in the large-file view, so it also checks that
    // the size alone led to that choice.
    auto& document = dynamic_cast<LargeViewDocument&>(*shell().active_document());
    ASSERT_TRUE(wait_until([&] { return document.large().has_file(); }, 5000));
    window_->render();
    // On a fast machine the index may already be complete, so the progress text is checked only
    // while it is still being built.
    if (!document.large().index_ready()) {
        EXPECT_TRUE(status_text("status-index-progress").startsWith(QStringLiteral("索引构建中")));
    }
    ASSERT_TRUE(wait_until([&] { return document.large().index_ready(); }, 20000));
    window_->render();
    EXPECT_TRUE(status_text("status-index-progress").isEmpty());
    EXPECT_TRUE(status_left().startsWith(QStringLiteral("21.0 MB"))) << status_left().toStdString();
    EXPECT_TRUE(status_right().contains(QStringLiteral("只读"))) << status_right().toStdString();
    window_->render();
    EXPECT_FALSE(status_left().isEmpty());
    document.large().toggle_search_bar();
    document.large().set_search_text(QStringLiteral("aaa"));
    // Both conditions are needed: a search that has not begun is also not running, so only the
    // presence of matches shows that it did its work.
    ASSERT_TRUE(
        wait_until([&] { return !document.large().search_running() && !document.large().matches().empty(); }, 20000));
    document.large().toggle_goto_bar();
    document.large().set_goto_text(QStringLiteral("50"));
    document.large().go_to_line();
    pump_events(20);

    // Close a second one at once, while its index is still being built.
    const fs::path other = sized_file("other.log", 25ULL * 1024 * 1024);
    shell().open_path_checked(other);
    pump_events(30);
    shell().tabs_controller().close_active_tab();
    // Waits for the jobs that the closed tab left behind; only the first file's tab may remain
    // once they have ended.
    finish_background_work();
    EXPECT_EQ(shell().tab_count(), 1u);
}

TEST_F(FlowTest, ExportHtmlWithMathCodeAndDiagram)
{
    const fs::path path =
        write_file("doc.md", "# Doc\n\n$$x^2$$\n\n```cpp\nint main() {}\n```\n\n```mermaid\ngraph TD\nA-->B\n```\n");
    open_window({path});
    shell().dispatch(Action(ActionType::ExportHtml));
    auto* exporter = window_->findChild<QFileDialog*>(QStringLiteral("export-dialog"));
    ASSERT_NE(exporter, nullptr);
    const fs::path target = docs() / "doc.html";
    // Emitting the dialog's signal stands for the user picking a file, so no native dialog has to
    // be operated.
    emit exporter->fileSelected(QString::fromStdString(target.string()));
    ASSERT_TRUE(wait_until([&] { return fs::exists(target); }, 20000));
    const std::string html = read_file(target);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("main"), std::string::npos);
    // The notice may come after the file appears on disk, so it is awaited separately.
    EXPECT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("导出成功")); }));
}

// Closes tabs, and then a whole window, at several moments while jobs are in flight. Much of what
// it tests is that nothing crashes when results come back for documents that are gone.
TEST_F(FlowTest, ClosingTabsAndWindowWhileBackgroundWorkRuns)
{
    std::string text;
    // The number in every diagram, function and formula makes the 60 sections differ, so there is
    // plenty of separate rendering and highlighting under way when the close comes.
    for (int i = 0; i < 60; ++i)
        text += "## h" + std::to_string(i) + "\n\n```mermaid\ngraph TD\nA" + std::to_string(i)
            + "-->B\n```\n\n```cpp\nint f() { return " + std::to_string(i) + "; }\n```\n\n$$x_" + std::to_string(i)
            + "$$\n";
    const fs::path md = write_file("busy.md", text);
    const fs::path csv = write_file("busy.csv", std::string(200000, 'a') + ",b\n1,2\n");
    const fs::path big = sized_file("busy.log", 24ULL * 1024 * 1024);
    // Each delay lands the close in another stage: before the debounced
    // preview and highlighting, while they run, around the backup write.
    for (const int delay : {0, 100, 160, 200, 400, 2050, 2200}) {
        SCOPED_TRACE(delay);
        open_window({md, csv, big});
        shell().tabs_controller().select_tab(0);
        shell().tabs_controller().set_view_mode(ViewMode::Split);
        window_->render();
        type_text(QStringLiteral("x"));
        shell().dispatch(Action(ActionType::SortLines));
        pump_events(delay);
        // Index 0 three times closes all three tabs, since the remaining ones move down after each
        // close.
        shell().tabs_controller().close_tab_at(0);
        shell().tabs_controller().close_tab_at(0);
        shell().tabs_controller().close_tab_at(0);
        // The second wait gives results of jobs started before the close time to arrive after
        // their documents have gone.
        pump_events(delay);
        EXPECT_EQ(shell().tab_count(), 0u);

        open_window({md, big});
        shell().tabs_controller().select_tab(0);
        window_->render();
        type_text(QStringLiteral("y"));
        shell().dispatch(Action(ActionType::ExportHtml));
        if (auto* exporter = window_->findChild<QFileDialog*>(QStringLiteral("export-dialog")))
            emit exporter->fileSelected(QString::fromStdString((docs() / "busy.html").string()));
        pump_events(delay);
        // Here the window goes with its tabs still open and an export possibly running, a
        // different path from closing the tabs one by one.
        window_->close();
        window_.reset();
        pump_events(50);
    }
    // A last wait lets slow jobs report back before the fixture is torn down.
    pump_events(500);
}

// Compares a pixel of every view before and after the theme changes, so a view that keeps its old
// colours is caught even if the registry has switched.
TEST_F(FlowTest, ThemeToggleReachesEveryView)
{
    const fs::path md = write_file("t.md", "# t\n\ntext\n");
    const fs::path html = write_file("p.html", "<p>x</p>");
    const fs::path csv = write_file("c.csv", "a,b\n1,2\n");
    open_window({md, html, csv});
    std::vector<QWidget*> views;
    // Visiting every tab in split mode makes its editor and its preview exist before they are
    // collected, as the lookups below need them.
    for (std::size_t i = 0; i < 3; ++i) {
        shell().tabs_controller().select_tab(i);
        shell().tabs_controller().set_view_mode(ViewMode::Split);
        window_->render();
        pump_events(300);
        views.push_back(active_text().editor());
    }
    views.push_back(window_->findChild<preview::MarkdownPreviewPane*>());
    views.push_back(window_->findChild<QWidget*>(QStringLiteral("side-panel")));
    for (QWidget* view : views)
        ASSERT_NE(view, nullptr);
    views.push_back(window_->findChild<CsvTableView*>());
    ASSERT_NE(views.back(), nullptr);

    // What each view shows near its bottom right corner, away from any text.
    const auto samples = [&] {
        // Each tab is shown once more before sampling, so that views hidden behind another tab
        // have had a chance to take up the current theme.
        std::vector<QRgb> colours;
        for (std::size_t i = 0; i < 3; ++i) {
            shell().tabs_controller().select_tab(i);
            window_->render();
            pump_events(50);
        }
        for (QWidget* view : views) {
            const QImage image = view->grab().toImage();
            // The sample lies 8 pixels in from the right and bottom edges, so every view must be
            // at least that large.
            colours.push_back(image.pixel(image.width() - 8, image.height() - 8));
        }
        return colours;
    };
    const std::vector<QRgb> light = samples();
    const auto before = kit::ThemeRegistry::instance().appearance();
    active_text().editor()->setFocus();
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(kit::ThemeRegistry::instance().appearance(), before);
    pump_events(300);
    const std::vector<QRgb> dark = samples();
    // Checked view by view, with class name and index in the message, so a failure tells which one
    // did not follow.
    for (std::size_t i = 0; i < views.size(); ++i)
        EXPECT_NE(light[i], dark[i]) << views[i]->metaObject()->className() << " " << i;
    // The registry is one object for the whole process, so switching back also leaves the starting
    // appearance for the tests that run after this one.
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), before);
}

TEST_F(FlowTest, ExperimentModeEditsAndSavesThroughTheLargeEditor)
{
    const fs::path path = write_file("exp.md", "hello\n");
    // The list of ordinary paths stays empty and the file is passed as the second member, which
    // opens it in the engine editor; the cast and the session flag below confirm that.
    window_ = create_main_window({{}, path});
    window_->show();
    window_->render();
    ASSERT_EQ(shell().tab_count(), 1u);
    auto& document = dynamic_cast<EngineEditorDocument&>(*shell().active_document());
    EXPECT_TRUE(read_json("session.json")["documents"][0]["engine_preview"].get<bool>());
    // The editor widget is created some time after the document, so it must be awaited before it
    // can take focus or keys.
    ASSERT_TRUE(wait_until([&] { return document.large_editor_widget() != nullptr; }, 10000));
    window_->render();
    QWidget* editor = document.large_editor_widget();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("ab"));
    pump_events(50);
    EXPECT_TRUE(document.is_dirty());
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    // The save ends in the background: first the bytes appear on disk, typed text in front, and
    // the dirty flag is awaited on its own.
    ASSERT_TRUE(wait_until([&] { return read_file(path) == "abhello\n"; }, 10000)) << read_file(path);
    ASSERT_TRUE(wait_until([&] { return !document.is_dirty(); }, 5000));
}

// Starts the real program as a separate process, which also covers argument parsing, startup and
// shutdown that tests inside one process pass by.
TEST_F(FlowTest, ExperimentModeProcessStartsAndWritesItsSession)
{
    const fs::path path = write_file("exp.md", "hello\n");
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets a profile folder of its own below the test's root, so it neither reads nor
    // changes the user's settings. The offscreen platform lets it run without a display.
    environment.insert(
        QStringLiteral("SCRIVLET_PROFILE_DIR"), QString::fromStdString((root_ / "exp-profile").string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SCRIVLET_BINARY_DIR "/scrivlet"),
        {QStringLiteral("--engine-preview"), QString::fromStdString(path.string())});
    // The session is written once the window has painted; a quit signal
    // then ends the program the ordinary way.
    const fs::path session_path = root_ / "exp-profile" / "config" / "session.json";
    ASSERT_TRUE(wait_until([&] { return fs::exists(session_path); }, 30000));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    // A crash or a kill by signal is reported as a different exit status, so this and the exit
    // code together require an orderly end.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const std::string session = read_file(session_path);
    // This is a plain text search, so it depends on the session being written with one space after
    // the colon.
    EXPECT_NE(session.find("\"engine_preview\": true"), std::string::npos) << session;
    // Opening and quitting without an edit must leave the file's bytes alone.
    EXPECT_EQ(read_file(path), "hello\n");
}
