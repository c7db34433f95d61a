#include "src/kit/code_editor/fold_levels.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintillabase.h>

#include <map>
#include <set>
#include <vector>

using namespace scrivlet::kit;

namespace {

constexpr int base = QsciScintillaBase::SC_FOLDLEVELBASE;
constexpr int header = QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;

// A text of `lines` lines, one line per library line except those listed in
// `pieces`, each held as that many library lines (its pieces).
class FakeHeld final : public HeldText {
public:
    FakeHeld(int lines, std::map<int, int> pieces)
    {
        for (int line = 0; line < lines; ++line) {
            firsts_.push_back(static_cast<long>(broken_.size()));
            const auto found = pieces.find(line);
            const int count = found == pieces.end() ? 1 : found->second;
            for (int piece = 0; piece < count; ++piece)
                broken_.push_back(piece + 1 < count);
        }
    }

    // Positions are library line numbers here: one byte a line.
    std::size_t held_position(std::size_t offset) const override { return offset; }
    std::size_t text_offset(std::size_t position) const override { return position; }
    std::size_t text_line_count() const override { return firsts_.size(); }
    std::size_t text_line_start(std::size_t line) const override { return static_cast<std::size_t>(firsts_[line]); }
    long held_line_count() const override { return static_cast<long>(broken_.size()); }
    long held_line_at(std::size_t position) const override { return static_cast<long>(position); }
    bool ends_in_piece_break(long line) const override { return broken_[static_cast<std::size_t>(line)]; }

private:
    std::vector<long> firsts_;
    std::vector<bool> broken_;
};

class FakeMargin final : public FoldLevels::Margin {
public:
    explicit FakeMargin(long lines) : levels(static_cast<std::size_t>(lines), base) {}
    int level(long line) const override { return levels[static_cast<std::size_t>(line)]; }
    void set_level(long line, int value) override
    {
        levels[static_cast<std::size_t>(line)] = value;
        set.insert(line);
    }

    std::vector<int> levels;
    std::set<long> set;
};

void apply_all(FoldLevels& folds, const HeldText& held, FakeMargin& margin)
{
    while (folds.apply_slice(held, margin)) {}
}

} // namespace

// Nested ranges give each line its depth and each range's first line the
// header flag; a line held as pieces has its level in every piece and the
// flag in its last alone. Ranges past the text or of one line are left out,
// and only levels that differ are set.
TEST(FoldLevels, NestedRangesAndLinesHeldAsPieces)
{
    const FakeHeld held(6, {{1, 3}});
    FakeMargin margin(held.held_line_count());
    FoldLevels folds;
    folds.set_ranges({{0, 5}, {1, 3}, {4, 4}, {2, 9}, {-1, 2}}, 6, 0, 6);
    apply_all(folds, held, margin);
    EXPECT_FALSE(folds.pending());
    // Library lines: 0 | 1 2 3 (text line 1 in pieces) | 4 5 6 7 (text lines 2..5).
    const std::vector<int> expected{
        base | header, base + 1, base + 1, (base + 1) | header, base + 2, base + 2, base + 1, base + 1};
    EXPECT_EQ(margin.levels, expected);
    EXPECT_EQ(margin.set.count(7), 1U);
    FakeMargin unchanged = margin;
    unchanged.set.clear();
    folds.set_ranges({{0, 5}, {1, 3}}, 6, 0, 6);
    apply_all(folds, held, unchanged);
    EXPECT_TRUE(unchanged.set.empty());
}

// The lines in view are set alone in the first slice; the rest later. An
// edit meanwhile moves the levels still to come with their lines, and
// drops those of the lines it replaced.
TEST(FoldLevels, TheViewFirstAndTheRestMoveWithEdits)
{
    constexpr int lines = 100000;
    const FakeHeld held(lines, {});
    FakeMargin margin(held.held_line_count());
    FoldLevels folds;
    std::vector<FoldRange> ranges;
    for (int line = 0; line + 1 < lines; line += 2)
        ranges.push_back({line, line + 1});
    folds.set_ranges(ranges, lines, 500, 600);
    ASSERT_TRUE(folds.apply_slice(held, margin));
    EXPECT_EQ(*margin.set.begin(), 500);
    EXPECT_EQ(*margin.set.rbegin(), 599);
    margin.set.clear();
    ASSERT_TRUE(folds.apply_slice(held, margin));
    EXPECT_LT(margin.set.size(), static_cast<std::size_t>(lines - 100)) << "a slice, not the rest";

    // Lines 50000 to 50002 became four: the ranges' line 50003 is now 50004.
    const FakeHeld grown(lines + 1, {});
    FakeMargin after(grown.held_line_count());
    folds.lines_changed(50000, 2, 3);
    apply_all(folds, grown, after);
    EXPECT_EQ(after.levels[50004], base + 1);
    EXPECT_EQ(after.levels[50005], base | header);
    EXPECT_EQ(after.levels[50000], base | header);
    for (const long replaced : {50001L, 50002L, 50003L})
        EXPECT_EQ(after.set.count(replaced), 0U) << "the replaced lines keep the library's level";
}
