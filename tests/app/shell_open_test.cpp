/*
 * Checks what opening a path leads to: which road a file's size selects, what a failure leaves
 * behind, when an existing tab is reused, and what settings and session remember. The tests put
 * files into the fixture's docs folder and hand them to the shell at launch, one at a time or as a
 * handed-over batch. They then look at tabs, notices, dialogs and the config files. Text loaded in
 * the background may be examined only after not_loaded() turns false, so those tests wait for it
 * first. The last two cover Markdown of up to ten mebibytes on a single line, which the editor
 * holds in pieces.
 */
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/document/tools/find_bar/find_controller.h"
#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

// The roads in order of size, each upper limit included: up to 10 MiB, 20 MiB, 50 MiB and 10 GiB,
// with Refuse for anything larger.
enum class Route { Immediate, BackgroundText, LargeMode, Confirm, Refuse };

struct SizeCase {
    std::uint64_t size;
    Route route;
    QString text; // the dialog's message or the refusal
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase; without it a failure would print the struct's raw bytes.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.size << " bytes";
}

// Markdown words and Chinese on one line of about `size` bytes, whole
// characters only.
std::string one_line_markdown(std::size_t size)
{
    std::string line;
    // Words 0, 9, 18 and so on are Chinese, the others bold Markdown. The loop runs until the line
    // has at least `size` bytes, so it may overshoot by part of a word.
    for (int word = 0; line.size() < size; ++word)
        line += word % 9 == 0 ? "中文段落，" : "**word" + std::to_string(word) + "** ";
    // Steps back over UTF-8 continuation bytes to the start of a character. For size 10 the line
    // is the 15-byte Chinese phrase; byte 10 lies inside its fourth character, so the cut moves to
    // 9 and three whole characters stay. If the line is exactly `size` long, line[cut] is the
    // terminating zero and nothing is cut.
    std::size_t cut = size;
    while ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    line.resize(cut);
    return line;
}

// Asks the editor library for its own lines, which can be pieces of one line of the user's text.
// The lengths are in bytes and include any line end.
long longest_held_line(kit::CodeEditor& editor)
{
    long longest = 0;
    for (long held = 0; held < editor.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT); ++held)
        longest = std::max(
            longest, editor.SendScintilla(QsciScintillaBase::SCI_LINELENGTH, static_cast<unsigned long>(held)));
    return longest;
}

class OpenSizeTest : public ShellTest, public ::testing::WithParamInterface<SizeCase> {};

} // namespace

TEST_P(OpenSizeTest, EachSizeTakesItsRoute)
{
    const SizeCase& c = GetParam();
    // The Markdown name is the same for every size, so only the size can change the road. The file
    // is mostly a hole, which makes even the 25 GiB case affordable.
    const fs::path path = sized_file("doc.md", c.size);
    open_window();
    shell().open_path_checked(path);

    switch (c.route) {
    case Route::Immediate: {
        ASSERT_EQ(shell().tab_count(), 1u);
        const DocumentView* document = shell().active_document();
        // No wait here: on this road the text must be in place when open_path_checked returns.
        EXPECT_FALSE(document->not_loaded());
        EXPECT_FALSE(document->file().large_text);
        EXPECT_EQ(document->kind(), DocumentKind::Text);
        EXPECT_EQ(document->mode(), ViewMode::Split); // the Markdown default
        break;
    }
    case Route::BackgroundText: {
        ASSERT_EQ(shell().tab_count(), 1u);
        const TextDocument* document = &active_text();
        // The tab is there before its text is, already marked as large.
        EXPECT_TRUE(document->not_loaded());
        EXPECT_TRUE(document->file().large_text);
        EXPECT_EQ(document->kind(), DocumentKind::Text);
        // Edit, although the same file name gets Split on the immediate road.
        EXPECT_EQ(document->mode(), ViewMode::Edit);
        if (c.size > 15 * MiB)
            break; // the same road; waiting for twenty mebibytes adds nothing
        ASSERT_TRUE(wait_until([&] { return !document->not_loaded(); }, 20000));
        // Characters equal bytes because sized_file writes only ASCII letters and newlines,
        // followed by zero bytes.
        EXPECT_EQ(document->file().stats.chars, c.size);
        EXPECT_FALSE(document->is_dirty());
        EXPECT_TRUE(notices().isEmpty());
        // A large text on this road too: no soft wrap, folding or colours.
        kit::CodeEditor* editor = document->editor();
        EXPECT_EQ(editor->wrapMode(), QsciScintilla::WrapNone);
        EXPECT_EQ(editor->folding(), QsciScintilla::NoFoldStyle);
        // The file's text, every line of it, the caret at its start, and the
        // loading no step to undo.
        EXPECT_TRUE(editor->text_utf8() == read_file(path));
        EXPECT_EQ(editor->text_line_count(), document->file().stats.lines);
        EXPECT_EQ(editor->selection(), (kit::ByteRange{0, 0}));
        EXPECT_FALSE(editor->isUndoAvailable());
        // A short edit is coloured once what it posted is delivered, or
        // leaves colouring to come: neither, and it stays uncoloured.
        active_text().insert_at_selection("# Title\n");
        process_posted_events();
        EXPECT_FALSE(document->colouring_pending());
        // Position 2 is the T of the inserted heading, which a Markdown lexer would have styled; 0
        // is the style of text not yet coloured.
        EXPECT_EQ(editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 2UL), 0);
        EXPECT_TRUE(document->is_dirty());
        {
            // The find bar searches the text as edited, before and after an undo.
            TextDocument* edited = &active_text();
            edited->open_search();
            // The file body has no such word, so the inserted heading is the single match and
            // undoing it leaves none. Results arrive later, hence the waits on the counter.
            edited->find().find_input()->setText(QStringLiteral("Title"));
            const auto* counter = window_->findChild<QLabel*>(QStringLiteral("editor-find-counter"));
            ASSERT_NE(counter, nullptr);
            EXPECT_TRUE(wait_until([&] { return counter->text() == QStringLiteral("1/1"); }, 20000))
                << counter->text().toStdString();
            editor->undo();
            EXPECT_TRUE(wait_until([&] { return counter->text() == QStringLiteral("无结果"); }, 20000))
                << counter->text().toStdString();
        }
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of text. The undo
        // must give back exactly the file's bytes.
        EXPECT_TRUE(editor->text_utf8() == read_file(path));
        break;
    }
    case Route::LargeMode:
        ASSERT_EQ(shell().tab_count(), 1u);
        EXPECT_EQ(shell().active_document()->kind(), DocumentKind::Large);
        EXPECT_TRUE(shell().active_document()->not_loaded());
        // Up to 50 MiB, large mode opens without asking.
        EXPECT_EQ(dialog(QStringLiteral("open-large-file-dialog")), nullptr);
        break;
    case Route::Confirm: {
        // No tab may exist until the question is answered.
        EXPECT_EQ(shell().tab_count(), 0u);
        QDialog* asked = dialog(QStringLiteral("open-large-file-dialog"));
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->findChild<QLabel*>(QStringLiteral("open-large-file-dialog-message"))->text(), c.text);
        click_dialog_button(QStringLiteral("open-large-file-dialog"), QStringLiteral("open-anyway"));
        ASSERT_EQ(shell().tab_count(), 1u);
        EXPECT_EQ(shell().active_document()->kind(), DocumentKind::Large);
        break;
    }
    case Route::Refuse:
        EXPECT_EQ(shell().tab_count(), 0u);
        // Comparing the whole list also rules out a second notice. A refused file must not enter
        // the recent files either.
        EXPECT_EQ(notices(), QStringList{c.text});
        EXPECT_TRUE(shell().settings().recent_files.empty());
        break;
    }
}

// Each limit appears as the last size on one road and, one byte higher, as the first on the next.
// The messages show whole units: 50 MiB + 1 reads as 50 MB, 10 GiB as 10240 MB, and 10 GiB + 1 as
// 10 GB. The size forms the test name, for example bytes_10485760, so a size may be listed only
// once.
INSTANTIATE_TEST_SUITE_P(ByteBoundaries, OpenSizeTest,
    ::testing::Values(SizeCase{10 * MiB, Route::Immediate, {}}, SizeCase{10 * MiB + 1, Route::BackgroundText, {}},
        SizeCase{20 * MiB, Route::BackgroundText, {}}, SizeCase{20 * MiB + 1, Route::LargeMode, {}},
        SizeCase{50 * MiB, Route::LargeMode, {}},
        SizeCase{50 * MiB + 1, Route::Confirm, QStringLiteral("该文件约 50 MB，仍要打开吗？")},
        SizeCase{10 * GiB, Route::Confirm, QStringLiteral("该文件约 10240 MB，仍要打开吗？")},
        SizeCase{10 * GiB + 1, Route::Refuse, QStringLiteral("文件过大（10 GB），超过 10GB 只读上限")},
        SizeCase{25 * GiB, Route::Refuse, QStringLiteral("文件过大（25 GB），超过 10GB 只读上限")}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return "bytes_" + std::to_string(info.param.size); });

TEST_F(ShellTest, CancellingTheLargeFileQuestionOpensNothing)
{
    // One byte over 50 MiB is the smallest size that raises the question.
    const fs::path path = sized_file("big.log", 50 * MiB + 1);
    open_window();
    shell().open_path_checked(path);
    click_dialog_button(QStringLiteral("open-large-file-dialog"), QStringLiteral("open-cancel"));
    EXPECT_EQ(shell().tab_count(), 0u);
    EXPECT_TRUE(shell().settings().recent_files.empty());
}

// A question asked while the window is being built waits for the window,
// then sits modal over it, centred on it wherever the window stands.
TEST_F(ShellTest, TheLargeFileQuestionOfALaunchWaitsForTheWindow)
{
    const fs::path path = sized_file("big.log", 50 * MiB + 1);
    // Created directly because open_window would also show the window, and the state before that
    // is what matters here. Storing it in window_ keeps the fixture's helpers and TearDown
    // working.
    window_ = create_main_window({{path}, std::nullopt});
    // It opens when the window shows, which nothing here has done.
    process_posted_events();
    // The fixture's dialog() returns visible dialogs only, so the still hidden question has to be
    // looked up by name.
    auto* question = window_->findChild<QDialog*>(QStringLiteral("open-large-file-dialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_FALSE(question->isVisible()) << "not before the window";

    window_->setGeometry(30, 40, 900, 600);
    window_->show();
    ASSERT_TRUE(wait_until([&] { return question->isVisible(); }));
    EXPECT_TRUE(question->isModal());
    const QPoint offset = question->geometry().center() - window_->geometry().center();
    // The distance is |dx| + |dy|: offsets of 25 and 15 pass, 25 and 16 don't.
    EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
    click_dialog_button(QStringLiteral("open-large-file-dialog"), QStringLiteral("open-cancel"));
    EXPECT_EQ(shell().tab_count(), 0u);
}

TEST_F(ShellTest, AFailedBackgroundLoadKeepsTheTabAndNeverSavesOverTheFile)
{
    // At 11 MiB the file takes the background road, and the zero byte at 100 lies within the first
    // 8 KiB, where the binary test looks.
    std::string bytes(11 * MiB, 'x');
    bytes[100] = '\0';
    const fs::path path = write_file("binary.md", bytes);
    open_window();
    shell().open_path_checked(path);
    const DocumentView* document = shell().active_document();
    // A failed load also ends the not-loaded state, so this wait finishes. The document pointer
    // stays usable because the tab is kept.
    ASSERT_TRUE(wait_until([&] { return !document->not_loaded(); }, 20000));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("这是一个二进制文件，无法作为文本打开")});
    EXPECT_EQ(shell().tab_count(), 1u);

    // The editor doesn't hold the file's content, so a save that went through would destroy the
    // file. It has to be refused with a notice, leaving the bytes on disk as they were.
    shell().tabs_controller().save_active();
    EXPECT_TRUE(notices().contains(QStringLiteral("文档尚未加载完成或不支持文本保存")));
    EXPECT_EQ(read_file(path), bytes);
}

TEST_F(ShellTest, AnImmediateReadFailureOpensNoTab)
{
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and hold just "ab".
    const fs::path path = write_file("small.bin", std::string("ab\0cd", 5));
    open_window();
    shell().open_path_checked(path);
    shell().open_path_checked(docs() / "missing.md");
    EXPECT_EQ(shell().tab_count(), 0u);
    // Fatal on a wrong count because the next lines index into the list.
    ASSERT_EQ(notices().size(), 2);
    EXPECT_EQ(notices()[0], QStringLiteral("这是一个二进制文件，无法作为文本打开"));
    EXPECT_TRUE(notices()[1].startsWith(QStringLiteral("读取文件失败：")));
    EXPECT_TRUE(shell().settings().recent_files.empty());
}

TEST_F(ShellTest, AnOpenPathIsOnlyActivatedWhateverItsSpelling)
{
    // The two names differ only in case and are separate files, so the second must get a tab of
    // its own at the end.
    const fs::path a = write_file("sub/a.md", "# a\n");
    const fs::path upper = write_file("sub/A.md", "# A\n");
    const fs::path b = write_file("b.md", "# b\n");
    open_window({a, b});
    ASSERT_EQ(shell().tab_count(), 2u);
    EXPECT_EQ(shell().tabs_controller().active(), 1u);
    remove_config("session.json");

    for (const fs::path& spelling : {docs() / "sub//a.md", docs() / "sub" / "." / "a.md", docs() / "sub" / "a.md"}) {
        shell().tabs_controller().select_tab(1);
        // Selecting a tab may itself save the session, so the file is removed after that and just
        // before the open. remove_config first waits for the pool; otherwise a late write could
        // bring the file back and fail the check below.
        remove_config("session.json");
        shell().open_path_checked(spelling);
        EXPECT_EQ(shell().tab_count(), 2u) << spelling;
        EXPECT_EQ(shell().tabs_controller().active(), 0u) << spelling;
        EXPECT_FALSE(config_exists("session.json")) << "activating saves nothing";
    }
    // Deleted meanwhile: the tab list is asked before the disk.
    fs::remove(a);
    shell().tabs_controller().select_tab(1);
    shell().open_path_checked(a);
    EXPECT_EQ(shell().tabs_controller().active(), 0u);

    shell().open_path_checked(upper);
    EXPECT_EQ(shell().tab_count(), 3u);
}

TEST_F(ShellTest, RecentFilesKeepTheTwentyNewestWithoutDuplicates)
{
    open_window();
    std::vector<fs::path> files;
    // The 21 files overflow the list by one: f0 drops out, leaving f20 at the front and f1 at the
    // back.
    for (int i = 0; i < 21; ++i) {
        files.push_back(write_file("f" + std::to_string(i) + ".txt", "x\n"));
        shell().open_path_checked(files.back());
    }
    const auto& recent = shell().settings().recent_files;
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front(), files[20]);
    EXPECT_EQ(recent.back(), files[1]);

    // Tab i holds file i here. Closing tab 5 makes the next call a real open instead of an
    // activation, and f5, already in the list, must move to the front without a second entry.
    shell().tabs_controller().close_tab_at(5);
    shell().open_path_checked(files[5]);
    EXPECT_EQ(shell().settings().recent_files.front(), files[5]);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), files[5]), 1);
    EXPECT_EQ(read_json("settings.json")["recent_files"][0], files[5].string());
}

TEST_F(ShellTest, OpenPathsMakesTheLastFolderTheOpenFolderAndSkipsMissingPaths)
{
    fs::create_directories(docs() / "one");
    fs::create_directories(docs() / "two");
    const fs::path file = write_file("note.md", "# note\n");
    // Two folders, a missing path and one file: only the file gets a tab, and the later folder
    // wins. The missing path is skipped without a notice, unlike a handed-over one.
    open_window({docs() / "one", docs() / "missing.md", file, docs() / "two"});
    EXPECT_EQ(shell().tab_count(), 1u);
    EXPECT_EQ(shell().tree().folder_root(), docs() / "two");
    EXPECT_EQ(read_json("settings.json")["last_folder"], (docs() / "two").string());
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(ShellTest, ViewModesAreRememberedPerGroup)
{
    const fs::path markdown = write_file("a.md", "# a\n");
    const fs::path page = write_file("page.htm", "<p>x</p>\n");
    const fs::path plain = write_file("notes.txt", "x\n");
    const fs::path table = write_file("t.csv", "a,b\n1,2\n");
    // The order matters: the tab indexes used below, and those in the saved session, follow it.
    open_window({markdown, page, plain, table});

    shell().tabs_controller().select_tab(0);
    shell().tabs_controller().set_view_mode(ViewMode::Preview);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Preview);
    shell().tabs_controller().select_tab(1);
    shell().tabs_controller().set_view_mode(ViewMode::Edit);
    shell().tabs_controller().select_tab(2);
    // Plain text refuses Split and stays in Edit, while the CSV table accepts the same request.
    shell().tabs_controller().set_view_mode(ViewMode::Split);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Edit) << "plain text has no preview";
    shell().tabs_controller().select_tab(3);
    shell().tabs_controller().set_view_mode(ViewMode::Split);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Split);

    const auto settings = read_json("settings.json");
    EXPECT_EQ(settings["markdown_mode"], "Preview");
    EXPECT_EQ(settings["html_mode"], "Edit");
    EXPECT_EQ(settings["csv_mode"], "Split");
    const auto session = read_json("session.json");
    EXPECT_EQ(session["documents"][0]["mode"], "Preview");
    EXPECT_EQ(session["documents"][3]["mode"], "Split");

    // The next documents of each group start in the remembered mode.
    shell().tabs_controller().new_document();
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Preview);
    shell().open_path_checked(write_file("b.csv", "x\n"));
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Split);
}

TEST_F(ShellTest, AModeALargeMarkdownDocumentRefusesIsStillRemembered)
{
    const fs::path big = sized_file("big.md", 10 * MiB + 1);
    open_window({big});
    // One byte over 10 MiB makes this a large text, which stays in Edit. The choice still reaches
    // the setting for the whole Markdown group, so smaller files can use it.
    shell().tabs_controller().set_view_mode(ViewMode::Preview);
    EXPECT_EQ(shell().active_document()->mode(), ViewMode::Edit);
    EXPECT_EQ(shell().settings().markdown_mode, ViewMode::Preview);
}

TEST_F(ShellTest, AnImageOpensAsAnImageTabWithoutASizeRead)
{
    // The content is no PNG, so the kind can't depend on decoding the bytes.
    const fs::path image = write_file("photo.png", "not really a png");
    open_window({image});
    ASSERT_EQ(shell().tab_count(), 1u);
    EXPECT_EQ(shell().active_document()->kind(), DocumentKind::Image);
    shell().tabs_controller().save_active();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("图片文件不支持编辑保存")});
}

TEST_F(ShellTest, HandedOverPathsThatCannotOpenAreNamedWithTheirReason)
{
    const fs::path file = write_file("a.md", "a\n");
    const fs::path pipe = docs() / "pipe";
    // Opening a pipe for reading blocks until a writer appears, so the path has to be turned down
    // by its type before any read.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    open_window();
    // Four paths fail, each for a different reason, and the good one comes last to show that the
    // failures don't stop the batch.
    shell().open_handed_over_paths({docs() / "gone.md", pipe, "relative.md", "/proc/self/status", file});

    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"a.md"}));
    const QStringList shown = notices();
    for (const QString& expected : {
             QStringLiteral("无法打开 %1：文件或文件夹不存在")
                 .arg(QString::fromStdString((docs() / "gone.md").string())),
             QStringLiteral("无法打开 %1：不是普通文件或文件夹").arg(QString::fromStdString(pipe.string())),
             QStringLiteral("无法打开 relative.md：不是绝对路径"),
             QStringLiteral("无法打开 /proc/self/status：这是系统生成的伪文件，不能作为文档打开"),
         })
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString();
}

// Thousands of refusals cost a few notices, not one each.
TEST_F(ShellTest, ManyHandedOverPathsThatCannotOpenShareOneNotice)
{
    const fs::path file = write_file("a.md", "a\n");
    std::vector<fs::path> paths;
    for (int i = 0; i < 2000; ++i)
        paths.push_back(docs() / ("gone-" + std::to_string(i) + ".md"));
    paths.push_back(file);
    open_window();
    shell().open_handed_over_paths(paths);

    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"a.md"}));
    const QStringList shown = notices();
    // Five paths are named one by one and the other 2000 - 5 = 1995 share a summary. The trailing
    // space in the filter matters: the summary ends in the same words without a space, so it isn't
    // counted.
    EXPECT_EQ(shown.filter(QStringLiteral("无法打开 ")).size(), 5);
    EXPECT_TRUE(shown.contains(QStringLiteral("另有 1995 个路径无法打开"))) << shown.join('\n').toStdString();
}

TEST_F(ShellTest, AProcFileNeverOpensAsADocument)
{
    open_window();
    // Files under /proc commonly report a size of zero, so size alone would send this one down the
    // immediate road.
    shell().open_path_checked("/proc/self/environ");
    EXPECT_TRUE(tab_titles().empty());
    EXPECT_TRUE(notices().contains(QStringLiteral("读取文件失败：这是系统生成的伪文件，不能作为文档打开")));
}

// A minified file or a log written without line breaks: ten mebibytes of
// Markdown on one line open on the ordinary road. The editor library holds
// the line as pieces and lays out only those shown, the user sees one line,
// and a Ctrl+N queued behind the first paint opens its tab.
TEST_F(ShellTest, AOneLineMarkdownFileOfTenMebibytesOpensAndTheNextKeyIsTaken)
{
    // At most two bytes short of 10 MiB after the cut, so the file is still within the immediate
    // limit and keeps word wrap, which larger texts lose.
    const std::string line = one_line_markdown(10 * MiB);
    const fs::path path = write_file("minified.md", line);
    MainWindow& window = open_window({path});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(shell().tab_count(), 1u);
    TextDocument* document = &active_text();
    ASSERT_TRUE(wait_until([&] { return !document->not_loaded(); }));
    kit::CodeEditor* editor = document->editor();
    ASSERT_EQ(editor->wrapMode(), QsciScintilla::WrapWord);
    // Renders the editor at once, so the layout of the long line is really exercised before the
    // checks.
    editor->grab();

    EXPECT_TRUE(editor->text_utf8() == line);
    EXPECT_EQ(editor->text_line_count(), 1U);
    // The user's count is one line, yet the library holds none longer than 20001 bytes, so it
    // needs at least 525 pieces for this text.
    EXPECT_LE(longest_held_line(*editor), 20001);

    // Without an active window there may be no focus widget, so the keys then go to the window
    // itself.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    // Posted rather than sent, so the keys queue behind pending events. The event loop takes
    // ownership and deletes them after delivery.
    QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier));
    QCoreApplication::postEvent(focused, new QKeyEvent(QEvent::KeyRelease, Qt::Key_N, Qt::ControlModifier));
    ASSERT_TRUE(wait_until([&] { return shell().tab_count() == 2; }));
    EXPECT_EQ(active_text().editor_text(), "");
    EXPECT_TRUE(text_at(0).editor()->text_utf8() == line);
}

// One-line Markdown of one mebibyte (read on the UI thread) and of ten (put
// into the editor's document on another thread): an edit in the middle and a
// save write the text's bytes, nothing of the pieces the editor holds.
TEST_F(ShellTest, AOneLineMarkdownFileSavesItsBytesOnEveryOpeningRoad)
{
    open_window();
    for (const std::size_t size : {1 * MiB, 10 * MiB}) {
        SCOPED_TRACE(size);
        std::string line = one_line_markdown(size);
        const fs::path path = write_file("minified" + std::to_string(size) + ".md", line);
        shell().open_path_checked(path);
        TextDocument* document = &active_text();
        ASSERT_TRUE(wait_until([&] { return !document->not_loaded(); }, 20000));
        kit::CodeEditor* editor = document->editor();
        EXPECT_EQ(editor->text_line_count(), 1U);
        EXPECT_LE(longest_held_line(*editor), 20001);

        // An empty range inserts without replacing anything. The string gets the same byte at the
        // same offset and becomes the expected file content.
        editor->replace_range({line.size() / 2, line.size() / 2}, "x");
        line.insert(line.size() / 2, "x");
        shell().dispatch(Action(ActionType::SaveFile));
        // The file is read only after the document turns clean, which marks the end of the save.
        ASSERT_TRUE(wait_until([&] { return !document->is_dirty(); }, 20000));
        EXPECT_TRUE(read_file(path) == line) << "the saved bytes";
    }
}
