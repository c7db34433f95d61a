#pragma once

#include "src/document/tools/find_bar/held_keys.h"
#include "src/kit/executor.h"
#include "src/text/find/find_pattern.h"
#include "src/util/text_snapshot.h"

#include <tl/expected.hpp>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace scrivlet::kit {
class CodeEditor;
class Entity;
} // namespace scrivlet::kit

namespace scrivlet {

// The find and replace bar of one document's editor: its state and every
// operation of the bar. The bar's view draws from this state; the owning
// entity is notified after each change.
//
// Every search runs on the pool over a snapshot of the text, and only the
// newest result is shown. An act (step, select, replace) whose matches in
// hand belong to an older text, query or options waits for a search
// started at once for the ones now, so it never acts on stale positions and
// the UI thread never searches; the window's keys wait with it, in order.
// Replace-all computes the new text on the pool too, and every act and key
// after it waits until that text is in.
class FindController : public QObject {
    Q_OBJECT

public:
    static constexpr int search_delay_ms = 80;
    static constexpr int reveal_offset_px = 80;

    // The editor's text now, without copying it.
    using TextSource = std::function<TextSnapshot()>;

    FindController(kit::CodeEditor& editor, kit::Entity& owner, TextSource text);
    ~FindController() override;

    bool bar_open() const { return bar_open_; }
    bool replace_row_open() const { return replace_row_open_; }
    const find::FindOptions& options() const { return options_; }
    const std::vector<find::MatchRange>& matches() const { return matches_; }
    std::size_t current() const { return current_; }
    bool truncated() const { return truncated_; }
    const std::optional<std::string>& error() const { return error_; }
    // A search has ended since the bar opened; until the next ends, the
    // matches are that search's.
    bool has_result() const { return searched_.has_value(); }
    QLineEdit* find_input() const;
    QLineEdit* replace_input() const;
    std::string query() const;

    // The input that should take the focus once the bar is shown.
    QLineEdit* take_pending_focus();

    void open(bool with_replace);
    void close();
    // Searches the text as it is now on the pool; a later edit or search
    // drops the result.
    void search_in_background();
    void schedule_search();
    // Every edit of the editor's text comes here.
    void text_changed();
    void step(int delta);
    void select_all_matches();
    void replace_current();
    void replace_all();

    void toggle_case();
    void toggle_whole_word();
    void toggle_regex();
    void toggle_replace_row();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Outcome {
        std::string query;
        find::FindOptions options;
        std::vector<find::MatchRange> matches;
        bool truncated = false;
        std::optional<std::string> error;
    };
    // What a search was for: the matches are current while this equals
    // what is asked for now.
    struct SearchedFor {
        std::uint64_t version = 0;
        std::string query;
        find::FindOptions options;
        bool operator==(const SearchedFor&) const = default;
    };
    // What a replace-all was asked for.
    struct ReplaceRequest {
        std::string query;
        find::FindOptions options;
        std::string with;
    };
    // The new text, none when nothing matched, or why the pattern failed.
    using Replaced = tl::expected<std::optional<std::string>, find::PatternError>;
    using Act = std::function<void()>;
    static Outcome search(std::string_view text, const std::string& query, const find::FindOptions& options);
    void show(Outcome outcome, std::uint64_t version);
    SearchedFor asked_for() const;
    // Runs `act` once the matches are current: at once when they are, else
    // after the acts already waiting, when the search for the text, query
    // and options of that moment lands.
    void when_matches_current(Act act);
    void run_waiting_acts();
    void search_unless_under_way();
    void step_now(int delta);
    void select_all_now();
    void replace_current_now();
    void replace_all_now();
    static Replaced replace_all_in(const std::string& text, const ReplaceRequest& request);
    void start_replace_all(ReplaceRequest request);
    void land_replace_all(Replaced replaced, std::uint64_t version);
    void make_current_the_first_match_from(std::uint64_t position);
    void toggled();
    // The matches were found in the text as it is now, for the query in the
    // input and the options now.
    bool matches_current();
    void create_inputs();
    void refresh_highlights();
    void focus_editor();
    bool pass_typeahead_to_bar(QEvent& event);
    std::string replacement() const;

    kit::CodeEditor& editor_;
    kit::Entity& owner_;
    TextSource text_;
    QPointer<QLineEdit> find_input_;
    QPointer<QLineEdit> replace_input_;
    QPointer<QLineEdit> pending_focus_;
    kit::TaskSlot search_slot_;
    // What the search on the pool is for, while one runs.
    std::optional<SearchedFor> searching_;
    std::deque<Act> waiting_acts_;
    kit::TaskSlot replace_slot_;
    // The replace-all on the pool, while one runs: acts wait behind it.
    std::optional<ReplaceRequest> replacing_;
    HeldKeys held_keys_;

    bool bar_open_ = false;
    bool replace_row_open_ = false;
    find::FindOptions options_;
    std::vector<find::MatchRange> matches_;
    std::size_t current_ = 0;
    bool truncated_ = false;
    std::optional<std::string> error_;
    // Counts edits.
    std::uint64_t text_version_ = 0;
    // What the matches were found for; none while no search has been shown
    // since the bar opened.
    std::optional<SearchedFor> searched_;
};

} // namespace scrivlet
