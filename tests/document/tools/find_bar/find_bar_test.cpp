#include "src/document/document_body.h"
#include "src/document/document_file.h"
#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/document/tools/find_bar/editor_marks.h"
#include "src/document/tools/find_bar/find_bar_view.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/code_editor.h"
#include "src/kit/executor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace scrivlet;
using scrivlet::test::pump_events;
using scrivlet::test::wait_until;

namespace {

class FindBarTest : public ::testing::Test {
protected:
    void open_document(std::string text)
    {
        DocumentSource source;
        source.text = std::move(text);
        source.untitled_number = 1;
        show_document(std::move(source));
    }
    // Read as a long text, which keeps no shared copy beside the editor.
    void open_long_document(std::string text)
    {
        loaded_.path = "long.txt";
        loaded_.text = std::move(text);
        loaded_.size = large_text_threshold + 1;
        DocumentSource source;
        source.loaded = &loaded_;
        show_document(std::move(source));
    }
    void show_document(DocumentSource source)
    {
        view_ = std::make_unique<TextDocument>(std::move(source));
        body_ = new DocumentBody(*view_, new QWidget, &window_);
        body_->resize(900, 600);
        window_.resize(900, 600);
        window_.show();
        QApplication::setActiveWindow(&window_);
        pump_events(10);
    }
    void TearDown() override
    {
        delete body_;
        view_.reset();
    }

    FindController& find() { return view_->find(); }
    kit::CodeEditor& editor() { return *view_->editor(); }
    template <typename T>
    T* widget(const char* id)
    {
        return body_->findChild<T*>(QString::fromLatin1(id));
    }
    QString counter()
    {
        pump_events(1);
        return widget<QLabel>("editor-find-counter")->text();
    }
    void type_query(const QString& text)
    {
        find().find_input()->setText(text);
        find().search_in_background();
        scrivlet::test::finish_background_work();
    }
    // Lands every search under way, with the acts and keys waiting for it.
    static void land_searches() { scrivlet::test::finish_background_work(); }
    // The stretches the editor paints as matches.
    static constexpr unsigned long every_match = 20;
    static constexpr unsigned long current_match = 21;
    std::vector<find::MatchRange> highlighted(unsigned long layer = every_match)
    {
        std::vector<find::MatchRange> ranges;
        const auto length = static_cast<unsigned long>(editor().length());
        for (unsigned long at = 0; at < length;) {
            const auto end = static_cast<unsigned long>(
                editor().SendScintilla(QsciScintillaBase::SCI_INDICATOREND, layer, static_cast<long>(at)));
            if (editor().SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, layer, static_cast<long>(at)) != 0)
                ranges.push_back({at, end});
            if (end <= at)
                break;
            at = end;
        }
        return ranges;
    }
    void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, key, modifiers);
    }
    int y_of(std::size_t position)
    {
        return static_cast<int>(
            editor().SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(position)));
    }
    int x_of(std::size_t position)
    {
        return static_cast<int>(
            editor().SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(position)));
    }
    // The current match's orange, over the dark or light background, covers
    // most of the match of `bytes` bytes at `position` (three-byte
    // characters, which may wrap onto two rows) as the view is drawn now.
    bool current_match_painted_at(std::size_t position, std::size_t bytes = 9)
    {
        const QImage view = editor().viewport()->grab().toImage();
        const int height = static_cast<int>(editor().SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
        int area = 0;
        int tinted = 0;
        for (std::size_t character = position; character < position + bytes; character += 3) {
            const int top = y_of(character);
            // The last character of a row ends where the next row starts.
            const int right = y_of(character + 3) == top ? x_of(character + 3) : x_of(character) + height;
            if (top < 0 || top + height > view.height())
                return false;
            for (int y = top; y < top + height; ++y) {
                for (int x = x_of(character); x < std::min(right, view.width()); ++x) {
                    const QColor pixel = view.pixelColor(x, y);
                    tinted += pixel.red() > pixel.blue() + 30 ? 1 : 0;
                    ++area;
                }
            }
        }
        return area > 0 && tinted > area / 3;
    }

    QWidget window_;
    LoadedText loaded_;
    std::unique_ptr<TextDocument> view_;
    DocumentBody* body_ = nullptr;
};

TEST_F(FindBarTest, OpeningSeedsFromASingleLineSelectionOnly)
{
    open_document("foo bar\nfoo");
    editor().select({0, 3});
    find().open(false);
    EXPECT_EQ(find().query(), "foo");
    EXPECT_TRUE(wait_until([&] { return counter() == "1/2"; }));
    EXPECT_TRUE(widget<QWidget>("editor-find-bar")->isVisible());
    EXPECT_EQ(editor().selection(), (kit::ByteRange{0, 3})) << "searching never moves the selection";

    find().close();
    editor().select({0, 9});
    find().open(false);
    EXPECT_EQ(find().query(), "foo") << "a selection over two lines keeps the query";
    find().find_input()->deselect();
    editor().select({4, 7});
    find().open(false);
    EXPECT_EQ(find().query(), "foo") << "open again re-selects instead of seeding";
    EXPECT_EQ(find().find_input()->selectedText(), "foo");
}

TEST_F(FindBarTest, ReplaceCommandNeverSeedsAndFocusesByQuery)
{
    open_document("alpha beta");
    editor().select({0, 5});
    find().open(true);
    EXPECT_EQ(find().query(), "");
    EXPECT_TRUE(find().replace_row_open());
    pump_events(5);
    EXPECT_TRUE(find().find_input()->hasFocus());
    find().close();
    find().find_input()->setText("beta");
    find().open(true);
    pump_events(5);
    EXPECT_TRUE(find().replace_input()->hasFocus());
}

// Keys typed at once after the command reach the editor before the bar has
// shown; they are the query's, and the text keeps its bytes.
TEST_F(FindBarTest, KeysTypedBeforeTheBarShowsGoToItsInput)
{
    open_document("alpha zeta");
    editor().setFocus();
    pump_events(5);
    const std::uint64_t revision = view_->revision();
    find().open(false);
    for (const char key : {'z', 'e'})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(find().query(), "ze");
    EXPECT_EQ(view_->revision(), revision);
    EXPECT_EQ(editor().text_utf8(), "alpha zeta");
    EXPECT_TRUE(wait_until([&] { return counter() == "1/1"; }));
    EXPECT_TRUE(find().find_input()->hasFocus());

    QTest::keyClick(find().find_input(), Qt::Key_Escape);
    pump_events(5);
    QTest::keyClick(&editor(), Qt::Key_X);
    EXPECT_EQ(editor().text_utf8(), "xalpha zeta") << "with the bar closed, keys are the text's again";
}

TEST_F(FindBarTest, StepsWrapAroundAndEnterKeysStep)
{
    open_document("a a a");
    find().open(false);
    type_query("a");
    EXPECT_EQ(counter(), "1/3");
    EXPECT_EQ(editor().selection(), (kit::ByteRange{0, 0})) << "nothing selected until a step";
    press(find().find_input(), Qt::Key_Return);
    EXPECT_EQ(find().current(), 1u);
    EXPECT_EQ(editor().selection(), (kit::ByteRange{2, 3}));
    find().step(1);
    find().step(1);
    EXPECT_EQ(find().current(), 0u);
    press(find().find_input(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(find().current(), 2u);
    EXPECT_EQ(counter(), "3/3");
    // A step moves the current match's highlight alone; every match stays lit.
    EXPECT_EQ(highlighted(current_match), (std::vector<find::MatchRange>{{4, 5}}));
    EXPECT_EQ(highlighted(), (std::vector<find::MatchRange>{{0, 1}, {2, 3}, {4, 5}}));
    find().step(-1);
    EXPECT_EQ(highlighted(current_match), (std::vector<find::MatchRange>{{2, 3}}));
    EXPECT_EQ(highlighted(), (std::vector<find::MatchRange>{{0, 1}, {2, 3}, {4, 5}}));
}

TEST_F(FindBarTest, CounterShowsEmptyNoResultAndErrors)
{
    open_document("abc");
    find().open(false);
    EXPECT_EQ(counter(), "");
    type_query("zzz");
    EXPECT_EQ(counter(), "无结果");
    EXPECT_FALSE(widget<QToolButton>("editor-find-next")->isEnabled());
    EXPECT_TRUE(widget<QToolButton>("editor-find-close")->isEnabled());
    widget<QToolButton>("editor-find-regex")->click();
    type_query("(");
    EXPECT_EQ(counter(), "正则表达式无效");
    EXPECT_FALSE(widget<QToolButton>("editor-find-select-all")->isEnabled());
    type_query("b");
    EXPECT_EQ(counter(), "1/1");
    EXPECT_TRUE(widget<QToolButton>("editor-find-regex")->isChecked());
}

TEST_F(FindBarTest, CappedSearchShowsEllipsisAndSelectAllStopsAt5000)
{
    open_document(std::string(25000, 'x'));
    find().open(false);
    type_query("x");
    EXPECT_EQ(counter(), "1/20000…");
    press(find().find_input(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(editor().SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 5000);
    EXPECT_EQ(editor().selection(), (kit::ByteRange{0, 1}));
    EXPECT_TRUE(find().bar_open());
}

TEST_F(FindBarTest, EditsReRunTheSearchAfterTheDelay)
{
    open_document("one two");
    find().open(false);
    type_query("o");
    EXPECT_EQ(find().matches().size(), 2u);
    pump_events(1);
    editor().setFocus();
    editor().select({7, 7});
    QTest::keyClicks(&editor(), "oo");
    EXPECT_EQ(find().matches().size(), 2u) << "the list lags until the delay passes";
    EXPECT_TRUE(wait_until([&] { return find().matches().size() == 4u; }));

    find().close();
    QTest::keyClicks(&editor(), "o");
    scrivlet::test::run_delayed_work_now(*view_);
    EXPECT_TRUE(find().matches().empty()) << "a closed bar does not search";
}

// A composition, in the text or in the query, is searched only once it is
// committed.
TEST_F(FindBarTest, ACompositionIsSearchedOnlyOnceCommitted)
{
    open_document("中文");
    find().open(false);
    const auto compose = [](QWidget* target, const QString& preedit, const QString& commit) {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QApplication::sendEvent(target, &event);
    };
    compose(find().find_input(), QStringLiteral("zhong"), {});
    EXPECT_EQ(find().find_input()->text(), QString());
    compose(find().find_input(), {}, QStringLiteral("中"));
    EXPECT_EQ(find().find_input()->text(), QStringLiteral("中"));
    ASSERT_TRUE(wait_until([&] { return find().matches().size() == 1u; }));

    editor().select({6, 6});
    const std::uint64_t revision = view_->revision();
    compose(&editor(), QStringLiteral("zhong"), {});
    EXPECT_EQ(view_->revision(), revision);
    compose(&editor(), {}, QStringLiteral("中"));
    EXPECT_TRUE(wait_until([&] { return find().matches().size() == 2u; }));
}

// Searches after edits run on the pool; an edit while one runs drops its
// result, so neither the count nor the highlights ever show an older text.
TEST_F(FindBarTest, AnEditDuringASearchShowsOnlyTheNewestText)
{
    open_document("one two");
    find().open(false);
    type_query("o");
    pump_events(1);
    editor().setFocus();
    editor().select({7, 7});
    QTest::keyClicks(&editor(), " o");
    find().search_in_background();
    QTest::keyClicks(&editor(), " O");
    kit::wait_for_background_work();
    EXPECT_NE(counter(), "1/3") << "the result for \"one two o\" was shown after the text changed";

    EXPECT_TRUE(wait_until([&] { return counter() == "1/4"; }));
    const std::vector<find::MatchRange> expected{{0, 1}, {6, 7}, {8, 9}, {10, 11}};
    EXPECT_EQ(find().matches(), expected);
    EXPECT_EQ(highlighted(), expected);

    widget<QToolButton>("editor-find-case")->click();
    QTest::keyClicks(&editor(), " o");
    const std::vector<find::MatchRange> case_sensitive{{0, 1}, {6, 7}, {8, 9}, {12, 13}};
    EXPECT_TRUE(wait_until([&] { return highlighted() == case_sensitive; }))
        << "the case option holds for searches after edits";
    EXPECT_EQ(counter(), "1/4");
}

// An act right after an edit or a new query, before the search that follows
// it, acts on the text and the query as they are now.
TEST_F(FindBarTest, ActsRightAfterAnEditOrANewQueryNeverUseOldMatches)
{
    open_document("a a a");
    find().open(true);
    type_query("a");
    find().replace_input()->setText("X");
    pump_events(1);
    editor().setFocus();
    editor().select({0, 0});
    QTest::keyClicks(&editor(), "b");
    press(find().replace_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "bX a a");
    EXPECT_EQ(counter(), "1/2");
    EXPECT_EQ(highlighted(), (std::vector<find::MatchRange>{{3, 4}, {5, 6}}));

    editor().select({0, 0});
    QTest::keyClicks(&editor(), "cc");
    find().step(1);
    land_searches();
    EXPECT_EQ(editor().selection(), (kit::ByteRange{7, 8}));

    // Enter at once after typing a new query steps through its matches.
    view_->set_editor_text("ab ab cd cd cd");
    type_query("ab");
    find().find_input()->setText("cd");
    press(find().find_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().selection(), (kit::ByteRange{9, 11}));
    EXPECT_EQ(counter(), "2/3");
}

// Enter before the search for the query lands waits for it instead of
// searching on the UI thread; every key after it waits too, and each then
// does what it would have done had the search ended at once.
TEST_F(FindBarTest, KeysAfterAnEarlyEnterWaitForTheResultAndKeepTheirOrder)
{
    open_document("x a b a c a");
    find().open(false);
    pump_events(5);
    ASSERT_TRUE(find().find_input()->hasFocus());
    const std::uint64_t revision = view_->revision();
    find().find_input()->setText("a");
    press(find().find_input(), Qt::Key_Return);
    press(find().find_input(), Qt::Key_Return);
    QTest::keyClicks(&editor(), "YZ");
    EXPECT_EQ(editor().selection(), (kit::ByteRange{0, 0})) << "no step before the result";
    EXPECT_EQ(view_->revision(), revision) << "no key edits the text under a waiting step";

    land_searches();
    EXPECT_EQ(editor().text_utf8(), "x a b a c YZ") << "two steps, then the keys over the match they selected";
    EXPECT_EQ(find().query(), "a");

    // As from the keyboard, each key goes to the widget that has the focus
    // once the keys before it are done: Escape closes the bar, so the next
    // key goes into the text.
    view_->set_editor_text("x a b a");
    find().open(false);
    pump_events(5);
    find().find_input()->setText("b");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Q})
        press(QApplication::focusWidget(), key);
    EXPECT_TRUE(find().bar_open());
    land_searches();
    EXPECT_FALSE(find().bar_open());
    EXPECT_EQ(editor().text_utf8(), "x a q a");
    EXPECT_EQ(find().query(), "b");
}

// An edit or a new query between Enter and the result ends that search; the
// step lands on the newest text and query.
TEST_F(FindBarTest, AnEditOrQueryAfterAnEarlyEnterGetsTheStep)
{
    open_document("x a b a");
    find().open(false);
    pump_events(5);
    find().find_input()->setText("a");
    press(find().find_input(), Qt::Key_Return);
    editor().replace_range({0, 0}, "a ");
    land_searches();
    EXPECT_EQ(editor().selection(), (kit::ByteRange{4, 5})) << "the second match of \"a x a b a\"";
    EXPECT_EQ(counter(), "2/3");

    press(find().find_input(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor().selection(), (kit::ByteRange{0, 1})) << "with the matches current a step is at once";

    view_->set_editor_text("b a b a b");
    find().find_input()->setText("a");
    press(find().find_input(), Qt::Key_Return);
    find().find_input()->setText("b");
    land_searches();
    EXPECT_EQ(editor().selection(), (kit::ByteRange{4, 5}));
    EXPECT_EQ(counter(), "2/3");
}

// Opening the bar and toggling an option search on the pool. Until the search
// ends the counter gives no verdict, and an act at once uses the query and
// options as they are now.
TEST_F(FindBarTest, OpeningAndOptionsSearchInTheBackground)
{
    open_document("Ab ab AB x");
    const std::vector<find::MatchRange> every_case{{0, 2}, {3, 5}, {6, 8}};
    editor().select({3, 5});
    find().open(false);
    EXPECT_TRUE(wait_until([&] { return counter() == "1/3"; }));
    EXPECT_EQ(highlighted(), every_case);

    find().close();
    find().open(false);
    // Nothing but the UI thread shows a result, so none is in yet.
    body_->findChild<FindBarView*>()->render();
    EXPECT_EQ(widget<QLabel>("editor-find-counter")->text(), "") << "no result claimed before the search ends";
    EXPECT_TRUE(wait_until([&] { return counter() == "1/3"; }));
    EXPECT_EQ(highlighted(), every_case);

    widget<QToolButton>("editor-find-case")->click();
    editor().select({0, 0});
    press(find().find_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().selection(), (kit::ByteRange{3, 5})) << "Enter steps through the new option's matches";
    EXPECT_EQ(counter(), "1/1");
    EXPECT_EQ(highlighted(), (std::vector<find::MatchRange>{{3, 5}}));
    EXPECT_TRUE(widget<QToolButton>("editor-find-case")->isChecked());

    widget<QToolButton>("editor-find-case")->click();
    EXPECT_TRUE(wait_until([&] { return counter() == "1/3"; }));
    EXPECT_EQ(highlighted(), every_case);
    widget<QToolButton>("editor-find-regex")->click();
    find().find_input()->setText("(");
    EXPECT_TRUE(wait_until([&] { return counter() == "正则表达式无效"; }));
    EXPECT_TRUE(highlighted().empty());
}

// A long text is searched on the pool over its shared copy too; an edit
// during the search ends with the newest text's matches.
TEST_F(FindBarTest, ALongTextIsSearchedInTheBackgroundAndAnEditWins)
{
    std::string text;
    while (text.size() < 768 * 1024)
        text += std::string(63, '.') + '\n';
    const std::uint64_t middle = text.size() / 2 + 8;
    const std::uint64_t last = text.size() - 7;
    text.replace(middle, 6, "needle");
    text.replace(last, 6, "needle");
    open_long_document(std::move(text));
    ASSERT_TRUE(view_->file().large_text);
    find().open(false);
    find().find_input()->setText("needle");
    find().search_in_background();
    editor().replace_range({0, 0}, "needle ");
    const std::vector<find::MatchRange> after_edit{{0, 6}, {middle + 7, middle + 13}, {last + 7, last + 13}};
    EXPECT_TRUE(wait_until([&] { return highlighted() == after_edit; }));
    EXPECT_EQ(counter(), "1/3");

    // Another option searches the text as it is now, and so does Enter right
    // after an edit.
    widget<QToolButton>("editor-find-word")->click();
    editor().replace_range({0, 7}, "");
    press(find().find_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().selection(), (kit::ByteRange{last, last + 6}));
    EXPECT_EQ(counter(), "2/2");
}

TEST_F(FindBarTest, ReplaceCurrentIsLiteralAndMovesToTheNextMatch)
{
    open_document("a a a");
    find().open(true);
    type_query("a");
    find().step(1);
    find().replace_input()->setText("$0X");
    press(find().replace_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "a $0X a");
    EXPECT_EQ(find().current(), 1u);
    EXPECT_EQ(find().matches()[1].start, 6u);

    // A replacement that holds the query moves on past itself.
    find().close();
    view_->set_editor_text("a a a");
    find().open(true);
    type_query("a");
    find().replace_input()->setText("aa");
    press(find().replace_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "aa a a");
    EXPECT_EQ(counter(), "3/4");
    press(find().replace_input(), Qt::Key_Return);
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "aa aa a");
    EXPECT_EQ(counter(), "5/5");
}

TEST_F(FindBarTest, ReplaceAllIsOneUndoStepWithTheCaretAtTheStart)
{
    open_document("key=value\nk2=v2");
    find().open(true);
    widget<QToolButton>("editor-find-regex")->click();
    type_query("(\\w+)=(\\w+)");
    find().replace_input()->setText("$2=$1");
    editor().select({5, 5});
    widget<QToolButton>("editor-replace-all")->click();
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "value=key\nv2=k2");
    EXPECT_EQ(editor().selection(), (kit::ByteRange{0, 0}));
    editor().undo();
    EXPECT_EQ(editor().text_utf8(), "key=value\nk2=v2");

    find().find_input()->clear();
    find().replace_all();
    EXPECT_EQ(editor().text_utf8(), "key=value\nk2=v2") << "an empty query replaces nothing";
}

// Replace-all computes the new text on the pool; keys typed meanwhile wait,
// and each then does what it would have done had the text gone in at once.
TEST_F(FindBarTest, KeysAfterReplaceAllWaitForTheNewTextAndKeepTheirOrder)
{
    open_document("a b a");
    find().open(true);
    pump_events(5);
    ASSERT_TRUE(find().find_input()->hasFocus());
    type_query("a");
    find().replace_input()->setText("ab");
    const std::uint64_t revision = view_->revision();
    widget<QToolButton>("editor-replace-all")->click();
    press(find().find_input(), Qt::Key_Return);
    QTest::keyClicks(&editor(), "Q");
    EXPECT_EQ(view_->revision(), revision) << "nothing reaches the text before the new text";
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "ab b Qb") << "the new text, a step to its second match, then the key over it";
    EXPECT_EQ(counter(), "2/2") << "the step counts the new text's matches";

    // Closing the bar drops the replacement and lets the keys go on.
    type_query("b");
    find().replace_input()->setText("c");
    editor().select({0, 0});
    widget<QToolButton>("editor-replace-all")->click();
    QTest::keyClicks(&editor(), "R");
    find().close();
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "Rab b Qb");
}

// The new text goes in only over the text it was computed from; a search
// that gives up part-way replaces nothing.
TEST_F(FindBarTest, ReplaceAllPutsInOnlyAResultForTheTextAsItIs)
{
    open_document("a b a");
    find().open(true);
    type_query("a");
    find().replace_input()->setText("ab");
    widget<QToolButton>("editor-replace-all")->click();
    // As a paste with the mouse would, which no held key stops.
    editor().replace_range({0, 0}, "a ");
    land_searches();
    EXPECT_EQ(editor().text_utf8(), "ab ab b ab");
    editor().undo();
    EXPECT_EQ(editor().text_utf8(), "a a b a") << "the edit, then the replacement as one step";

    // The search stops at its limit before the stretch where the engine
    // gives up; replacing goes on to it.
    const std::string text = std::string(20001, 'x') + std::string(40, 'a') + "!";
    view_->set_editor_text(text);
    widget<QToolButton>("editor-find-regex")->click();
    type_query("x|(a+)+$");
    ASSERT_EQ(counter(), "1/20000…");
    find().replace_input()->setText("y");
    widget<QToolButton>("editor-replace-all")->click();
    land_searches();
    EXPECT_EQ(counter(), "正则表达式无效");
    EXPECT_EQ(editor().text_utf8(), text);
}

TEST_F(FindBarTest, EscapeInEitherInputClosesAndKeepsQueryAndOptions)
{
    open_document("Hello hello");
    find().open(true);
    widget<QToolButton>("editor-find-case")->click();
    type_query("hello");
    EXPECT_EQ(find().matches().size(), 1u);
    press(find().replace_input(), Qt::Key_Escape);
    EXPECT_FALSE(find().bar_open());
    EXPECT_FALSE(find().replace_row_open());
    pump_events(5);
    EXPECT_FALSE(widget<QWidget>("editor-find-bar")->isVisible());
    EXPECT_TRUE(editor().hasFocus());

    find().open(false);
    EXPECT_EQ(find().query(), "hello");
    EXPECT_TRUE(widget<QToolButton>("editor-find-case")->isChecked());
    EXPECT_TRUE(wait_until([&] { return counter() == "1/1"; }));
    EXPECT_EQ(highlighted(), (std::vector<find::MatchRange>{{6, 11}}));
}

TEST_F(FindBarTest, BarFloatsAtTheTopRightOfTheEditorPane)
{
    open_document("text");
    const QRect editor_area = editor().geometry();
    const QRect text_area = editor().viewport()->geometry();
    find().open(false);
    pump_events(5);
    const QWidget* bar = widget<QWidget>("editor-find-bar");
    const QWidget* pane = body_->editor_pane();
    EXPECT_EQ(bar->parentWidget(), pane);
    EXPECT_EQ(bar->y(), 8);
    EXPECT_EQ(bar->x() + bar->width(), pane->width() - 18);
    EXPECT_EQ(bar->width(), 430);
    // A narrower text would wrap every line again.
    EXPECT_EQ(editor().geometry(), editor_area);
    EXPECT_EQ(editor().viewport()->geometry(), text_area);
    find().close();
    pump_events(5);
    EXPECT_EQ(editor().viewport()->geometry(), text_area);
}

// A writer keeps a paragraph on one line, which wraps over many rows. Each
// road that selects a match deep in it or moves the caret there shows the
// row that holds it: a step puts that row 80 px below the top, with the
// match painted; a replacement, an outline jump and an undo scroll to it.
TEST_F(FindBarTest, EveryRoadToAPlaceDeepInAWrappedLineShowsItsRow)
{
    std::string paragraph;
    while (paragraph.size() < 10 * 1024)
        paragraph += "中文写作者把一整段放在一行里，";
    std::string text;
    for (int line = 0; line < 30; ++line)
        text += "第 " + std::to_string(line) + " 行\n";
    text += paragraph + "目标词。\n";
    for (int section = 0; section < 4; ++section)
        text += paragraph + "\n";
    const std::size_t heading = text.size();
    text += "# 标题\n尾行\n";
    open_document(text);
    pump_events(20);
    const long height = editor().SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL);
    // Once drawn.
    const auto expect_in_view = [&](std::size_t position, const char* road) {
        editor().grab();
        EXPECT_GE(y_of(position), 0) << road;
        EXPECT_LE(y_of(position) + height, editor().viewport()->height()) << road;
    };
    // At the top, with every line to wrap again at a new width, as just
    // after opening or a resize.
    int width = editor().width();
    const auto to_top = [&] {
        editor().SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0UL);
        pump_events(5);
        width += width % 2 == 0 ? -11 : 11;
        editor().resize(width, editor().height());
    };
    const std::size_t target = text.find("目标词");

    find().open(false);
    type_query(QStringLiteral("目标词"));
    find().step(1);
    EXPECT_EQ(editor().selection(), (kit::ByteRange{target, target + std::string("目标词").size()}));
    EXPECT_EQ(y_of(target) / height, (FindController::reveal_offset_px + height / 2) / height) << "80 px below the top";
    EXPECT_TRUE(current_match_painted_at(target));

    to_top();
    find().open(true);
    find().replace_input()->setText(QStringLiteral("替换后"));
    type_query(QStringLiteral("目标词"));
    press(find().replace_input(), Qt::Key_Return);
    EXPECT_EQ(editor().text_utf8().substr(target, std::string("替换后").size()), "替换后");
    expect_in_view(editor().cursor(), "a replacement");

    to_top();
    view_->outline_jump(heading, heading + 1);
    EXPECT_EQ(editor().cursor(), heading);
    expect_in_view(heading, "an outline jump");

    to_top();
    QTest::keyClick(&editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor().text_utf8(), text);
    expect_in_view(editor().cursor(), "an undo");
}

// A line too long to show whole shows 20,000 bytes of itself. A step to a
// match in a hidden part shows the part around it, with the note saying
// from which character, and paints the match; a step back to the line's
// start shows the start again.
TEST_F(FindBarTest, AStepToAMatchDeepInALongLineSelectsItAndBack)
{
    std::string line = "开头目标词";
    while (line.size() < 100 * 1024)
        line += "中文写作者把一整段放在一行里，";
    // Every character is three bytes.
    const std::size_t deep = line.size() - 3 * 1000;
    line.insert(deep, "目标词");
    const std::string head = "标题\n";
    open_document(head + line + "\n尾行\n");
    pump_events(20);
    const std::size_t first = head.size() + std::string("开头").size();
    const std::size_t second = head.size() + deep;
    const std::size_t match = std::string("目标词").size();

    find().open(false);
    type_query(QStringLiteral("目标词"));
    ASSERT_TRUE(wait_until([&] { return counter() == QStringLiteral("1/2"); })) << counter().toStdString();

    find().step(1);
    EXPECT_EQ(counter(), QStringLiteral("2/2"));
    EXPECT_EQ(editor().selection(), (kit::ByteRange{second, second + match}));
    EXPECT_EQ(editor().range_text(second, second + match), "目标词");

    find().step(1);
    EXPECT_EQ(counter(), QStringLiteral("1/2"));
    EXPECT_EQ(editor().selection(), (kit::ByteRange{first, first + match}));
}

// Every search paints the matches again, and a theme change restyles them.
// That must leave a wrapped text wrapped: otherwise the library wraps every
// line once more, seconds for a long text, and the first caret move waits for
// all of them. How far it lays out shows in how far it asks for styles.
TEST(FindMarks, RepaintingTheMatchesLeavesAWrappedTextWrapped)
{
    std::string text;
    for (int line = 0; line < 2000; ++line)
        text += "line " + std::to_string(line) + " holds words enough to wrap in a narrow editor\n";
    QWidget window;
    window.resize(300, 300);
    kit::CodeEditor editor(&window);
    editor.resize(300, 300);
    editor.set_soft_wrap(true);
    style_find_highlights(editor);
    editor.set_initial_value(text);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Scrolling to the last line wraps every line at once.
    editor.ensureLineVisible(editor.lines() - 1);
    editor.setCursorPosition(0, 0);
    editor.ensureLineVisible(0);
    pump_events(5);

    long farthest = 0;
    QObject::connect(&editor, &QsciScintillaBase::SCN_STYLENEEDED,
        [&](int position) { farthest = std::max<long>(farthest, position); });
    const std::vector<find::MatchRange> matches{{0, 4}, {70, 74}, {text.size() - 20, text.size() - 16}};
    for (const std::size_t current : {0, 1, 2}) {
        paint_find_highlights(editor, matches, current);
        style_find_highlights(editor);
        pump_events(5);
    }
    editor.setCursorPosition(editor.lines() - 1, 0);
    const auto beyond_first_screens = static_cast<long>(text.size() / 10);
    EXPECT_LT(farthest, beyond_first_screens) << "the lines out of view were wrapped again";
}

} // namespace
