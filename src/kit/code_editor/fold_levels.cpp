#include "src/kit/code_editor/fold_levels.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace scrivlet::kit {
namespace {

// Fold levels looked at in one slice at most, and the time a slice spends
// on them: a few milliseconds.
constexpr std::size_t fold_slice = 8000;
constexpr std::chrono::milliseconds fold_slice_time{4};

// The fold levels of consecutive lines, from the sorted ends of the ranges
// over them.
class FoldSweep {
public:
    FoldSweep(const std::vector<int>& opens, const std::vector<int>& closes, const std::vector<int>& headers, int line)
        : opens_(opens),
          closes_(closes),
          headers_(headers),
          line_(line),
          open_(count_up_to(opens, line)),
          closed_(count_up_to(closes, line)),
          header_(static_cast<std::size_t>(std::lower_bound(headers.begin(), headers.end(), line) - headers.begin()))
    {
    }

    int level() const
    {
        // Deeper levels would spill into the flag bits.
        int value = std::min<int>(QsciScintillaBase::SC_FOLDLEVELBASE + static_cast<int>(open_ - closed_),
            QsciScintillaBase::SC_FOLDLEVELNUMBERMASK);
        if (header_ < headers_.size() && headers_[header_] == line_)
            value |= QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
        return value;
    }

    void next()
    {
        ++line_;
        while (open_ < opens_.size() && opens_[open_] <= line_)
            ++open_;
        while (closed_ < closes_.size() && closes_[closed_] <= line_)
            ++closed_;
        while (header_ < headers_.size() && headers_[header_] < line_)
            ++header_;
    }

private:
    static std::size_t count_up_to(const std::vector<int>& sorted, int line)
    {
        return static_cast<std::size_t>(std::upper_bound(sorted.begin(), sorted.end(), line) - sorted.begin());
    }

    const std::vector<int>& opens_;
    const std::vector<int>& closes_;
    const std::vector<int>& headers_;
    int line_;
    std::size_t open_;
    std::size_t closed_;
    std::size_t header_;
};

} // namespace

void FoldLevels::set_ranges(const std::vector<FoldRange>& ranges, int line_count, int view_first, int view_end)
{
    opens_.clear();
    closes_.clear();
    headers_.clear();
    stretches_.clear();
    for (const auto& range : ranges) {
        if (range.first_line < 0 || range.last_line >= line_count || range.first_line >= range.last_line)
            continue;
        // Lines after the header up to the last line sit one level deeper.
        opens_.push_back(range.first_line + 1);
        closes_.push_back(range.last_line + 1);
        headers_.push_back(range.first_line);
    }
    for (std::vector<int>* ends : {&opens_, &closes_, &headers_}) {
        if (!std::is_sorted(ends->begin(), ends->end()))
            std::sort(ends->begin(), ends->end());
    }
    // Which levels differ from the library's is found in the slices too:
    // reading every line's level now would hold a long text's first turn.
    for (const Stretch& stretch :
        {Stretch{view_first, view_end, 0}, Stretch{0, view_first, 0}, Stretch{view_end, line_count, 0}}) {
        if (stretch.first < stretch.end)
            stretches_.push_back(stretch);
    }
    view_first_ = view_first < view_end;
}

// Setting a level makes the library redo the fold state (about half a
// microsecond, more when it wraps), reading one is cheap: the levels of a
// text of a hundred thousand lines are made, compared and set in slices.
bool FoldLevels::apply_slice(const HeldText& held, Margin& margin)
{
    if (std::exchange(view_first_, false)) {
        apply_stretch(stretches_.front(), held, margin, [] { return false; });
        stretches_.erase(stretches_.begin());
    } else {
        const auto deadline = std::chrono::steady_clock::now() + fold_slice_time;
        std::size_t looked = 0;
        const auto stop = [&] {
            const std::size_t at = looked++;
            return at >= fold_slice || (at % 64 == 0 && std::chrono::steady_clock::now() >= deadline);
        };
        while (!stretches_.empty() && apply_stretch(stretches_.front(), held, margin, stop))
            stretches_.erase(stretches_.begin());
    }
    if (!stretches_.empty())
        return true;
    *this = FoldLevels();
    return false;
}

// Sets the levels of text lines from `stretch.first` on, moving it along,
// until `stop` says so or the stretch ends; whether it ended.
template <typename Stop>
bool FoldLevels::apply_stretch(Stretch& stretch, const HeldText& held, Margin& margin, const Stop& stop) const
{
    stretch.end = std::min(stretch.end, static_cast<int>(held.text_line_count()));
    if (stretch.first >= stretch.end)
        return true;
    FoldSweep sweep(opens_, closes_, headers_, stretch.first - stretch.shift);
    const long held_lines = held.held_line_count();
    long line = held.held_line_at(held.held_position(held.text_line_start(static_cast<std::size_t>(stretch.first))));
    constexpr int compared = QsciScintillaBase::SC_FOLDLEVELNUMBERMASK | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
    for (; stretch.first < stretch.end; ++stretch.first, sweep.next()) {
        if (stop())
            return false;
        const int value = sweep.level();
        // A line held as pieces folds what follows from its last piece, so
        // that folding never hides a part of it.
        for (bool broken = true; broken && line < held_lines; ++line) {
            broken = held.ends_in_piece_break(line);
            const int level = broken ? value & ~QsciScintillaBase::SC_FOLDLEVELHEADERFLAG : value;
            if ((margin.level(line) & compared) != level)
                margin.set_level(line, level);
        }
    }
    return true;
}

void FoldLevels::lines_changed(int first, int removed, int added)
{
    if (stretches_.empty() || added == removed)
        return;
    const int moved_from = first + removed + 1;
    const int delta = added - removed;
    std::vector<Stretch> kept;
    for (const Stretch& stretch : stretches_) {
        if (stretch.first <= first)
            kept.push_back({stretch.first, std::min(stretch.end, first + 1), stretch.shift});
        if (stretch.end > moved_from)
            kept.push_back({std::max(stretch.first, moved_from) + delta, stretch.end + delta, stretch.shift + delta});
    }
    stretches_ = std::move(kept);
}

} // namespace scrivlet::kit
