// The run phase of the line sorter: the text is cut into stretches at line
// breaks, and threads take the stretches in turn, sort each one's line
// references in memory and spill them as sorted runs, or keep them in
// memory when the whole text is one run.

#pragma once

#include "src/bigtext/line_sort_plan.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::bigtext::detail {

// A line of a stretch and its first 16 bytes as two keys.
struct Entry {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    std::uint64_t offset = 0; // within its stretch
    std::uint64_t length = 0;
    std::uint64_t local = 0; // line number within its stretch
};

std::string_view bytes_of(std::string_view text, const Entry& entry);

// Stretch boundaries: every `bytes` bytes, moved on past the next line break.
SortResult<std::vector<std::uint64_t>> cut_stretches(
    const TextSource& text, std::uint64_t first, std::uint64_t bytes, LineBreaks breaks);

// The run phase: threads take stretches in turn, sort them in runs and spill
// them, or keep them in memory when the whole text is one run.
class RunPhase {
public:
    RunPhase(Context& context, std::vector<std::uint64_t> starts)
        : context_(context),
          starts_(std::move(starts)),
          runs_(starts_.size() - 1),
          line_counts_(starts_.size() - 1, 0)
    {
    }

    SortResult<void> run();

    std::uint64_t line_count() const;

    // Every run in text order, with line numbers counted from the text's start.
    std::vector<Run> runs_in_order();

    // The sorted lines when the text was a single run kept in memory, and
    // the stretch they point into.
    const std::optional<std::vector<Entry>>& in_memory() const { return in_memory_; }
    std::string_view in_memory_text() const { return in_memory_text_; }

private:
    void work(bool calling);

    SortResult<void> sort_stretch(
        std::size_t index, std::vector<Entry>& entries, std::string& buffer, std::shared_ptr<SpillFile>& spill);

    void sort_run(std::string_view text, std::vector<Entry>& entries) const;

    SortResult<void> spill_run(
        std::size_t index, std::string_view text, std::vector<Entry>& entries, std::shared_ptr<SpillFile>& spill);

    std::uint64_t bytes_done();

    void report(std::uint64_t done) const;

    void report_until_done();

    bool stopped();

    void stop(SortError error);

    Context& context_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::vector<Run>> runs_; // per stretch, each written by one thread
    std::vector<std::uint64_t> line_counts_;
    std::optional<std::vector<Entry>> in_memory_;
    std::string_view in_memory_text_;
    std::string in_memory_buffer_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t bytes_done_ = 0;
    unsigned finished_ = 0;
    std::optional<SortError> error_;
};

} // namespace scrivlet::bigtext::detail
