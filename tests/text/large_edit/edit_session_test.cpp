// One large document being edited without a window: an edit is checked
// whole before anything is written, undo and redo bring back the text and
// the selections together, and a composition reaches the document once,
// when it is committed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/text/large_edit/edit_session.h"
#include "tests/engine/engine_test_support.h"

namespace scrivlet::large_editor {
namespace {

// Test fixture: `session->` reaches the EditSession, `session.` the fixture's own helpers. The
// directory is declared before the session because members are destroyed in reverse order, so the
// session is gone before the directory that holds its file.
struct Session {
    engine::testing::TempDir dir;
    std::optional<EditSession> session;

    explicit Session(const std::string& text)
    {
        engine::testing::write_file(dir / "a.txt", text);
        session.emplace(engine::testing::open_document(dir / "a.txt"), false);
    }

    EditSession* operator->() { return &*session; }

    // The two readers differ on purpose: this one goes through the session and includes a
    // composition's marked text, while stored() asks the document itself. A failed read comes back
    // as "?", which matches none of the expected texts, so it shows up as a failed comparison.
    std::string shown() { return session->read_all().value_or("?"); }
    std::string stored() { return engine::testing::document_text(session->text().document()); }
};

// Each case is refused for a different reason, and afterwards the text, the history, the dirty
// flag and the number of selections must all be as they were before the call.
TEST(EditSessionTest, ARefusedEditChangesNothing)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Selection> extras;
        std::vector<EditRange> ranges;
        std::string inserted;
        EditErrorCode code;
    };
    std::vector<Selection> carets;
    // Starts at 1 because the primary caret takes offset 0; with it these 255 extras make 256
    // carets, all at different places.
    for (std::uint64_t i = 1; i < 256; ++i)
        carets.push_back({i, i});
    // The first range ends after byte 1 of a three-byte character. In the second case 256 carets
    // times 4097 bytes is 1048832, which is 256 bytes over 1 MiB, though each insertion alone is
    // small; 4096 bytes apiece would come to exactly 1 MiB.
    const Case cases[] = {
        {"inside a character", "\xE4\xB8\xAD", {}, {{0, 1, true}}, "", EditErrorCode::Misaligned},
        {"more than 1 MiB in all", std::string(300, 'a'), carets, {}, std::string(4097, 'b'),
            EditErrorCode::TransactionTooLarge},
    };
    for (const Case& c : cases) {
        Session session(c.text);
        session->model().set_selections({0, 0}, c.extras);
        // A case without ranges goes through replace_text with no range, which writes at every
        // selection; the others hand their ranges straight to apply_edit.
        const EditResult result = c.ranges.empty() ? session->replace_text(std::nullopt, c.inserted)
                                                   : session->apply_edit(c.ranges, c.inserted);
        ASSERT_FALSE(result) << c.name;
        // The error is a variant, so its alternative is asserted first; std::get on the wrong one
        // would throw instead of reporting the case by name.
        ASSERT_TRUE(std::holds_alternative<EditError>(result.error())) << c.name;
        EXPECT_EQ(std::get<EditError>(result.error()).code, c.code) << c.name;
        EXPECT_EQ(session.stored(), c.text) << c.name;
        EXPECT_TRUE(session->model().undo_stack().empty()) << c.name;
        EXPECT_FALSE(session->text().is_dirty()) << c.name;
        EXPECT_EQ(session->model().extra_selections().size(), c.extras.size()) << c.name;
    }
}

// Two carets are typed at in one edit, which must be undone and redone as one step, with the
// carets going back and forth along with the text.
TEST(EditSessionTest, UndoAndRedoBringBackTheTextAndTheSelections)
{
    Session session("ab\ncd");
    session->model().set_selections({1, 1}, {{4, 4}});
    const EditResult typed = session->replace_text(std::nullopt, "XY");
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->text_changed);
    EXPECT_EQ(session.stored(), "aXYb\ncXYd");
    // The primary moves from 1 to 3 by its own two bytes. The extra caret moves from 4 to 8: two
    // bytes for the insertion before it and two for its own.
    EXPECT_EQ(session->model().head(), 3U);
    ASSERT_EQ(session->model().extra_selections().size(), 1U);
    EXPECT_EQ(session->model().extra_selections()[0].head, 8U);
    EXPECT_TRUE(session->text().is_dirty());

    // An edit that neither removes nor inserts leaves the history alone.
    const EditResult nothing = session->apply_edit({{2, 2, true}}, "");
    // An edit that does nothing still succeeds; only text_changed tells it from a real one.
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->text_changed);
    // The count of 1 also shows that typing at two carets made a single entry.
    EXPECT_EQ(session->model().undo_stack().size(), 1U);

    // The argument gives the direction: true undoes, false redoes. The result tells whether there
    // was an entry to step over, so the second undo below yields false.
    EXPECT_EQ(session->step_history(true), true);
    EXPECT_EQ(session.stored(), "ab\ncd");
    // Undoing back to the text as opened clears the dirty flag, and the redo further down sets it
    // again.
    EXPECT_FALSE(session->text().is_dirty());
    EXPECT_EQ(session->model().primary(), (Selection{1, 1}));
    EXPECT_EQ(session->model().extra_selections(), (std::vector<Selection>{{4, 4}}));
    EXPECT_EQ(session->step_history(true), false);

    EXPECT_EQ(session->step_history(false), true);
    EXPECT_EQ(session.stored(), "aXYb\ncXYd");
    EXPECT_EQ(session->model().head(), 3U);
    EXPECT_TRUE(session->text().is_dirty());
}

TEST(EditSessionTest, ACompositionReachesTheDocumentOnceWhenCommitted)
{
    Session session("ab");
    session->model().move_caret(1, false);
    ASSERT_TRUE(session->mark(std::nullopt, "ni", std::nullopt));
    // Without a range the new marked text takes the place of the one before, so "ni" goes and
    // "a你b" is shown. The last argument selects inside the marked text in UTF-16 units: 0 to 1 is
    // the whole of "你", which is bytes 1 to 4 of the shown text.
    ASSERT_TRUE(session->mark(std::nullopt, "你", Utf16Range{0, 1}));
    EXPECT_EQ(session.shown(), "a你b");
    EXPECT_EQ(session.stored(), "ab");
    EXPECT_EQ(session->model().primary(), (Selection{1, 4}));

    // With a composition active, a replacement without a range swaps out the marked text and ends
    // the composition. The caret lands at 1 + 6 = 7, as each of the two characters takes three
    // bytes.
    const EditResult committed = session->replace_text(std::nullopt, "你好");
    ASSERT_TRUE(committed);
    EXPECT_FALSE(session->composition().active());
    EXPECT_EQ(session.stored(), "a你好b");
    EXPECT_EQ(session->model().head(), 7U);
    // The two marks before the commit left no entries of their own in the history.
    EXPECT_EQ(session->model().undo_stack().size(), 1U);

    // Dropped, a composition leaves the text and the caret where they were.
    ASSERT_TRUE(session->mark(std::nullopt, "x", std::nullopt));
    EXPECT_TRUE(session->drop_composition());
    // The second call finds nothing to drop and says so by returning false.
    EXPECT_FALSE(session->drop_composition());
    EXPECT_EQ(session.shown(), "a你好b");
    EXPECT_EQ(session->model().head(), 7U);
    EXPECT_EQ(session->model().undo_stack().size(), 1U);
}

// Typing merges into one history entry; a commit is an entry of its own,
// whichever way the input method ends its composition.
TEST(EditSessionTest, ACommitIsNeverMergedIntoTheTypingBeforeIt)
{
    // Both ways of committing must give the same text and the same two undo steps.
    for (const bool through_replace : {false, true}) {
        SCOPED_TRACE(through_replace ? "committed by a replacement" : "committed by unmarking");
        Session session("z");
        ASSERT_TRUE(session->replace_text(std::nullopt, "a"));
        ASSERT_TRUE(session->replace_text(std::nullopt, "b"));
        // Makes sure the two letters did merge; otherwise the undo steps below would not show that
        // the commit stayed apart from them.
        ASSERT_EQ(session->model().undo_stack().size(), 1U);
        ASSERT_TRUE(session->mark(std::nullopt, "ni", std::nullopt));
        if (through_replace) {
            ASSERT_TRUE(session->replace_text(std::nullopt, "你"));
        } else {
            ASSERT_TRUE(session->mark(std::nullopt, "你", std::nullopt));
            // Passing the caret as both anchor and head leaves a plain caret after the commit
            // instead of a selection over the new text.
            const std::uint64_t caret = session->model().head();
            ASSERT_TRUE(session->finish_composition(caret, caret));
        }
        EXPECT_EQ(session.stored(), "ab你z");
        // The first undo takes back only the committed character; the second takes back "a" and
        // "b" together.
        ASSERT_TRUE(session->step_history(true));
        EXPECT_EQ(session.stored(), "abz");
        ASSERT_TRUE(session->step_history(true));
        EXPECT_EQ(session.stored(), "z");
    }
}

// A single composition is written at every caret when it ends: "zh" goes in after "a" at 1 and
// after "b" at 3.
TEST(EditSessionTest, CompositionAtSeveralCarets)
{
    Session session("a\nb");
    session->model().set_selections({1, 1}, {{3, 3}});
    ASSERT_TRUE(session->mark(std::nullopt, "zh", std::nullopt));
    ASSERT_TRUE(session->finish_composition(session->model().anchor(), session->model().head()));
    EXPECT_EQ(session.stored(), "azh\nbzh");
}

// A press yields the offset for the caret to go to, or no offset when the press leaves the primary
// caret where it is. The extra carets are dropped by a plain press, kept by shift and added to by
// alt.
TEST(EditSessionTest, APressPlacesAddsOrExtends)
{
    struct Case {
        const char* name;
        std::uint64_t offset;
        bool alt;
        bool shift;
        std::optional<std::uint64_t> target;
        std::size_t extras;
    };
    // "ab中cd" with the primary caret at 1 and another at 6.
    const Case cases[] = {
        {"plain press", 5, false, false, 5, 0},
        {"inside a character", 3, false, false, 2, 0},
        {"shift extends", 5, false, true, 5, 1},
        {"alt adds a caret", 5, true, false, 5, 2},
        {"alt on another caret makes it the primary", 6, true, false, 6, 1},
        {"alt on the primary caret", 1, true, false, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // The literal is split because a hex escape takes in every hex digit that follows, and "c"
        // and "d" are hex digits. Offset 3 lies inside the character at bytes 2 to 5, so a press
        // there goes back to 2.
        Session session("ab\xE4\xB8\xAD"
                        "cd");
        session->model().set_selections({1, 1}, {{6, 6}});
        // Set beforehand so that the check at the end can tell whether the press cleared it: it
        // must be gone when there is a target and kept when there is none.
        session->model().set_preferred_x(3.0F);
        const auto target = session->press_target(c.offset, c.alt, c.shift);
        ASSERT_TRUE(target) << c.name;
        // There are two levels here: the assertion above checks that the call succeeded, and this
        // compares the optional offset it gave.
        EXPECT_EQ(*target, c.target) << c.name;
        EXPECT_EQ(session->model().extra_selections().size(), c.extras) << c.name;
        EXPECT_EQ(session->model().preferred_x().has_value(), !c.target) << c.name;
    }
}

// Each case starts a job, runs it to its end, lets something happen to the session and only then
// hands over the output. What happened in between decides whether the output is written, reported
// or thrown away.
TEST(EditSessionTest, ABulkJobsOutputIsTakenOnlyWhenMadeFromTheTextHeld)
{
    enum class Meanwhile : std::uint8_t { Nothing, Cancel, Type, Compose };
    struct Case {
        const char* name;
        std::string text;
        BulkOperation operation;
        Meanwhile meanwhile;
        BulkResultKind kind;
        std::string stored;
    };
    // The pattern "(" is an open group, so it fails as a regex, and only once the job runs;
    // starting it still succeeds. The query "A" ignores case and so finds the "a" at bytes 2 to 3.
    const Case cases[] = {
        {"sorted", "b\na\n", BulkSortLines{}, Meanwhile::Nothing, BulkResultKind::Replaced, "a\nb\n"},
        {"already sorted", "a\nb\n", BulkSortLines{}, Meanwhile::Nothing, BulkResultKind::Unchanged, "a\nb\n"},
        {"cancelled", "b\na\n", BulkSortLines{}, Meanwhile::Cancel, BulkResultKind::Stale, "b\na\n"},
        {"typed meanwhile", "b\na\n", BulkSortLines{}, Meanwhile::Type, BulkResultKind::Outdated, "xb\na\n"},
        {"composing", "b\na\n", BulkSortLines{}, Meanwhile::Compose, BulkResultKind::Composing, "b\na\n"},
        {"bad pattern", "b\na\n", BulkSearch{"(", false, true}, Meanwhile::Nothing, BulkResultKind::Failed, "b\na\n"},
        {"matches", "b\na\n", BulkSearch{"A", false, false}, Meanwhile::Nothing, BulkResultKind::Matches, "b\na\n"},
    };
    for (const Case& c : cases) {
        Session session(c.text);
        const auto job = session->start_bulk_job(c.operation, "job");
        ASSERT_TRUE(job) << c.name;
        // Runs at once on a snapshot of the text as it is now. Since the session changes only
        // after this, the output stands for a job overtaken by the user.
        BulkOutcome outcome = run_bulk_operation(session->text().document().snapshot(), job->operation, {});
        if (c.meanwhile == Meanwhile::Cancel)
            session->bulk_bar().cancel_job();
        if (c.meanwhile == Meanwhile::Type) {
            ASSERT_TRUE(session->replace_text(std::nullopt, "x")) << c.name;
        }
        if (c.meanwhile == Meanwhile::Compose) {
            ASSERT_TRUE(session->mark(std::nullopt, "x", std::nullopt)) << c.name;
        }

        const BulkResult result = session->take_bulk_result(std::move(outcome), *job);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.error.has_value(), c.kind == BulkResultKind::Failed) << c.name;
        EXPECT_EQ(session.stored(), c.stored) << c.name;
        // Whatever the result, even a failed or discarded one, the job must no longer count as
        // running, or the bar would go on showing it.
        EXPECT_FALSE(session->bulk_bar().is_running(job->generation)) << c.name;
        if (c.kind == BulkResultKind::Matches) {
            EXPECT_EQ(session->bulk_bar().matches()->ranges, (std::vector<ByteRange>{{2, 3}})) << c.name;
        }
        if (c.kind != BulkResultKind::Replaced)
            continue;
        EXPECT_EQ(result.count, 2U) << c.name;
        // The whole replacement is one history entry, so a single undo brings back the original
        // text.
        EXPECT_EQ(session->step_history(true), true) << c.name;
        EXPECT_EQ(session.stored(), c.text) << c.name;
    }
}

// An input method counts UTF-16 code units on the caret's page: the caret
// and anchor it reads, and the ranges it gives relative to the caret.
TEST(EditSessionTest, AnInputMethodCountsFromTheCaretInUtf16)
{
    // Selections are anchor then head, in bytes; start and length are in UTF-16 units, counted
    // from the head even when the anchor comes first.
    struct Case {
        const char* name;
        Selection selection;
        std::int64_t start;
        std::int64_t length;
        InputCaret caret;
        Utf16Range range;
    };
    // "a" + U+1F600 (4 bytes, 2 code units) + "b\n" + U+4E2D (3 bytes, 1 code unit)
    const std::string text = "a\xF0\x9F\x98\x80"
                             "b\n\xE4\xB8\xAD";
    // With the caret at byte 5, which is unit 3, a start of -2 and a length of 2 give units 1 to
    // 3, the emoji. In the clamped case the start stops at 0 but the length stays 2, so the range
    // ends between the emoji's two units and is not snapped.
    const Case cases[] = {
        {"caret after the emoji", {5, 5}, -2, 2, {3, 3}, {1, 3}},
        {"forward selection", {0, 5}, 0, 1, {3, 0}, {3, 4}},
        {"backward selection", {5, 0}, 1, 2, {0, 3}, {1, 3}},
        {"start clamped at the page", {1, 1}, -10, 2, {1, 1}, {0, 2}},
        {"at the end, on the next line", {10, 10}, -1, 1, {6, 6}, {5, 6}},
    };
    for (const Case& c : cases) {
        Session session(text);
        session->model().set_selections(c.selection, {});
        const auto caret = session->input_caret();
        ASSERT_TRUE(caret) << c.name;
        EXPECT_EQ(caret->cursor, c.caret.cursor) << c.name;
        EXPECT_EQ(caret->anchor, c.caret.anchor) << c.name;
        EXPECT_EQ(session->range_from_caret(c.start, c.length), std::optional(c.range)) << c.name;
    }
}

// A change of the bar's parameters or of the text stops the running job;
// the search runs again only while the bar is open with a query.
TEST(EditSessionTest, AChangeStopsTheBulkJobAndSearchesAgainInAnOpenBar)
{
    enum class Bar : std::uint8_t { Unopened, Open, Closed };
    struct Case {
        const char* name;
        Bar bar;
        std::string query;
        std::optional<BulkOperation> running;
        bool write_stopped;
        std::optional<std::string> search;
    };
    // write_stopped is expected only where the stopped job would have changed the text, as sorting
    // and replacing do; a stopped search is not reported that way.
    const Case cases[] = {
        {"sorting without the bar", Bar::Unopened, "", BulkSortLines{}, true, std::nullopt},
        {"searching in the open bar", Bar::Open, "a", BulkSearch{"a"}, false, "a"},
        {"replacing in the open bar", Bar::Open, "a", BulkReplaceAll{"a", "b"}, true, "a"},
        {"open bar without a query", Bar::Open, "", std::nullopt, false, std::nullopt},
        {"closed bar keeps its query", Bar::Closed, "a", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        Session session("a b a\n");
        BulkBar& bar = session->bulk_bar();
        if (c.bar != Bar::Unopened)
            bar.open(false);
        bar.set_query(c.query);
        // Turned on so that the search given back can be seen to carry the bar's present options
        // and not the defaults.
        bar.toggle_case();
        if (c.bar == Bar::Closed)
            bar.close();
        // Gives the bar matches to lose, so the check at the end shows that the restart cleared
        // them.
        bar.take_matches({{0, 1}}, false, false);
        if (c.running) {
            ASSERT_TRUE(session->start_bulk_job(*c.running, "job")) << c.name;
        }

        const BulkRestart restart = session->restart_bulk();
        EXPECT_EQ(restart.write_stopped, c.write_stopped) << c.name;
        ASSERT_EQ(restart.search.has_value(), c.search.has_value()) << c.name;
        if (restart.search) {
            EXPECT_EQ(restart.search->query, *c.search) << c.name;
            EXPECT_TRUE(restart.search->case_sensitive) << c.name;
        }
        // The restart only hands back the search to run; it starts no job itself, so the bar is
        // idle even when there is a search.
        EXPECT_EQ(bar.job_state(), BulkJobState::Idle) << c.name;
        EXPECT_FALSE(bar.matches()) << c.name;
    }
}

// The replace-all the bar starts carries its query, options and
// replacement; without a query there is none.
TEST(EditSessionTest, ReplaceAllTakesTheBarsQueryOptionsAndReplacement)
{
    struct Case {
        const char* name;
        bool open;
        std::string query;
        bool case_sensitive;
        bool regex;
        std::string replacement;
        std::optional<std::string> stored;
    };
    // In "a.A.b" the literal query "A." ignoring case matches "a." and "A.", and "$1" goes in as
    // typed, giving "$1$1b". Only with regex on does "$1" stand for the group, which keeps the
    // case of the matched letter: "<a><A>b".
    const Case cases[] = {
        {"bar never opened", false, "a", false, false, "b", std::nullopt},
        {"empty query", true, "", false, false, "b", std::nullopt},
        {"ignoring case, dollar kept", true, "A.", false, false, "$1", "$1$1b\n"},
        {"case sensitive", true, "A", true, false, "x", "a.x.b\n"},
        {"regex with a group", true, "(a)\\.", false, true, "<$1>", "<a><A>b\n"},
    };
    for (const Case& c : cases) {
        Session session("a.A.b\n");
        if (c.open)
            session->bulk_bar().open(true);
        if (c.case_sensitive)
            session->bulk_bar().toggle_case();
        if (c.regex)
            session->bulk_bar().toggle_regex();
        session->bulk_bar().set_query(c.query);
        session->bulk_bar().set_replacement(c.replacement);
        auto replacement = session->bulk_replacement();
        // An expected text that is absent means that no job may be offered, so the case ends
        // there.
        ASSERT_EQ(replacement.has_value(), c.stored.has_value()) << c.name;
        if (!replacement)
            continue;
        const auto job = session->start_bulk_job(std::move(*replacement), "job");
        ASSERT_TRUE(job) << c.name;
        BulkOutcome outcome = run_bulk_operation(session->text().document().snapshot(), job->operation, {});
        session->take_bulk_result(std::move(outcome), *job);
        EXPECT_EQ(session.stored(), *c.stored) << c.name;
    }
}

// Compiling a pattern is the cost being watched: two searches with three edits between them may
// add only one to the count.
TEST(EditSessionTest, AQueryIsCompiledOnceForItsSearchesAndTheEditsThatFollowThem)
{
    Session session("ERROR took ten ms\nERROR took 5 ms\n");
    session->bulk_bar().open(false);
    session->bulk_bar().toggle_regex();
    session->bulk_bar().set_query("took [a-z]{1,9} ms");
    // The job carries the session's compiled patterns, and passing them on lets the run use them
    // instead of compiling the query again.
    const auto search = [&] {
        const auto job = session->start_bulk_job(*session->bulk_query(), "job");
        ASSERT_TRUE(job);
        BulkOutcome outcome =
            run_bulk_operation(session->text().document().snapshot(), job->operation, {}, job->patterns.get());
        EXPECT_EQ(session->take_bulk_result(std::move(outcome), *job).kind, BulkResultKind::Matches);
    };
    // The counter is not tied to this session, so only the difference from here on is compared.
    const std::uint64_t compiles_before = engine::bulk_regex_compile_count();
    search();
    for (const char* typed : {"a", "b", "c"}) {
        const EditResult result = session->replace_text(std::nullopt, typed);
        ASSERT_TRUE(result) << typed;
        // The matches were carried along with the edit, so they stay valid without a new search.
        EXPECT_TRUE(result->bulk_followed) << typed;
    }
    search();
    EXPECT_EQ(engine::bulk_regex_compile_count() - compiles_before, 1U);
    // The match on "took ten ms" was at 6 to 17, and the three letters typed at the start move it
    // to 9 to 20. The second line never matches, since "5" is outside the letter class.
    EXPECT_EQ(session->bulk_bar().matches()->ranges, (std::vector<ByteRange>{{9, 20}}));
}

// A job that would write is refused at its start while a composition is active; a search only
// reads and may start. A composition begun after the start is caught later, when the output is
// taken.
TEST(EditSessionTest, AJobThatWritesWaitsForTheComposition)
{
    Session session("b\na\n");
    ASSERT_TRUE(session->mark(std::nullopt, "x", std::nullopt));
    EXPECT_FALSE(session->start_bulk_job(BulkDedupLines{}, "job"));
    EXPECT_TRUE(session->start_bulk_job(BulkSearch{"a"}, "job"));
}

} // namespace
} // namespace scrivlet::large_editor
