#include "src/kit/code_editor/sliced_replay.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

// Undo and redo of a step of the user's made of several library steps.
using namespace scrivlet::kit;

namespace {

struct Sent {
    std::size_t start = 0;
    std::string removed;
    std::string inserted;
    bool by_user = false;
    bool operator==(const Sent&) const = default;
};

Sent sent(const TextChange& change)
{
    return {change.start, change.removed, change.inserted, change.by_user};
}

} // namespace

// The library replays a step's edits one by one: those that continue each
// other reach listeners as one change, the others as changes of their own.
TEST(SlicedReplay, ChangesJoinWhereEachContinuesTheOneBefore)
{
    struct Case {
        const char* name;
        std::vector<TextChange> changes;
        std::vector<Sent> joined;
    };
    const std::vector<Case> cases = {
        {"removals last first", {{6, "ghi", "", false}, {3, "def", "", false}, {0, "abc", "", false}},
            {{0, "abcdefghi", "", false}}},
        {"insertions in order", {{0, "", "abc", false}, {3, "", "def", false}}, {{0, "", "abcdef", false}}},
        {"a removal, then an insertion in its place",
            {{4, "old", "", true}, {0, "abcd", "", true}, {0, "", "new", true}, {3, "", "er", true}},
            {{0, "abcdold", "newer", true}}},
        {"apart", {{0, "", "abc", false}, {10, "", "def", false}}, {{0, "", "abc", false}, {10, "", "def", false}}},
        {"the user's and the program's", {{0, "", "abc", true}, {3, "", "def", false}},
            {{0, "", "abc", true}, {3, "", "def", false}}},
    };
    for (const Case& c : cases) {
        ReplayedChanges changes;
        std::vector<Sent> joined;
        for (const TextChange& change : c.changes) {
            if (!changes.empty() && !changes.joins(change))
                joined.push_back(sent(changes.take()));
            changes.add(change);
        }
        joined.push_back(sent(changes.take()));
        EXPECT_EQ(joined, c.joined) << c.name;
        EXPECT_TRUE(changes.empty()) << c.name;
    }
}

namespace {

// A library history whose steps are replayed from a script: each step's
// changes and whether a mark joins it to the next one undone.
class ScriptedHistory final : public SlicedReplay::Host {
public:
    struct Step {
        std::vector<TextChange> changes;
        bool joins_next = false;
    };
    struct Seen {
        std::vector<Step> steps;
        SlicedReplay* replay = nullptr;
        int turns_announced = 0;
        std::vector<Sent> sent;
        QObject filter;
    };
    explicit ScriptedHistory(Seen& seen) : seen_(seen) {}

    void replay_library_step(bool) override
    {
        const Step step = seen_.steps.front();
        seen_.steps.erase(seen_.steps.begin());
        for (const TextChange& change : step.changes) {
            if (!seen_.replay->collect(change))
                seen_.sent.push_back(sent(change));
        }
        // Undo reads the mark that joins a step to the one before it.
        if (step.joins_next)
            seen_.replay->mark_replayed(SlicedReplay::joins_step_before);
    }
    void flush_change() override {}
    QObject* goes_on_over_turns() override
    {
        ++seen_.turns_announced;
        return &seen_.filter;
    }
    void send(const TextChange& change) override { seen_.sent.push_back(sent(change)); }

private:
    Seen& seen_;
};

} // namespace

// A step of one library step is replayed at once; one of several goes a
// library step per turn, says so once, and its changes are sent joined once
// all are replayed, not before.
TEST(SlicedReplay, AStepOfSeveralLibraryStepsGoesOneATurnAndIsSentJoined)
{
    {
        ScriptedHistory::Seen seen;
        seen.steps = {{{{0, "", "abc", true}}, false}};
        SlicedReplay replay(std::make_unique<ScriptedHistory>(seen), false);
        seen.replay = &replay;
        EXPECT_FALSE(replay.step());
        EXPECT_EQ(replay.input_filter(), nullptr);
        EXPECT_TRUE(seen.sent.empty());
        replay.send_rest();
        EXPECT_EQ(seen.sent, (std::vector<Sent>{{0, "", "abc", true}}));
        EXPECT_EQ(seen.turns_announced, 0);
    }
    for (const bool redoing : {false, true}) {
        ScriptedHistory::Seen seen;
        seen.steps = {
            {{{6, "ghi", "", false}}, true}, {{{3, "def", "", false}}, true}, {{{0, "abc", "", false}}, false}};
        SlicedReplay replay(std::make_unique<ScriptedHistory>(seen), redoing);
        seen.replay = &replay;
        int turns = 0;
        while (replay.step()) {
            ++turns;
            EXPECT_EQ(replay.input_filter(), &seen.filter);
            if (!seen.steps.empty()) {
                EXPECT_TRUE(seen.sent.empty()) << "turn " << turns;
            }
        }
        // The marks read by undo join nothing for redo.
        if (redoing) {
            EXPECT_EQ(turns, 0);
            continue;
        }
        EXPECT_TRUE(seen.steps.empty());
        EXPECT_EQ(seen.turns_announced, 1);
        EXPECT_EQ(seen.sent, (std::vector<Sent>{{0, "abcdefghi", "", false}}));
        // Once sent, changes go to listeners as they come.
        EXPECT_FALSE(replay.collect({0, "", "x", true}));
        replay.send_rest();
        EXPECT_EQ(seen.sent.size(), 1U);
    }
}
