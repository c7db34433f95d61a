// External merge sort of the lines of a text, as in the classic two-phase
// sort of files larger than memory: threads cut the text into stretches,
// sort each stretch's line references in memory (a 16-byte key decides most
// comparisons without touching the text) and spill the sorted lines as runs
// to unnamed scratch files; the runs are then merged from their fronts with
// heaps, in passes of at most `max_fan_in` runs. The last pass shares the
// runs out among threads whose merged lines reach the calling thread in
// batches, where one more heap merges them. Memory: one stretch's references
// per thread, then one read buffer per merged run and a few batches per
// merging thread. Time: n log n comparisons, most decided by the keys, and
// one write and read of the lines per merge pass.
//
// The phases live beside this file: line_sort_runs (cutting and sorting
// stretches), line_sort_merge (the merges), line_sort_spill (the scratch
// files between them) and line_sort_plan (how memory and threads are shared
// out). This file plans a sort, runs the phases and visits the result.
// Tests: tests/bigtext/line_sort_test.cpp.

#include "src/bigtext/line_sort.h"

#include "src/bigtext/line_sort_merge.h"
#include "src/bigtext/line_sort_runs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace scrivlet::bigtext {

using namespace detail;

namespace detail {

Plan make_plan(const SortOptions& options, std::uint64_t text_size)
{
    Plan plan;
    plan.threads = std::clamp(options.threads, 1U, 8U);
    // Half the budget for the threads' references, half for merging.
    const std::uint64_t per_thread = options.memory_bytes / 2 / plan.threads;
    plan.stretch_bytes = std::clamp<std::uint64_t>(per_thread / 2, min_stretch_bytes, max_stretch_bytes);
    plan.lines_per_run = static_cast<std::size_t>(std::max<std::uint64_t>(2, per_thread / 2 / sizeof(Entry)));
    if (options.run_lines > 0)
        plan.lines_per_run = std::min<std::size_t>(plan.lines_per_run, static_cast<std::size_t>(options.run_lines));
    plan.merge_memory = options.memory_bytes / 2;
    plan.fan_in =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(plan.merge_memory / min_merge_buffer, 2, max_fan_in));
    // Fewer threads than stretches is pointless.
    const std::uint64_t stretches = std::max<std::uint64_t>(1, text_size / plan.stretch_bytes);
    plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(plan.threads, stretches));
    return plan;
}

} // namespace detail

namespace {

constexpr std::uint64_t progress_lines = 1 << 16;

// Sorts, merges and visits; with `unique` only the first of equal lines.
SortResult<std::uint64_t> sort_and_visit(Context& context, const Emit& visit)
{
    const TextSource& text = context.text;
    const SortOptions& options = context.options;
    if (options.stop.stop_requested())
        return cancelled();
    if (options.first >= text.size())
        return 0;
    auto starts = cut_stretches(text, options.first, context.plan.stretch_bytes, options.breaks);
    if (!starts)
        return tl::unexpected(starts.error());
    RunPhase phase(context, std::move(*starts));
    if (auto sorted = phase.run(); !sorted)
        return tl::unexpected(sorted.error());
    const std::uint64_t total = phase.line_count();
    context.lines = total;
    std::uint64_t visited = 0;
    const auto counted = [&](const SortedLine& line) -> SortResult<void> {
        if (++visited % progress_lines == 0 && options.progress)
            options.progress(
                0.5F + 0.5F * static_cast<float>(static_cast<double>(visited) / static_cast<double>(total)));
        return visit(line);
    };
    if (const auto& entries = phase.in_memory()) {
        const std::string_view stretch = phase.in_memory_text();
        const Entry* last = nullptr;
        for (const Entry& entry : *entries) {
            if (visited % stop_lines == 0 && options.stop.stop_requested())
                return cancelled();
            const std::string_view line = bytes_of(stretch, entry);
            if (context.unique && last != nullptr && bytes_of(stretch, *last) == line) {
                ++visited;
                continue;
            }
            last = &entry;
            if (auto done = counted(SortedLine{entry.local, options.first + entry.offset, entry.length, line}); !done)
                return tl::unexpected(done.error());
        }
    } else {
        auto runs = reduce_runs(phase.runs_in_order(), context, options.descending, context.unique);
        if (!runs)
            return tl::unexpected(runs.error());
        if (auto merged = final_merge(std::move(*runs), context, options.descending, context.unique, counted); !merged)
            return tl::unexpected(merged.error());
    }
    return total;
}

SortError stopped_by_visitor()
{
    return SortError{SortFailure::Stopped, {}};
}

} // namespace

std::uint64_t LineCutter::find(std::uint64_t from, char byte) const
{
    const void* hit = std::memchr(text_.data() + from, byte, text_.size() - from);
    return hit != nullptr ? static_cast<std::uint64_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
}

std::pair<std::uint64_t, std::uint64_t> LineCutter::cut(std::uint64_t from)
{
    const std::uint64_t size = text_.size();
    if (!lf_known_ || next_lf_ < from) {
        next_lf_ = find(from, '\n');
        lf_known_ = true;
    }
    if (breaks_ == LineBreaks::Any) {
        if (!cr_known_ || next_cr_ < from) {
            next_cr_ = find(from, '\r');
            cr_known_ = true;
        }
        if (next_cr_ < next_lf_)
            return {next_cr_, next_cr_ + 1 < size && text_[next_cr_ + 1] == '\n' ? next_cr_ + 2 : next_cr_ + 1};
    }
    return {next_lf_, std::min(size, next_lf_ + 1)};
}

SortResult<std::uint64_t> sort_lines(const TextSource& text, const SortOptions& options, const SortedLineVisitor& visit)
{
    Context context{text, options, false, make_plan(options, text.size()), Accounting(options.account)};
    auto sorted = sort_and_visit(context, [&](const SortedLine& line) -> SortResult<void> {
        if (!visit(line))
            return tl::unexpected(stopped_by_visitor());
        return {};
    });
    if (sorted && options.progress)
        options.progress(1.0F);
    return sorted;
}

SortResult<std::uint64_t> first_occurrences(
    const TextSource& text, const SortOptions& options, const std::function<bool(std::uint64_t number)>& visit)
{
    SortOptions ascending = options;
    ascending.descending = false;
    Context context{text, ascending, true, make_plan(ascending, text.size()), Accounting(options.account)};
    // The numbers of the first lines arrive in the order of their bytes. A
    // bit per line puts them in order when that fits in half the merge
    // memory; otherwise they are sorted again as empty lines, which the
    // merge orders by number.
    const std::size_t per_run =
        std::max<std::size_t>(1, static_cast<std::size_t>(context.plan.merge_memory / 2 / sizeof(std::uint64_t)));
    std::optional<std::vector<bool>> firsts;
    std::vector<std::uint64_t> numbers;
    std::vector<Run> runs;
    std::shared_ptr<SpillFile> spill;
    const auto spill_numbers = [&]() -> SortResult<void> {
        std::sort(numbers.begin(), numbers.end());
        if (!spill) {
            auto created = SpillFile::create(options.scratch_folder, context.accounting);
            if (!created)
                return tl::unexpected(created.error());
            spill = std::move(*created);
        }
        const std::uint64_t offset = spill->size();
        for (const std::uint64_t number : numbers) {
            if (auto wrote = spill->append(number, 0, 0, {}); !wrote)
                return wrote;
        }
        if (auto flushed = spill->flush(); !flushed)
            return flushed;
        runs.push_back(Run{spill, offset, spill->size() - offset, 0});
        numbers.clear();
        return {};
    };
    auto total = sort_and_visit(context, [&](const SortedLine& line) -> SortResult<void> {
        if (!firsts && context.lines / 8 <= context.plan.merge_memory / 2)
            firsts.emplace(context.lines, false);
        if (firsts) {
            (*firsts)[line.number] = true;
            return {};
        }
        numbers.push_back(line.number);
        return numbers.size() < per_run ? SortResult<void>() : spill_numbers();
    });
    if (!total)
        return total;
    if (options.progress)
        options.progress(1.0F);
    std::uint64_t visited = 0;
    if (firsts) {
        for (std::uint64_t number = 0; number < firsts->size(); ++number) {
            if (number % (stop_lines * 64) == 0 && options.stop.stop_requested())
                return cancelled();
            if ((*firsts)[number] && !visit(number))
                return tl::unexpected(stopped_by_visitor());
        }
    } else if (runs.empty()) {
        std::sort(numbers.begin(), numbers.end());
        for (const std::uint64_t number : numbers) {
            if (++visited % stop_lines == 0 && options.stop.stop_requested())
                return cancelled();
            if (!visit(number))
                return tl::unexpected(stopped_by_visitor());
        }
    } else {
        if (!numbers.empty()) {
            if (auto spilled = spill_numbers(); !spilled)
                return tl::unexpected(spilled.error());
        }
        std::vector<std::uint64_t>().swap(numbers);
        spill.reset();
        auto reduced = reduce_runs(std::move(runs), context, false, false);
        if (!reduced)
            return tl::unexpected(reduced.error());
        const std::size_t buffer = context.plan.buffer_for(reduced->size());
        auto merged = merge_runs(std::move(*reduced), buffer, text, false, false, options.stop,
            [&](const SortedLine& line) -> SortResult<void> {
                if (!visit(line.number))
                    return tl::unexpected(stopped_by_visitor());
                return {};
            });
        if (!merged)
            return tl::unexpected(merged.error());
    }
    return total;
}

} // namespace scrivlet::bigtext
