/*
 * Opens documents from files in a temporary profile, edits them and checks the dirty flag, the
 * status counts, the backup copy and the bytes on disk. An edit marks the document dirty and
 * schedules a pass that, after a pause, writes a backup or, with autosave on, the document's own
 * file; save() and save_to() write at once. Outlines, line operations and backup work finish off
 * the UI thread, so tests wait with wait_until or finish_background_work before looking at
 * results. Where the pause itself is not under test, run_backup_pass or run_delayed_work_now
 * starts the pass directly.
 */
#include "src/document/document_view.h"
#include "src/document/factory/document_factory.h"
#include "src/document/image/image_document.h"
#include "src/document/text_document.h"

#include "src/io/file/read_text_file.h"
#include "src/kit/code_editor.h"
#include "src/kit/executor.h"
#include "src/kit/first_paint.h"
#include "src/kit/notification_stack.h"
#include "src/util/profile_dirs.h"

#include "tests/document/document_fixture.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace scrivlet;
using scrivlet::test::DocumentViewTest;
using scrivlet::test::finish_background_work;
using scrivlet::test::pump_events;
using scrivlet::test::read_bytes;
using scrivlet::test::run_delayed_work_now;
using scrivlet::test::wait_until;
using scrivlet::test::write_bytes;

TEST_F(DocumentViewTest, UntitledDocumentStartsCleanAsMarkdown)
{
    DocumentSource source;
    source.untitled_number = 3;
    TextDocument view(std::move(source));
    EXPECT_EQ(view.file().title(), "未命名-3");
    EXPECT_EQ(view.file().stats, (DocumentStats{0, 0, 1}));
    EXPECT_TRUE(view.is_markdown());
    EXPECT_EQ(view.language(), "markdown");
    EXPECT_FALSE(view.is_dirty());
    // The id has the text form of a UUID: 32 hex digits and 4 hyphens make 36 characters. Index 14
    // follows the first two groups and their hyphens (8 + 1 + 4 + 1) and holds the version digit,
    // 4 for a random UUID.
    EXPECT_EQ(view.file().backup_id.size(), 36u);
    EXPECT_EQ(view.file().backup_id[14], '4');

    DocumentSource other;
    TextDocument second(std::move(other));
    EXPECT_NE(view.file().backup_id, second.file().backup_id);
}

TEST_F(DocumentViewTest, KindAndFlagsFollowTheFileName)
{
    // The extension is matched without regard to case, here and for the table below.
    EXPECT_TRUE(open("notes.MD", "# a\n")->is_markdown());
    EXPECT_EQ(open("table.CSV", "a,b\n")->kind(), DocumentKind::Csv);
    const auto html = open("page.html", "<p>x</p>");
    EXPECT_TRUE(html->is_html());
    EXPECT_FALSE(html->is_markdown());
    // A name that is only a dot and letters has no extension, as std::filesystem also sees it, so
    // this opens as text and not as an image.
    EXPECT_EQ(open(".png", "text")->kind(), DocumentKind::Text);
}

TEST_F(DocumentViewTest, RestoredBackupTextStartsDirtyWithItsOwnStatistics)
{
    const auto path = profile_.root() / "docs" / "a.md";
    write_bytes(path, "saved\n");
    auto loaded = read_text_file(path);
    ASSERT_TRUE(loaded);
    DocumentSource source;
    source.loaded = &*loaded;
    // With both a loaded file and a text given, the editor starts from the text and the file
    // serves as the saved state. The two differ, hence dirty, and the 3 words are those of the
    // backup; the file has 1.
    source.text = "backup text here\n";
    TextDocument view(std::move(source));
    EXPECT_TRUE(view.is_dirty());
    EXPECT_EQ(view.file().stats.words, 3u);
}

// Long pastes, cuts and whole new values are counted from the edit alone; the
// status bar must read as it would for the same text freshly opened.
TEST_F(DocumentViewTest, LongEditsKeepTheStatusCountsExact)
{
    std::string long_text;
    while (long_text.size() < 100 * 1024)
        long_text += "word 中文 é-x\n";
    // The loose ends make the paste touch words on both sides. Offset 8 falls inside "middle", so
    // "mi" runs into "abword" and "cd" into "ddle"; counting the pasted text on its own would get
    // the word total wrong.
    long_text = "ab" + long_text + "cd";
    auto view = open("counts.md", "start middle end\n");
    kit::CodeEditor& editor = *view->editor();
    // Opens the editor's present text as a new document, which has no history of edits, and
    // compares the two status texts. The step name tells which edit went wrong.
    const auto shows_as_fresh = [&](const char* step) {
        const auto fresh = open("fresh.md", editor.text_utf8());
        EXPECT_EQ(view->status_texts().left, fresh->status_texts().left) << step;
    };
    editor.replace_range({8, 8}, long_text);
    shows_as_fresh("a paste that splits a word");
    // The offset of the "x" that ends a line somewhere past 80 KiB. Cutting from 3 up to it leaves
    // "sta" directly before that "x", so two partial words become the single word "stax".
    const std::size_t before_x = editor.text_utf8().find('\n', 80 * 1024) - 1;
    editor.replace_range({3, before_x}, "");
    shows_as_fresh("a cut that joins two words");
    view->set_editor_text(long_text + "\n中");
    shows_as_fresh("a whole new value");
}

TEST_F(DocumentViewTest, TypingMakesDirtyAndTheBackupFollowsThePause)
{
    auto view = open("a.md", "hello\n");
    int dirty_events = 0;
    auto subscription = view->events().subscribe(
        [&](const DocumentEvent& event) { dirty_events += event.kind == DocumentEvent::Kind::DirtyChanged; });
    type(*view, "x");
    EXPECT_TRUE(view->is_dirty());
    EXPECT_EQ(dirty_events, 1);
    const auto backup = backup_path(view->file().backup_id);
    // Typing only schedules the backup. Finding a copy already here would mean that it was written
    // on the keystroke and not after the pause.
    EXPECT_FALSE(fs::exists(backup));
    ASSERT_TRUE(wait_until([&] { return fs::exists(backup); }, 5000));
    EXPECT_EQ(read_bytes(backup), view->editor_text());
}

TEST_F(DocumentViewTest, UndoingAnEditRemovesTheBackupAndWritesNone)
{
    auto view = open("a.md", "hello\n");
    const auto backup = backup_path(view->file().backup_id);
    // An ofstream does not create missing folders and fails silently, which would leave no older
    // copy for the test to see removed.
    fs::create_directories(backup.parent_path());
    write_bytes(backup, "older backup");
    int dirty_events = 0;
    auto subscription = view->events().subscribe(
        [&](const DocumentEvent& event) { dirty_events += event.kind == DocumentEvent::Kind::DirtyChanged; });
    type(*view, "x");
    QTest::keyClick(view->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(view->is_dirty());
    // One event for becoming dirty and one for becoming clean again: text equal to the saved text
    // counts as unchanged, even though two edits were made.
    EXPECT_EQ(dirty_events, 2);
    // The copy is removed off the UI thread.
    ASSERT_TRUE(wait_until([&] { return !fs::exists(backup); }, 5000));
    // Runs whatever pass the typing had scheduled. It must find the document clean and write
    // nothing, or the removed copy would come back.
    run_delayed_work_now(*view);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(DocumentViewTest, SaveKeepsEncodingMarkAndLineEndings)
{
    // UTF-16 little endian: the mark FF FE, then "a", CR, LF and "b" at two bytes each. The
    // explicit lengths 2 and 8 are needed because a string built from a plain literal would stop
    // at the first zero byte.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("a\0\r\0\n\0b\0", 8);
    auto view = open("wide.txt", utf16);
    // The cursor is at the start, so the "c" lands before the "a" and the saved text grows from 8
    // to 10 bytes after the mark.
    type(*view, "c");
    ASSERT_TRUE(view->save_to(profile_.root() / "docs" / "copy.txt"));
    EXPECT_EQ(read_bytes(profile_.root() / "docs" / "copy.txt"),
        std::string("\xFF\xFE", 2) + std::string("c\0a\0\r\0\n\0b\0", 10));
    EXPECT_FALSE(view->is_dirty());
    EXPECT_EQ(view->file().path, profile_.root() / "docs" / "copy.txt");
    EXPECT_FALSE(fs::exists(backup_path(view->file().backup_id)));
}

TEST_F(DocumentViewTest, SaveAsChangesTheMarkdownFlagButNotTheHtmlFlag)
{
    auto view = open("notes.txt", "text");
    EXPECT_FALSE(view->is_markdown());
    ASSERT_TRUE(view->save_to(profile_.root() / "docs" / "notes.md"));
    EXPECT_TRUE(view->is_markdown());
    ASSERT_TRUE(view->save_to(profile_.root() / "docs" / "notes.html"));
    EXPECT_FALSE(view->is_markdown());
    EXPECT_FALSE(view->is_html());
}

TEST_F(DocumentViewTest, SaveRefusalsAndFailures)
{
    DocumentSource untitled;
    TextDocument fresh(std::move(untitled));
    // Without a path there is nowhere to write, so save() reports that one is needed and the
    // caller has to ask for it and use save_to().
    EXPECT_EQ(fresh.save().kind, SaveOutcome::Kind::NeedsPath);

    image::ImageDocument picture{DocumentSource{}};
    EXPECT_EQ(picture.save().message, QStringLiteral("图片文件不支持编辑保存"));
    EXPECT_EQ(picture.save_to(profile_.root() / "x.md").error(), QStringLiteral("文档尚未加载完成或不支持文本保存"));

    auto view = open("locked.md", "old");
    ::chmod((profile_.root() / "docs" / "locked.md").c_str(), 0444);
    type(*view, "new ");
    const auto outcome = view->save();
    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Failed);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("目标不是可写的普通文件"))) << outcome.message.toStdString();
    EXPECT_TRUE(view->is_dirty());
    EXPECT_EQ(read_bytes(profile_.root() / "docs" / "locked.md"), "old");

    // A link is refused too, and the message names the road that keeps the text.
    auto linked = open("target.md", "target");
    // The link's target is relative, so it is resolved from the link's own folder, docs.
    fs::create_symlink("target.md", profile_.root() / "docs" / "link.md");
    // Points the open document at the link without reading it again, so the save is the first step
    // to meet it.
    linked->file().path = profile_.root() / "docs" / "link.md";
    type(*linked, "new ");
    const auto refused = linked->save();
    EXPECT_EQ(refused.message,
        QStringLiteral("目标不是可写的普通文件：这是一个符号链接，文本仍在，可用「另存为」保存到别处"));
    EXPECT_EQ(read_bytes(profile_.root() / "docs" / "target.md"), "target");
}

TEST_F(DocumentViewTest, AutosaveWritesThePathAndLeavesNoBackup)
{
    Settings settings;
    settings.autosave = true;
    auto view = open("auto.md", "one\r\ntwo\r\n", settings);
    int dirty_events = 0;
    auto subscription = view->events().subscribe(
        [&](const DocumentEvent& event) { dirty_events += event.kind == DocumentEvent::Kind::DirtyChanged; });
    type(*view, "z");
    ASSERT_TRUE(wait_until([&] { return !view->is_dirty(); }, 5000));
    EXPECT_EQ(read_bytes(profile_.root() / "docs" / "auto.md"), "zone\r\ntwo\r\n");
    EXPECT_FALSE(fs::exists(backup_path(view->file().backup_id)));
    // Becoming dirty on the keystroke and clean after the autosave. An autosave has to report the
    // clean state just as a save does.
    EXPECT_EQ(dirty_events, 2);
    EXPECT_TRUE(notices().isEmpty());
}

// An input method's composition is no edit: the dirty flag, the status
// counts, the preview, a save and the autosave never see it; its commit is
// an edit like typing.
TEST_F(DocumentViewTest, OnlyTheCommitOfACompositionReachesTheDocumentAndTheDisk)
{
    Settings settings;
    settings.autosave = true;
    auto view = open("ime.md", "# 标题\n", settings);
    const auto path = profile_.root() / "docs" / "ime.md";
    // Types nothing; the call is here to put the editor into the shown window and give it the
    // focus.
    type(*view, "");
    view->move_cursor(view->editor()->length());
    // The preview texts the document hands over, each once.
    std::vector<std::string> previews;
    TextSnapshot handed = view->preview_text();
    // A render may be requested for reasons other than new text, so the snapshot's version is
    // compared and a text is recorded only when it differs from the last one handed over.
    QObject::connect(view.get(), &kit::Entity::render_requested, [&] {
        if (!handed.same_version(view->preview_text()))
            previews.push_back((handed = view->preview_text()).flatten());
    });
    int events = 0;
    auto subscription = view->events().subscribe([&](const DocumentEvent&) { ++events; });
    const auto compose = [&](const QString& text) {
        // Carries composition text and no commit string, which is what an input method sends while
        // the user is still choosing. The attribute puts a visible cursor at the end of that text.
        QInputMethodEvent event(text, {{QInputMethodEvent::Cursor, static_cast<int>(text.size()), 1, QVariant()}});
        QApplication::sendEvent(view->editor(), &event);
    };
    const std::uint64_t revision = view->revision();
    const std::string counts = view->status_texts().left;

    compose(QStringLiteral("zhong guo"));
    EXPECT_FALSE(view->is_dirty());
    EXPECT_EQ(view->revision(), revision);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(view->status_texts().left, counts);
    EXPECT_EQ(view->text_snapshot().flatten(), "# 标题\n");
    const SaveOutcome refused = view->save();
    EXPECT_EQ(refused.kind, SaveOutcome::Kind::Failed);
    EXPECT_EQ(refused.message, QStringLiteral("请先确认或取消输入法候选，再保存"));
    EXPECT_EQ(read_bytes(path), "# 标题\n");

    // A commit string with an empty composition text ends the composition and inserts the
    // characters in one event.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中国"));
    QApplication::sendEvent(view->editor(), &commit);
    EXPECT_TRUE(view->is_dirty());
    EXPECT_NE(view->status_texts().left, counts);
    // The preview takes the committed text while the next composition goes
    // on; the autosave waits for that composition to end.
    compose(QStringLiteral("ren"));
    ASSERT_TRUE(wait_until([&] { return !previews.empty(); }, 5000));
    EXPECT_EQ(previews.back(), "# 标题\n中国");
    // Forces the pass while "ren" is still being composed. The file must keep its old bytes and
    // the document must stay dirty, although committed text is waiting to be written.
    view->run_backup_pass();
    finish_background_work();
    pump_events(0);
    EXPECT_EQ(read_bytes(path), "# 标题\n");
    EXPECT_TRUE(view->is_dirty());
    // An empty event cancels the composition. No edit follows, so the autosave seen next must come
    // from the end of the composition itself.
    compose(QString());
    ASSERT_TRUE(wait_until([&] { return !view->is_dirty(); }, 5000));
    EXPECT_EQ(read_bytes(path), "# 标题\n中国");
    EXPECT_TRUE(notices().isEmpty());
}

// A save compares the file with the one the document read or last wrote:
// what another program wrote is never replaced unasked, while a file gone
// meanwhile is simply written again.
TEST_F(DocumentViewTest, ASaveNeverReplacesWhatAnotherProgramWrote)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string on_disk; // after the change
    };
    const std::vector<Case> cases = {
        {"appended", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "log line\n"; },
            "text\nlog line\n"},
        {"replaced by another editor",
            [](const fs::path& path) {
                // Writes a second file and renames it over the first, as many editors save. The
                // path then names a different file, while the case above changes the same file in
                // place.
                write_bytes(fs::path(path).replace_extension(".tmp"), "theirs\n");
                fs::rename(fs::path(path).replace_extension(".tmp"), path);
            },
            "theirs\n"},
    };
    for (const Case& c : cases) {
        // A clean document is tried as well: save() must report the change even when it has no
        // edits of its own, and must leave the dirty flag as it was.
        for (const bool dirty : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dirty ? ", unsaved changes" : ", clean"));
            auto view = open("shared.md", "text\n");
            const auto path = *view->file().path;
            if (dirty)
                type(*view, "mine ");
            c.change(path);
            const SaveOutcome outcome = view->save();
            EXPECT_EQ(outcome.kind, SaveOutcome::Kind::Changed);
            EXPECT_EQ(outcome.message, QStringLiteral("文件已被其他程序修改"));
            EXPECT_EQ(read_bytes(path), c.on_disk);
            EXPECT_EQ(view->is_dirty(), dirty);

            // The user chose to overwrite: written, and the next save
            // compares with what this one wrote.
            ASSERT_EQ(view->save_over_changes().kind, SaveOutcome::Kind::Saved);
            // The other program's bytes are gone, and the file holds the document's text alone,
            // with "mine " at the start if it was typed.
            EXPECT_EQ(read_bytes(path), dirty ? "mine text\n" : "text\n");
            type(*view, "more ");
            EXPECT_EQ(view->save().kind, SaveOutcome::Kind::Saved);
        }
    }

    auto view = open("gone.md", "text\n");
    type(*view, "new ");
    fs::remove(*view->file().path);
    EXPECT_EQ(view->save().kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(read_bytes(*view->file().path), "new text\n");
}

// Another program changed the file since it was read: the autosave leaves
// it as that program wrote it, says so, and the text stays in its backup.
TEST_F(DocumentViewTest, AutosaveNeverOverwritesAFileChangedByAnotherProgram)
{
    Settings settings;
    settings.autosave = true;
    auto view = open("log.txt", "one\n", settings);
    const auto path = profile_.root() / "docs" / "log.txt";
    std::ofstream(path, std::ios::binary | std::ios::app) << "appended\n";
    type(*view, "z");
    view->run_backup_pass();
    finish_background_work();
    ASSERT_TRUE(wait_until([&] { return !notices().isEmpty(); }, 5000));
    EXPECT_EQ(read_bytes(path), "one\nappended\n");
    // The whole list is compared, so a second notice for the same failure would break this too.
    EXPECT_EQ(notices(), QStringList{QStringLiteral("自动保存失败：文件已被其他程序修改")});
    EXPECT_TRUE(view->is_dirty());
    // The backup holds the edited text without the other program's line: "z" was typed before
    // "one", and "appended" exists only in the file.
    EXPECT_EQ(read_bytes(backup_path(view->file().backup_id)), "zone\n");
}

// Typing on after a save (or an autosave) starts a new undo step, so one
// undo goes back to the saved text.
TEST_F(DocumentViewTest, UndoAfterASaveStopsAtTheSavedText)
{
    for (const bool autosave : {false, true}) {
        Settings settings;
        settings.autosave = autosave;
        auto view = open("steps.md", "text", settings);
        type(*view, "ab");
        if (autosave)
            ASSERT_TRUE(wait_until([&] { return !view->is_dirty(); }, 5000));
        else
            ASSERT_EQ(view->save().kind, SaveOutcome::Kind::Saved);
        type(*view, "cd");
        // Before this the text is "abcdtext". Taking back "cd" alone gives "abtext", the saved
        // text, so the document is clean. Were both runs of typing one step, undo would give
        // "text" and leave it dirty.
        view->editor()->undo();
        pump_events(0);
        EXPECT_EQ(view->editor_text(), "abtext") << autosave;
        EXPECT_FALSE(view->is_dirty()) << autosave;
    }
}

TEST_F(DocumentViewTest, LineOperationsInstallTheirResultAndNotify)
{
    auto view = open("list.txt", "b\na\nb\n");
    // The first of two equal lines stays and the later one goes, so "b", "a", "b" becomes "b", "a"
    // with 1 removal reported, and the order is kept.
    view->dedup_lines();
    ASSERT_TRUE(wait_until([&] { return view->editor_text() == "b\na\n"; }));
    EXPECT_EQ(view->editor()->cursor(), 0u);
    EXPECT_TRUE(view->is_dirty());
    EXPECT_TRUE(notices().contains(QStringLiteral("删除重复行完成：1 处")));

    view->sort_lines();
    ASSERT_TRUE(wait_until([&] { return view->editor_text() == "a\nb\n"; }));
    EXPECT_TRUE(notices().contains(QStringLiteral("行排序完成")));

    // Neither call finds anything to replace: the first has an empty search text, and "q" does not
    // occur. A notice with a count of 0 is still expected.
    view->replace_all("", "x");
    view->replace_all("q", "x");
    ASSERT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("替换完成：0 处")); }));
}

TEST_F(DocumentViewTest, LineOperationResultIsDroppedWhenTheTextChangedMeanwhile)
{
    auto view = open("list.txt", "b\na\n");
    view->sort_lines();
    // The sort was started on "b\na\n". Installing its result now would lose the "c", so the
    // result is thrown away and no notice of success appears.
    type(*view, "c");
    finish_background_work();
    EXPECT_EQ(view->editor_text(), "cb\na\n");
    EXPECT_FALSE(notices().contains(QStringLiteral("行排序完成")));
}

TEST_F(DocumentViewTest, ViewModeRequestsFollowTheDocumentKind)
{
    auto markdown = open("a.md", "# A\n");
    markdown->request_view_mode(ViewMode::Split);
    EXPECT_EQ(markdown->mode(), ViewMode::Split);

    auto plain = open("a.txt", "x");
    plain->request_view_mode(ViewMode::Preview);
    // Plain text has no derived view, so the request is ignored and the mode stays Edit; a table
    // accepts it below.
    EXPECT_EQ(plain->mode(), ViewMode::Edit);

    auto csv = open("a.csv", "a,b\n");
    csv->request_view_mode(ViewMode::Preview);
    EXPECT_EQ(csv->mode(), ViewMode::Preview);
}

TEST_F(DocumentViewTest, OutlineFollowsTheTextAndJumpsMoveTheCursor)
{
    auto view = open("a.md", "# One\n\ntext\n\n## Two\n");
    // The outline is parsed off the UI thread.
    ASSERT_TRUE(wait_until([&] { return !view->outline_pending(); }));
    ASSERT_EQ(view->outline().size(), 2u);
    EXPECT_EQ(view->outline()[1].text, "Two");
    view->outline_jump(view->outline()[1].start, view->outline()[1].end);
    EXPECT_EQ(view->editor()->cursor(), view->outline()[1].start);
    // Edits made while a read is under way: the outline ends as the newest
    // text reads.
    for (const char* piece : {"# ", "Ne", "w", "\n", "\n"}) {
        // The five pieces spell "# New\n\n" at the cursor, which the jump left at the start of
        // "Two". Each refresh asks for the outline of a text that the next piece makes stale.
        view->insert_at_selection(piece);
        view->refresh_preview();
    }
    // Checked before any wait, so the outline still lags behind the edits here and the wait below
    // has something to wait for.
    ASSERT_TRUE(view->outline_pending());
    ASSERT_TRUE(wait_until([&] { return !view->outline_pending(); }));
    ASSERT_EQ(view->outline().size(), 3u);
    EXPECT_EQ(view->outline()[1].text, "New");
    EXPECT_EQ(view->outline()[2].text, "Two");

    auto plain = open("a.txt", "# not markdown\n");
    EXPECT_TRUE(plain->outline().empty());
}

TEST_F(DocumentViewTest, SavingIntoALegacyEncodingThatCannotHoldACharacterWarns)
{
    // Single-byte accented letters that are not valid UTF-8. The literal is split after \xE9 and
    // \xE7 because a hex escape takes in every hex digit that follows, so the "e" and the "ad"
    // would otherwise become part of the number.
    auto view = open("latin.txt",
        "caf\xE9 au lait, tr\xE8s bien, d\xE9j\xE0 vu, cr\xE8me br\xFBl\xE9"
        "e, na\xEFve fa\xE7"
        "ade\n");
    ASSERT_EQ(view->file().encoding.tag, EncodingTag::Legacy);
    view->insert_at_selection("中");
    ASSERT_EQ(view->save().kind, SaveOutcome::Kind::Saved);
    const std::string bytes = read_bytes(profile_.root() / "docs" / "latin.txt");
    // The encoding has no "中", so it is written as a numeric character reference: U+4E2D is 20013
    // in decimal. The save still counts as Saved, and the notice tells the user that 1 character
    // was affected.
    EXPECT_TRUE(bytes.starts_with("&#20013;caf\xE9")) << bytes;
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices()[0].startsWith(QStringLiteral("已保存，但有 1 个字符"))) << notices()[0].toStdString();
}

TEST_F(DocumentViewTest, LargeTextKeepsAStoredDirtyFlagAndNoBackups)
{
    const auto path = profile_.root() / "docs" / "big.md";
    {
        // The inner block closes the stream, so the last bytes are on disk before the file is read
        // back.
        std::ofstream out(path, std::ios::binary);
        const std::string line(1023, 'a');
        // 10 * 1024 lines of 1023 letters and a line end are exactly 10 MiB; the final "z" makes
        // the file one byte longer.
        for (int i = 0; i < 10 * 1024; ++i)
            out << line << '\n';
        out << 'z';
    }
    auto loaded = read_text_file(path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size, 10u * 1024 * 1024 + 1);
    DocumentSource source;
    source.loaded = &*loaded;
    TextDocument view(std::move(source));
    EXPECT_TRUE(view.file().large_text);
    // The content is plain ASCII, so characters and bytes agree.
    EXPECT_EQ(view.file().stats.chars, loaded->text.size());
    EXPECT_EQ(view.editor()->wrapMode(), QsciScintilla::WrapNone);
    EXPECT_TRUE(view.outline().empty());

    int dirty_events = 0;
    auto subscription = view.events().subscribe(
        [&](const DocumentEvent& event) { dirty_events += event.kind == DocumentEvent::Kind::DirtyChanged; });
    type(view, "x");
    QTest::keyClick(view.editor(), Qt::Key_Backspace);
    // In a smaller document, typing and deleting the same letter makes it clean again. For large
    // text the flag is simply set by the first edit and stays, so there is a single event.
    EXPECT_TRUE(view.is_dirty());
    EXPECT_EQ(dirty_events, 1);
    view.request_view_mode(ViewMode::Split);
    EXPECT_EQ(view.mode(), ViewMode::Edit);
    // The delayed work is run although the document is dirty, and still no backup may appear for a
    // text this large.
    run_delayed_work_now(view);
    EXPECT_FALSE(fs::exists(backup_path(view.file().backup_id)));
}

TEST_F(DocumentViewTest, ABackupWriteUnderWayNeverOutlivesASave)
{
    Settings settings;
    settings.autosave = true;
    // The size gives the background write some duration, and the 30 rounds give the save a chance
    // to meet it at different moments.
    auto view = open("race.md", std::string(256 * 1024, 'a'), settings);
    const auto backup = backup_path(view->file().backup_id);
    for (int round = 0; round < 30; ++round) {
        type(*view, "b");
        view->run_backup_pass();
        // The autosave just started may reach the file before the save does. The outcome must
        // still be Saved and not Changed, so a version written by the document's own autosave may
        // not be taken for another program's.
        ASSERT_EQ(view->save().kind, SaveOutcome::Kind::Saved);
        finish_background_work();
        // A write that finishes after the save must not leave its copy behind, or the backup would
        // hold text that is already in the file.
        EXPECT_FALSE(fs::exists(backup)) << "round " << round;
        EXPECT_EQ(read_bytes(profile_.root() / "docs" / "race.md"), view->editor_text()) << "round " << round;
    }
}

// The text the preview, the outline and the backup read is the editor's,
// whatever road an edit took into the editor.
TEST_F(DocumentViewTest, TheSharedTextFollowsEveryKindOfEdit)
{
    std::string original;
    for (int i = 0; original.size() < 100 * 1024; ++i)
        original += "## Section " + std::to_string(i) + "\n\n段落 text " + std::to_string(i) + "\n\n";
    auto view = open("long.md", original);
    kit::CodeEditor& editor = *view->editor();
    const TextSnapshot opened = view->text_snapshot();
    struct Step {
        const char* name;
        std::function<void()> edit;
    };
    const std::vector<Step> steps = {
        {"type at the start",
            [&] {
                view->move_cursor(0);
                type(*view, "ab");
            }},
        {"type in the middle",
            [&] {
                view->move_cursor(original.size() / 2);
                type(*view, "x");
                // QTest turns typed text into Latin-1 characters, which cannot hold "中", so the
                // key event is built by hand with the character as its text and no key code.
                QKeyEvent wide(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("中"));
                QApplication::sendEvent(&editor, &wide);
            }},
        {"delete backwards", [&] { QTest::keyClick(&editor, Qt::Key_Backspace); }},
        {"replace a selection over many chunks",
            [&] {
                // Replaces nearly 60,000 bytes with one letter, in one edit that both removes and
                // inserts; the undo and redo steps then run over the same range.
                editor.select({100, 60'000});
                type(*view, "z");
            }},
        {"undo", [&] { editor.undo(); }},
        {"redo", [&] { editor.redo(); }},
        {"insert at the selection", [&] { view->insert_at_selection(std::string(40'000, 'q')); }},
        {"type at the end",
            [&] {
                view->move_cursor(editor.length());
                QTest::keyClick(&editor, Qt::Key_Return);
                type(*view, "end");
            }},
        {"replace the whole text", [&] { view->set_editor_text("# new\n"); }},
        {"empty it", [&] { view->set_editor_text(""); }},
    };
    // Keeps each snapshot alive together with a plain copy of its text, so that later edits run
    // while older snapshots are still held and any change to shared text shows at the end.
    std::vector<std::pair<TextSnapshot, std::string>> taken;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        const std::string text = view->editor_text();
        const TextSnapshot snapshot = view->text_snapshot();
        ASSERT_EQ(snapshot.flatten(), text);
        // Dirty is judged by comparing with the text as opened, whichever way the edit came in.
        EXPECT_EQ(view->is_dirty(), text != original);
        taken.emplace_back(snapshot, text);
    }
    // Snapshots handed out earlier keep their text.
    EXPECT_EQ(opened.flatten(), original);
    for (const auto& [snapshot, text] : taken)
        EXPECT_EQ(snapshot.flatten(), text);
}
