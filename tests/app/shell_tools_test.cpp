/*
 * Exercises the tools that work on an open document: find and replace, the CSV table beside its
 * editor, and formatting. A test opens files in a real window, sends actions, keys or clicks, and
 * checks the text, the selection, the focus or the notices. Searching, table parsing and
 * formatting finish in the background, so results are awaited by polling or by letting the work
 * run out before they are read. Text documents replace within the find bar, whereas CSV documents
 * go through a dialog.
 */
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/document/table/csv_table_view.h"
#include "src/kit/code_editor.h"
#include "src/kit/executor.h"

#include "tests/support/qt_test_support.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

using namespace scrivlet;
using namespace scrivlet::test;

namespace {

// The key goes to whichever widget has the focus, as a real key press would, and to the window
// only when nothing has it. The events pumped afterwards let the bar open and take the focus.
void press_find(QWidget& window)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, Qt::Key_F, Qt::ControlModifier);
    pump_events(5);
}

} // namespace

TEST_F(ShellTest, CtrlFOpensTheFindBarOfTextAndCsvDocuments)
{
    // The CSV file is opened last and is thus active, so the first press tests the CSV document
    // and the later one the text document.
    MainWindow& window = open_window({write_file("notes.md", "foo foo"), write_file("data.csv", "a,b\n1,2\n")});
    ASSERT_EQ(shell().tab_count(), 2u);
    press_find(window);
    EXPECT_TRUE(active_text().find_open());
    EXPECT_EQ(shell().active_document()->kind(), DocumentKind::Csv);

    shell().dispatch(Action(ActionType::PreviousTab));
    active_text().editor()->select({0, 3});
    press_find(window);
    EXPECT_TRUE(active_text().find_open());
    EXPECT_TRUE(wait_until([&] {
        // Several documents can each have a counter of this name in the window, so only a visible
        // one counts. Selecting the first "foo" of "foo foo" gives match 1 of 2.
        const auto counters = window.findChildren<QLabel*>(QStringLiteral("editor-find-counter"));
        return std::any_of(counters.begin(), counters.end(),
            [](const QLabel* counter) { return counter->isVisible() && counter->text() == "1/2"; });
    })) << "the selection seeds the query, and the bar counts its matches";
    EXPECT_FALSE(active_text().find().replace_row_open());

    shell().dispatch(Action(ActionType::ReplaceAll));
    EXPECT_TRUE(active_text().find().replace_row_open()) << "text documents get the replace row";
}

TEST_F(ShellTest, CsvReplaceAllGoesThroughItsDialogLiterally)
{
    // The text holds both a quoted-free "a,b" that runs across cells and a ".*" that would mean
    // something else as a pattern.
    open_window({write_file("data.csv", "a,b,c\n.*,a,b\n")});
    TextDocument* document = &active_text();
    shell().dispatch(Action(ActionType::ReplaceAll));
    QDialog* shown = dialog(QStringLiteral("replace-all-dialog"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "替换全部");
    auto* find = shown->findChild<QLineEdit*>(QStringLiteral("replace-find-input"));
    auto* replacement = shown->findChild<QLineEdit*>(QStringLiteral("replace-with-input"));
    EXPECT_EQ(find->placeholderText(), "查找内容");
    EXPECT_EQ(replacement->placeholderText(), "替换为");
    find->setText("a,b");
    replacement->setText("a;b");
    click_dialog_button(QStringLiteral("replace-all-dialog"), QStringLiteral("replace-cancel"));
    EXPECT_EQ(document->editor_text(), "a,b,c\n.*,a,b\n");
    EXPECT_FALSE(document->is_dirty());

    shell().dispatch(Action(ActionType::ReplaceAll));
    shown = dialog(QStringLiteral("replace-all-dialog"));
    ASSERT_NE(shown, nullptr);
    // Each dialog starts empty: what was typed before the cancel must not come back.
    EXPECT_TRUE(shown->findChild<QLineEdit*>(QStringLiteral("replace-find-input"))->text().isEmpty());
    shown->findChild<QLineEdit*>(QStringLiteral("replace-find-input"))->setText("a,b");
    shown->findChild<QLineEdit*>(QStringLiteral("replace-with-input"))->setText("a;b");
    click_dialog_button(QStringLiteral("replace-all-dialog"), QStringLiteral("replace-confirm"));
    EXPECT_TRUE(wait_until([&] { return document->editor_text() == "a;b,c\n.*,a;b\n"; }));

    // The replacement is left empty, so the match is deleted. Taken literally, ".*" occurs once,
    // at the start of the second line; as a pattern it would have wiped both lines.
    shell().dispatch(Action(ActionType::ReplaceAll));
    dialog(QStringLiteral("replace-all-dialog"))
        ->findChild<QLineEdit*>(QStringLiteral("replace-find-input"))
        ->setText(".*");
    click_dialog_button(QStringLiteral("replace-all-dialog"), QStringLiteral("replace-confirm"));
    EXPECT_TRUE(wait_until([&] { return document->editor_text() == "a;b,c\n,a;b\n"; }));
}

TEST_F(ShellTest, CsvDocumentsShowTheirTableBesideTheEditor)
{
    MainWindow& window = open_window({write_file("data.csv", "h1,h2\n1,2\n3,4\n")});
    // The table view already exists when the file has been opened; its rows are awaited after the
    // switch to split mode.
    auto* table = window.findChild<CsvTableView*>();
    ASSERT_NE(table, nullptr);
    shell().dispatch(Action(ActionType::ModeSplit));
    EXPECT_TRUE(wait_until([&] { return table->built_rows() == std::pair<std::size_t, std::size_t>{0, 2}; }));
    EXPECT_TRUE(table->isVisible());
}

TEST_F(ShellTest, FormatDocumentReportsEachOutcome)
{
    open_window({write_file("data.json", "{\"b\":1}")});
    TextDocument* document = &active_text();
    shell().dispatch(Action(ActionType::FormatDocument));
    ASSERT_TRUE(wait_until([&] { return notices().contains("已格式化"); }));
    EXPECT_EQ(document->editor_text(), "{\n  \"b\": 1\n}\n");
    EXPECT_TRUE(document->is_dirty());
    // The formatter's own output is fed back to it, and it must find nothing left to change.
    shell().dispatch(Action(ActionType::FormatDocument));
    EXPECT_TRUE(wait_until([&] { return notices().contains("内容无需格式化"); }));

    document->set_editor_text("{oops");
    shell().dispatch(Action(ActionType::FormatDocument));
    // Only the fixed start of the notice is compared, as the rest comes from the parser. The
    // unparsable text must stay untouched.
    EXPECT_TRUE(wait_until([&] { return !notices().filter(QRegularExpression("^JSON 解析失败：")).isEmpty(); }));
    EXPECT_EQ(document->editor_text(), "{oops");

    // The new untitled document becomes the active one, so the command now meets a format it
    // cannot handle.
    shell().dispatch(Action(ActionType::NewFile));
    shell().dispatch(Action(ActionType::FormatDocument));
    EXPECT_TRUE(wait_until([&] { return notices().contains("该格式暂不支持格式化"); }));
}

// Formatting runs in the background; a text edited before its result
// arrives keeps the edit, and the result is dropped with a notice.
TEST_F(ShellTest, FormattingDropsItsResultWhenTheTextChangedMeanwhile)
{
    open_window({write_file("data.yaml", "a:    1\n")});
    TextDocument* document = &active_text();
    shell().dispatch(Action(ActionType::FormatDocument));
    // The result reaches the UI thread only at a later turn of its loop.
    document->insert_at_selection("b: 2\n");
    ASSERT_TRUE(wait_until([&] { return notices().contains("文档在操作期间已被修改，结果未应用：格式化文档"); }));
    // The four spaces after "a:" are still there, which shows that no part of the formatted result
    // was applied.
    EXPECT_EQ(document->editor_text(), "b: 2\na:    1\n");
    EXPECT_FALSE(notices().contains("已格式化"));
}

// The table's rows span the whole table area after every mode switch, so
// every column of a narrow table is painted.
TEST_F(ShellTest, CsvRowsSpanTheTableAfterEachModeSwitch)
{
    MainWindow& window = open_window({write_file("data.csv", "first,second,third\n1,left,right\n2,x,y\n")});
    auto* table = window.findChild<CsvTableView*>();
    ASSERT_NE(table, nullptr);
    // Split comes up twice, once entered from edit mode and once from preview, since the way into
    // a mode can affect its layout.
    for (const ActionType mode :
        {ActionType::ModeEdit, ActionType::ModeSplit, ActionType::ModePreview, ActionType::ModeSplit}) {
        shell().dispatch(Action(mode));
        // Each switch parses the table again in the background.
        kit::wait_for_background_work();
        pump_events(10);
        // Only the split and preview rounds are measured; the edit round is there so that the next
        // switch starts from it.
        if (mode == ActionType::ModeEdit)
            continue;
        QWidget* viewport = table->findChild<QScrollArea*>(QStringLiteral("csv-vscroll"))->viewport();
        // The split gives the table its half, and the rows follow, as the
        // event loop lays them out.
        QWidget* row = nullptr;
        // The row is fetched again on each try because parsing may have replaced it. Requiring
        // more than 250 px keeps a row that matches a still narrow viewport from passing too
        // early.
        ASSERT_TRUE(wait_until([&] {
            row = table->findChild<QWidget*>(QStringLiteral("csv-row-0"));
            return row && viewport->width() > 250 && row->width() == viewport->width();
        })) << (row ? row->width() : 0)
            << " of " << viewport->width();

        // Ink in the third column (each column is at least 60 px wide).
        const QImage image = row->grab().toImage();
        // The top right pixel serves as the background colour. If the row's contents were cut
        // short, the columns scanned below would show nothing but this colour.
        const QRgb background = image.pixel(image.width() - 1, 0);
        int ink = 0;
        // Two columns at their least width of 60 px end at 120, so the scan starts beyond them at
        // 150. The lower bound of the two limits keeps pixel() inside a row of, say, 255 px.
        for (int x = 150; x < std::min(image.width(), 260); ++x)
            for (int y = 0; y < image.height(); ++y)
                ink += image.pixel(x, y) != background;
        EXPECT_GT(ink, 5);
    }
}

TEST_F(ShellTest, ATruncatedCsvTableShowsItsBadgeOutsideEditMode)
{
    std::string text = "n,v\n";
    // Counting from 0 to 100000 inclusive makes 100001 data rows, one more than the table shows.
    // The tooltip's 100003 equals the header, these rows and the empty piece after the final line
    // break.
    for (int i = 0; i <= 100000; ++i)
        text += std::to_string(i) + ",x\n";
    MainWindow& window = open_window({write_file("big.csv", text)});
    auto* badge = window.findChild<QLabel*>(QStringLiteral("csv-truncated"));
    ASSERT_NE(badge, nullptr);
    shell().dispatch(Action(ActionType::ModePreview));
    // The first wait gets a longer limit, as the whole large file has to be parsed before the
    // badge can appear.
    ASSERT_TRUE(wait_until([&] { return badge->isVisible(); }, 20000));
    EXPECT_EQ(badge->text(), "表格已截断");
    EXPECT_TRUE(badge->toolTip().startsWith("表格仅显示前 100000 行（文件共 100003 行）"))
        << badge->toolTip().toStdString();
    EXPECT_TRUE(badge->toolTip().endsWith("切换编辑模式可查看完整内容"));

    shell().dispatch(Action(ActionType::ModeEdit));
    // In Qt, isHidden is about the widget itself: a badge that merely sits in a hidden parent
    // would not satisfy this check.
    EXPECT_TRUE(wait_until([&] { return badge->isHidden(); }));
    shell().dispatch(Action(ActionType::ModeSplit));
    EXPECT_TRUE(wait_until([&] { return badge->isVisible(); }));
    shell().dispatch(Action(ActionType::NewFile));
    EXPECT_TRUE(wait_until([&] { return badge->isHidden(); }));
}

// The bar's buttons take no keyboard focus: after a click the keys still
// reach the query box, so Enter steps and Esc closes the bar.
TEST_F(ShellTest, ClickingAFindBarButtonLeavesTheKeysInTheQueryBox)
{
    MainWindow& window = open_window({write_file("notes.md", "a A a")});
    TextDocument& document = active_text();
    press_find(window);
    QLineEdit* query = document.find().find_input();
    ASSERT_NE(query, nullptr);
    QTest::keyClicks(query, "a");
    // The search ignores case at first, so "a" matches at bytes 0, 2 and 4. The clicks below must
    // start from this finished result.
    ASSERT_TRUE(wait_until([&] { return document.find().matches().size() == 3u; }));
    const auto button = [&](const char* id) { return window.findChild<QWidget*>(QString::fromLatin1(id)); };

    // The first three clicks switch on case, whole word and pattern matching; the last steps to
    // the next match. The focus is checked after each of them, because one button that took it
    // would break the keys that follow.
    for (const char* id : {"editor-find-case", "editor-find-word", "editor-find-regex", "editor-find-next"}) {
        SCOPED_TRACE(id);
        QTest::mouseClick(button(id), Qt::LeftButton);
        pump_events(5);
        EXPECT_EQ(QApplication::focusWidget(), query);
    }
    // The switches start new searches, which must be done before matches are counted. With case
    // on, the "A" at byte 2 drops out and 0 and 4 remain.
    finish_background_work();
    EXPECT_EQ(document.find().matches().size(), 2u) << "case and whole word are on";
    EXPECT_EQ(document.editor()->selection(), (kit::ByteRange{4, 5}));
    // The selection stands on the last match, {4, 5}, so Enter wraps round to the first, {0, 1}.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(document.editor()->selection(), (kit::ByteRange{0, 1})) << "Enter after a click steps";

    // The replace row, once opened, takes the keys for the replacement.
    QTest::mouseClick(button("editor-find-expand"), Qt::LeftButton);
    pump_events(5);
    EXPECT_EQ(QApplication::focusWidget(), document.find().replace_input());
    QTest::keyClicks(QApplication::focusWidget(), "b");
    QTest::mouseClick(button("editor-replace-all"), Qt::LeftButton);
    finish_background_work();
    // The case switch is still on, so the "A" in the middle survives the replacement.
    EXPECT_EQ(document.editor()->text_utf8(), "b A b");
    EXPECT_EQ(QApplication::focusWidget(), query);
    QTest::mouseClick(button("editor-find-counter"), Qt::LeftButton);
    pump_events(5);
    EXPECT_EQ(QApplication::focusWidget(), query) << "a click on the bar's text";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(document.find().bar_open()) << "Esc closes the bar after a click on it";
    EXPECT_EQ(QApplication::focusWidget(), document.editor());
    // One undo brings back both replaced letters, so replacing all counts as a single editing
    // step.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document.editor()->text_utf8(), "a A a") << "Ctrl+Z reaches the editor again";

    // Esc closes the bar from the replacement too.
    press_find(window);
    QTest::mouseClick(button("editor-find-expand"), Qt::LeftButton);
    pump_events(5);
    // Must hold before Esc is sent, or the key would reach another widget and the check below
    // would prove nothing about the replacement box.
    ASSERT_EQ(QApplication::focusWidget(), document.find().replace_input());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(document.find().bar_open());
}
