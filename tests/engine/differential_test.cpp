/*
 * Runs random edits, undos and redos on the engine and on a plain string side by side and requires
 * the same outcome from both. The model also works out which error a misplaced edit must get. Now
 * and then the document is saved in place or sent through a checkpoint; neither changes the text,
 * so the model is left alone. The random numbers come from fixed seeds, so a failing step can be
 * repeated.
 */
#include "engine/storage/engine_document.h"
#include "engine/storage/streamed_save.h"
#include "tests/engine/engine_test_support.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using testing::TempDir;

// A plain string with the same history rules as the engine.
class StringModel {
public:
    explicit StringModel(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }

    // Applies the edits from the last to the first as the engine does, with
    // its boundary checks on the text as it is at each edit. The error the
    // engine must give, or nothing when the edits were applied.
    std::optional<EngineErrorCode> apply(std::vector<TextEdit> edits)
    {
        // Working from the back, a replacement leaves the offsets of the edits still to come
        // unchanged. It is done on a copy, so an error at a later edit drops the earlier ones too.
        std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
        std::string text = text_;
        bool changed = false;
        for (const auto& edit : edits) {
            if (auto error = boundary_error(text, edit.start))
                return error;
            // An insertion has one position, already checked as the start.
            if (edit.end > edit.start) {
                if (auto error = boundary_error(text, edit.end))
                    return error;
            }
            text.replace(edit.start, edit.end - edit.start, edit.text);
            // Replacing nothing with nothing makes no history entry and keeps the redo texts.
            changed = changed || edit.end > edit.start || !edit.text.empty();
        }
        if (changed) {
            undo_.push_back(std::exchange(text_, std::move(text)));
            redo_.clear();
        }
        return std::nullopt;
    }

    std::uint64_t valid_position_at_or_before(std::uint64_t offset) const
    {
        // Inside a three-byte character at 0..3, offset 2 goes to 1 and then 0; between CR and LF
        // it goes to before the CR.
        while (offset > 0 && boundary_error(text_, offset))
            --offset;
        return offset;
    }

    bool undo() { return move(undo_, redo_); }
    bool redo() { return move(redo_, undo_); }

private:
    static std::optional<EngineErrorCode> boundary_error(const std::string& text, std::uint64_t offset)
    {
        // Bytes of the form 10xxxxxx continue a character. The end of the text has no byte to look
        // at and passes both tests.
        if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            return EngineErrorCode::NotCharBoundary;
        if (offset > 0 && offset < text.size() && text[offset - 1] == '\r' && text[offset] == '\n')
            return EngineErrorCode::SplitsCrlf;
        return std::nullopt;
    }

    // Undo and redo are the same step with the stacks swapped: the current text goes onto one, and
    // the top of the other takes its place.
    bool move(std::vector<std::string>& from, std::vector<std::string>& to)
    {
        if (from.empty())
            return false;
        to.push_back(std::exchange(text_, std::move(from.back())));
        from.pop_back();
        return true;
    }

    std::string text_;
    std::vector<std::string> undo_;
    std::vector<std::string> redo_;
};

// Whole characters of one to four bytes, so the generated text is valid UTF-8. Separate CR and LF
// entries can meet, also through an edit, and form a pair that must not be split afterwards.
constexpr std::array<std::string_view, 11> alphabet{
    "a",
    "b",
    " ",
    "\r\n",
    "\r",
    "\n",
    "\xC3\xA9",
    "\xE2\x82\xAC",
    "\xE4\xB8\xAD",
    "\xF0\x9F\x98\x80",
    "xyz",
};

std::string random_text(std::mt19937_64& random, int max_pieces)
{
    std::string text;
    const int pieces = std::uniform_int_distribution<int>(0, max_pieces)(random);
    for (int i = 0; i < pieces; ++i)
        text += alphabet[random() % alphabet.size()];
    return text;
}

class DifferentialTest : public ::testing::Test {
protected:
    // Random edits, undos and redos against the model; the model's history
    // keeps whole texts, so the text is kept short.
    void run(std::uint64_t seed, int steps)
    {
        std::mt19937_64 random(seed);
        const std::string initial = random_text(random, 200);
        testing::write_file(dir / "doc.txt", initial);
        auto document = testing::open_document(dir / "doc.txt");
        StringModel model(initial);
        std::vector<std::string> texts; // keeps the inserted bytes alive

        for (int step = 0; step < steps; ++step) {
            // 0 undoes, 1 redoes and the other eight values edit.
            const auto choice = random() % 10;
            if (choice < 2) {
                const bool undo = choice == 0;
                auto result = document.undo_redo(document.revision(), undo);
                ASSERT_TRUE(result) << result.error().message();
                const bool moved = undo ? model.undo() : model.redo();
                // With no history left the engine reports success without a revision, which has to
                // agree with the model's false.
                ASSERT_EQ(result->has_value(), moved) << "step " << step;
            } else {
                apply_random_edits(random, document, model);
            }
            // Length and tree shape are compared at each step, the whole text at every sixteenth
            // and once more after the loop.
            ASSERT_EQ(document.length(), model.text().size()) << "step " << step;
            ASSERT_TRUE(testing::tree_is_balanced(document.root())) << "step " << step;
            if (step % 16 == 0) {
                ASSERT_EQ(testing::document_text(document), model.text()) << "step " << step;
            }
            if (random() % 3000 == 0) {
                ASSERT_NO_FATAL_FAILURE(save_in_place(document)) << "step " << step;
            }
            if (random() % 1000 == 0) {
                ASSERT_NO_FATAL_FAILURE(check_checkpoint_round_trip(document, model.text())) << "step " << step;
            }
            // An ASSERT in a helper returns from that helper alone; this ends the run when
            // apply_random_edits has failed.
            if (HasFatalFailure())
                return;
        }
        ASSERT_EQ(testing::document_text(document), model.text());
    }

    // After a save the checkpoint's base is the saved file while the pieces
    // still point into the file opened first.
    void save_in_place(EngineDocument& document)
    {
        auto job = write_in_place_save(document.snapshot());
        ASSERT_TRUE(job) << job.error().message();
        auto published = publish_in_place_save(document, *job);
        ASSERT_TRUE(published) << published.error().message();
        ASSERT_EQ(testing::read_file(dir / "doc.txt"), testing::document_text(document));
    }

    void check_checkpoint_round_trip(const EngineDocument& document, const std::string& expected)
    {
        testing::write_checkpoint_file(document.snapshot(), dir / "checkpoint");
        auto replayed = testing::replayed_text(dir / "doc.txt", dir / "checkpoint");
        ASSERT_TRUE(replayed) << replayed.error().message();
        ASSERT_EQ(*replayed, expected);
    }

    void apply_random_edits(std::mt19937_64& random, EngineDocument& document, StringModel& model)
    {
        const auto length = model.text().size();
        // Long texts shrink: deletions become larger than insertions.
        const std::uint64_t max_delete = length > 3000 ? 400 : 12;
        const int count = random() % 8 == 0 ? 2 : 1;
        std::vector<std::uint64_t> cuts;
        for (int i = 0; i < count * 2; ++i) {
            auto cut = random() % (length + 1);
            // Most cuts move to a valid position so that most edits go through.
            if (random() % 4 != 0)
                cut = model.valid_position_at_or_before(cut);
            cuts.push_back(cut);
        }
        // Sorted cuts taken in pairs give ranges that cannot overlap.
        std::sort(cuts.begin(), cuts.end());
        std::vector<TextEdit> edits;
        std::vector<std::string> inserted(count);
        for (int i = 0; i < count; ++i) {
            const auto start = cuts[i * 2];
            // At least half of the edits delete nothing. The end never passes the next cut: with
            // cuts 10 and 14 and a drawn length of 12 it is 14, not 22. A range cut short by the
            // drawn length may end inside a character, which is one source of refused edits.
            const auto end = std::min(cuts[i * 2 + 1], start + (random() % 2 ? random() % (max_delete + 1) : 0));
            inserted[i] = random_text(random, 3);
            edits.push_back({start, end, inserted[i]});
        }
        const auto revision = document.revision();
        auto result = document.apply_edits(edits);
        const auto expected_error = model.apply(edits);
        if (expected_error) {
            // The engine must give the model's error and commit nothing, even if the other edit of
            // a pair was valid.
            ASSERT_FALSE(result);
            ASSERT_EQ(result.error().code(), *expected_error);
            ASSERT_EQ(document.revision(), revision);
            return;
        }
        ASSERT_TRUE(result) << result.error().message();
    }

    TempDir dir;
};

TEST_F(DifferentialTest, HundredThousandRandomStepsMatchAPlainString)
{
    // Four runs of 25,000 steps make the hundred thousand; each starts over by rewriting the same
    // file.
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        run(seed, 25'000);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace scrivlet::engine
