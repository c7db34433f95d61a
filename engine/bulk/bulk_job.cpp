/*
 * Runs a bulk edit in two stages. capture_bulk_snapshot fixes one document revision, copied or in
 * place, and checks its UTF-8 on the way; run_bulk_job consumes that snapshot, sends the request
 * to the search or line code, and collects the result in a BulkWriter. Both poll the cancel flag
 * between steps and test whether the opened file changed after reading from it, so that mixed old
 * and new bytes are not passed on. Scratch files belong to guards or to the writer, which release
 * them on early returns.
 */
#include "engine/bulk/bulk_job.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/bulk_lines/bulk_lines.h"
#include "engine/bulk_search/bulk_search.h"
#include "engine/tree/tree_read.h"
#include "src/bigtext/scratch_release.h"
#include "src/platform/positioned_io.h"
#include "src/util/utf8.h"

namespace scrivlet::engine {

namespace {

// Gives a job's scratch file to release_scratch_file on every way out, so
// that neither a cancel nor a quit waits for a gigabyte to be freed.
class ScratchRelease {
public:
    // Keeps references only, so the file and the mapping must outlive the guard. Whatever has been
    // moved out of them by then is no longer released here.
    explicit ScratchRelease(platform::UniqueFd& file, std::shared_ptr<const CopyMapping>* mapping = nullptr)
        : file_(file),
          mapping_(mapping)
    {
    }
    ~ScratchRelease()
    {
        // A map holds the file too: it goes first.
        if (mapping_)
            mapping_->reset();
        bigtext::release_scratch_file(std::move(file_));
        // Read in place, an unnamed file may be ours alone once its tab
        // closed; named files are only closed.
        if (in_place_ && *in_place_) {
            for (auto& file : (*in_place_)->files)
                bigtext::release_scratch_file(std::move(file));
        }
    }
    // The optional is looked at in the destructor, not now.
    void also_release(std::optional<InPlaceText>& in_place) { in_place_ = &in_place; }
    ScratchRelease(const ScratchRelease&) = delete;
    ScratchRelease& operator=(const ScratchRelease&) = delete;

private:
    platform::UniqueFd& file_;
    std::shared_ptr<const CopyMapping>* mapping_;
    std::optional<InPlaceText>* in_place_ = nullptr;
};

// The copy is taken in large steps: the cost per step (a tree walk, a write)
// then hardly counts.
constexpr std::uint64_t snapshot_step = 4ULL << 20;

// Returns the request's count while the output goes to the writer. std::visit needs an overload
// for each alternative, so a new request kind does not compile until it is handled here.
tl::expected<std::uint64_t, BulkError> run_body(
    const BulkSnapshot& snapshot, const BulkRequest& request, BulkWriter& writer)
{
    struct Visitor {
        const BulkSnapshot& snapshot;
        BulkWriter& writer;

        tl::expected<std::uint64_t, BulkError> operator()(const ReplaceLiteral& r) const
        {
            return replace_all(snapshot, PatternKind::Literal, r.pattern, r.replacement, writer);
        }
        tl::expected<std::uint64_t, BulkError> operator()(const ReplaceRegex& r) const
        {
            return replace_all(snapshot, PatternKind::Regex, r.pattern, r.replacement, writer);
        }
        tl::expected<std::uint64_t, BulkError> operator()(const SortLines& r) const
        {
            // Any order other than 0 sorts descending.
            return sort_dedupe_lines(snapshot, r.order == 0 ? SortMode::Ascending : SortMode::Descending, writer);
        }
        tl::expected<std::uint64_t, BulkError> operator()(const DedupLines&) const
        {
            return sort_dedupe_lines(snapshot, SortMode::Dedup, writer);
        }
    };
    return std::visit(Visitor{snapshot, writer}, request);
}

// The text's pieces as stretches of their files, neighbours in one file
// joined, each file held by a descriptor of its own.
tl::expected<InPlaceText, BulkError> in_place_text(const EngineDocument& document)
{
    InPlaceText text;
    // Kept with the text because run_bulk_job gets no document, and check_in_place needs the
    // sources there.
    text.sources = document.sources();
    std::map<const BackingFile*, int> descriptors;
    std::uint64_t at = 0;
    auto visited = visit_range(document.root(), 0, document.length(), document.sources(),
        [&](SegmentPosition position, std::uint64_t length) -> tl::expected<void, EngineError> {
            // Several pieces may lie in one file; only the first meeting duplicates its
            // descriptor, and -1 merely holds the place until then.
            auto [known, added] = descriptors.try_emplace(position.file, -1);
            if (added) {
                auto descriptor = position.file->duplicate();
                if (!descriptor)
                    return tl::unexpected(descriptor.error());
                known->second = descriptor->get();
                // Extents store the plain number while text.files owns the descriptor, so the
                // extents are usable only as long as those files stay open.
                text.files.push_back(std::move(*descriptor));
            }
            const int fd = known->second;
            if (!text.extents.empty()) {
                TextExtent& last = text.extents.back();
                // A piece at file offset 100 with length 50, followed by one at 150 in the same
                // file, becomes one extent of length 100 if both are the same length. Fewer
                // extents mean fewer separate reads and kernel copies later.
                if (last.fd == fd && last.file_offset + last.length == position.offset) {
                    last.length += length;
                    at += length;
                    return {};
                }
            }
            text.extents.push_back({at, length, fd, position.offset});
            at += length;
            return {};
        });
    if (!visited)
        return tl::unexpected(visited.error());
    return text;
}

// Takes the text in place after one pass that checks it is UTF-8 and that
// the opened file kept its size and time while it was read.
tl::expected<BulkSnapshot, BulkError> capture_in_place(const EngineDocument& document, std::stop_token cancel_flag)
{
    auto text = in_place_text(document);
    if (!text)
        return tl::unexpected(text.error());
    BulkSnapshot snapshot;
    snapshot.token = document.token();
    snapshot.cancel_flag = std::move(cancel_flag);
    snapshot.revision = document.revision();
    snapshot.length = document.length();
    snapshot.in_place = std::move(*text);

    utf8::Validator validator;
    // Sized to the text when that is shorter than a step; for an empty text the loop does not run
    // at all.
    std::vector<char> step(std::min(snapshot_step, snapshot.length));
    for (std::uint64_t s = 0; s < snapshot.length;) {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        const std::size_t n = std::min(snapshot_step, snapshot.length - s);
        // The result is looked at only after the check for a changed file, so that a file cut
        // short meanwhile is reported as changed and not as a read error. The same order keeps
        // changed bytes from being reported as invalid UTF-8.
        auto read = read_text_exact_at(snapshot, s, {step.data(), n});
        if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
            return tl::unexpected(unchanged.error());
        if (!read)
            return tl::unexpected(read.error());
        // The validator carries a cut character over to the next step: C3 at the end of one step
        // and A9 at the start of the next pass as one character. After the last step nothing may
        // be left open, so a text ending in C3 fails.
        if (!validator.feed({step.data(), n}) || (s + n == snapshot.length && !validator.complete()))
            return tl::unexpected(BulkError(EngineError::invalid_utf8_source()));
        s += n;
    }
    return snapshot;
}

// Nothing read in place is handed on once the opened file changed.
tl::expected<void, BulkError> check_in_place(const BulkSnapshot& snapshot)
{
    // A copy cannot be altered through the opened file, so only a text in place needs the check.
    if (!snapshot.in_place)
        return {};
    if (auto unchanged = check_backing_unchanged(snapshot.in_place->sources); !unchanged)
        return tl::unexpected(unchanged.error());
    return {};
}

} // namespace

tl::expected<BulkSnapshot, BulkError> capture_bulk_snapshot(
    const EngineDocument& document, std::stop_token cancel_flag, SnapshotRoad road)
{
    if (cancel_flag.stop_requested())
        return tl::unexpected(BulkError::cancelled());
    const std::uint64_t length = document.length();
    // Refused before a scratch file is created; a text of exactly the limit still passes.
    if (length > bulk_scratch_limit)
        return tl::unexpected(BulkError::scratch_limit());
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    if (road == SnapshotRoad::InPlace)
        return capture_in_place(document, std::move(cancel_flag));
    auto copy = create_bulk_scratch_file();
    if (!copy)
        return tl::unexpected(copy.error());
    // Covers the early returns below. On success the descriptor has moved into the snapshot, and
    // the guard finds nothing left to release.
    const ScratchRelease release_copy(*copy);

    utf8::Validator validator;
    std::string step;
    step.reserve(snapshot_step);
    for (std::uint64_t s = 0; s < length;) {
        if (cancel_flag.stop_requested())
            return tl::unexpected(BulkError::cancelled());
        // A text of 10 MiB is taken as [0, 4), [4, 8) and [8, 10) MiB. The string keeps its
        // capacity between the steps.
        const std::uint64_t e = s + std::min(snapshot_step, length - s);
        step.clear();
        if (auto read = read_byte_range(document.root(), s, e, document.sources(), step); !read)
            return tl::unexpected(read.error());
        if (auto written = platform::write_all(copy->get(), step); !written)
            return tl::unexpected(BulkError::io(IoError::from(written.error())));
        // A character may straddle two steps; anything else invalid is fatal.
        if (!validator.feed(step) || (e == length && !validator.complete()))
            return tl::unexpected(BulkError(EngineError::invalid_utf8_source()));
        s = e;
    }
    // The check before the loop says nothing about a change made while copying, which could leave
    // old and new bytes side by side in the copy.
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    if (cancel_flag.stop_requested())
        return tl::unexpected(BulkError::cancelled());

    BulkSnapshot snapshot;
    snapshot.token = document.token();
    snapshot.cancel_flag = std::move(cancel_flag);
    snapshot.revision = document.revision();
    snapshot.copy_file = std::move(*copy);
    snapshot.length = length;
    // Uses the snapshot's descriptor, as `copy` was emptied by the move above. Without a mapping
    // the job still works: read_bulk_chunk then fills its window through the descriptor.
    snapshot.mapping = CopyMapping::map(snapshot.copy_file.get(), length);
    return snapshot;
}

tl::expected<BulkOutput, BulkError> run_bulk_job(BulkSnapshot snapshot, const BulkRequest& request)
{
    if (snapshot.cancelled())
        return tl::unexpected(BulkError::cancelled());
    // Declared ahead of the writer and so destroyed after it. It refers to members of the
    // parameter, which outlives the locals.
    ScratchRelease release_copy(snapshot.copy_file, &snapshot.mapping);
    release_copy.also_release(snapshot.in_place);
    auto output_file = create_bulk_scratch_file();
    if (!output_file)
        return tl::unexpected(output_file.error());

    // A second try at mapping a copy that capture could not map. A text in place has no copy to
    // map.
    if (!snapshot.mapping && !snapshot.in_place)
        snapshot.mapping = CopyMapping::map(snapshot.copy_file.get(), snapshot.length);
    // A failed read of a text in place is told as the change behind it.
    const auto failed = [&](BulkError error) {
        auto unchanged = check_in_place(snapshot);
        return tl::unexpected(unchanged ? std::move(error) : std::move(unchanged.error()));
    };
    // Must outlive the writer, whose destructor gives its charge back to the budget.
    ScratchBudget budget{snapshot.length, snapshot.scratch_limit};
    BulkWriter writer(std::move(*output_file), budget);
    auto count = run_body(snapshot, request, writer);
    if (!count)
        return failed(std::move(count.error()));
    // The last bytes may still sit in the writer's buffer, so this has to come before the
    // comparison, which reads the output from its file.
    auto output_length = writer.finish_bulk_output();
    if (!output_length)
        return tl::unexpected(output_length.error());

    bool changed = true;
    // Different lengths already prove a change, so only equal ones cost a comparison. Replacing
    // "a" with "a" in a text of 100 bytes writes 100 equal bytes: changed is false although the
    // count may be above zero.
    if (*output_length == snapshot.length) {
        auto equal = output_equals_text(snapshot, writer.fd());
        if (!equal)
            return failed(std::move(equal.error()));
        changed = !*equal;
    }
    // Reads can succeed on a file that was rewritten without getting shorter, so success alone
    // does not show that the output came from one revision. This follows the comparison because
    // that reads the text again.
    if (auto unchanged = check_in_place(snapshot); !unchanged)
        return tl::unexpected(unchanged.error());
    if (snapshot.cancelled())
        return tl::unexpected(BulkError::cancelled());

    BulkOutput result;
    result.changed = changed;
    // An unchanged output stays with the writer, whose destructor releases it.
    if (changed)
        result.output = writer.take_file();
    result.token = std::move(snapshot.token);
    result.cancel_flag = std::move(snapshot.cancel_flag);
    result.revision = snapshot.revision;
    result.output_length = *output_length;
    result.count = *count;
    return result;
}

} // namespace scrivlet::engine
