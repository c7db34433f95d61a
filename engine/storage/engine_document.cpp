/*
 * Keeps a text as a tree of pieces that refer to bytes in the opened file or in append storage, so
 * an edit swaps in a new root instead of rewriting bytes. apply_edits checks each edit, appends
 * its text to the live segment, builds a new root and hands it to commit, which moves the old root
 * to the undo list. Undo and redo pass roots between two lists, and the revision rises in both
 * directions. Reads and edit transactions call check_backing_unchanged before and after their
 * work, because pieces point at file bytes and do not hold them.
 */
#include "engine/storage/engine_document.h"

#include "engine/storage/ordinary_file.h"
#include "engine/tree/tree_read.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <numeric>

namespace scrivlet::engine {
namespace {

// Steps past this value fail with an overflow error; wrapping to 0 would let an old expected
// revision match again.
constexpr std::uint64_t max_revision = std::numeric_limits<std::uint64_t>::max();

// Bytes of the text starting at document offset `start`.
struct TextWindow {
    std::string_view bytes;
    std::uint64_t start = 0;

    std::uint64_t end() const { return start + bytes.size(); }
    // Takes a document offset within [start, end()), unchecked: with start 96, offset 100 reads
    // bytes[4].
    unsigned char at(std::uint64_t offset) const { return static_cast<unsigned char>(bytes[offset - start]); }
};

// An edit position is judged by the four bytes on either side of it.
std::uint64_t boundary_window_start(std::uint64_t offset)
{
    // Compares before subtracting, as unsigned values would wrap: offset 3 gives 0, offset 10
    // gives 6.
    return offset > 4 ? offset - 4 : 0;
}

std::uint64_t boundary_window_end(std::uint64_t offset, std::uint64_t length)
{
    // Needs offset <= length, or the subtraction wraps. With length 10, offset 5 gives 9 and
    // offset 7 gives 10.
    return length - offset > 4 ? offset + 4 : length;
}

// The boundary rules on a window that holds at least the bytes around `offset`.
tl::expected<void, EngineError> check_boundary_in(const TextWindow& text, std::uint64_t offset)
{
    // The caller's window may be much larger, so it is cut to four bytes on either side.
    // window_end equals offset only where the text ends.
    const std::uint64_t window_start = std::max(text.start, boundary_window_start(offset));
    const std::uint64_t window_end = std::min(text.end(), offset + 4);
    const std::size_t before = offset - window_start;

    if (offset < window_end && utf8::is_continuation(text.at(offset)))
        return tl::unexpected(EngineError::not_char_boundary(offset));
    if (offset > 0) {
        std::size_t back = 1;
        // Walks back to the lead byte of the preceding character: after C3 A9, A9 is skipped and
        // back ends at 2. If back passes before, there was no lead byte within reach.
        while (back <= before && utf8::is_continuation(text.at(offset - back)))
            ++back;
        if (back > before)
            return tl::unexpected(EngineError::invalid_utf8_source());
        if (!utf8::is_valid(text.bytes.substr(offset - back - text.start, back)))
            return tl::unexpected(EngineError::invalid_utf8_source());
    }
    if (offset < window_end) {
        const int need = utf8::sequence_length(text.at(offset));
        // A lead byte that needs three bytes with only two left in the text is refused here,
        // before substr could quietly shorten the sequence.
        if (need == 0 || offset + std::uint64_t(need) > window_end)
            return tl::unexpected(EngineError::invalid_utf8_source());
        if (!utf8::is_valid(text.bytes.substr(offset - text.start, std::size_t(need))))
            return tl::unexpected(EngineError::invalid_utf8_source());
    }
    if (offset > 0 && offset < window_end && text.at(offset - 1) == '\r' && text.at(offset) == '\n')
        return tl::unexpected(EngineError::splits_crlf(offset));
    return {};
}

// Checks a short edit with one read of the text around it: both positions
// and the deleted bytes.
tl::expected<void, EngineError> check_short_edit(
    const Sources& sources, const NodePtr& root, const TextEdit& edit, std::string& buffer)
{
    // One read covers the edit and its surroundings: edit [10, 20) of a 100-byte text reads [6,
    // 24). The caller limits the edit to read_step bytes, which bounds the buffer.
    const std::uint64_t start = boundary_window_start(edit.start);
    const std::uint64_t end = boundary_window_end(edit.end, tree_length(root));
    buffer.resize(std::size_t(end - start));
    if (auto read = read_range_into(root, start, end, sources, buffer); !read)
        return read;
    const TextWindow window{buffer, start};
    if (auto valid = check_boundary_in(window, edit.start); !valid)
        return valid;
    if (edit.end == edit.start)
        return {};
    if (auto valid = check_boundary_in(window, edit.end); !valid)
        return valid;
    // Valid characters at both ends say nothing about the bytes between them, so the whole deleted
    // range is validated too.
    if (!utf8::is_valid(window.bytes.substr(edit.start - start, edit.end - edit.start)))
        return tl::unexpected(EngineError::invalid_utf8_source());
    return {};
}

// The bytes being deleted must be valid UTF-8 as a whole.
tl::expected<void, EngineError> check_deleted_text(
    const Sources& sources, const NodePtr& root, std::uint64_t start, std::uint64_t end)
{
    // Reads may cut a character in two, so one validator spans all steps and complete() settles
    // whether the last character was finished.
    utf8::Validator validator;
    std::string step;
    for (std::uint64_t at = start; at < end;) {
        const std::uint64_t to = std::min(end, at + read_step);
        step.clear();
        if (auto read = read_byte_range(root, at, to, sources, step); !read)
            return read;
        if (!validator.feed(step))
            return tl::unexpected(EngineError::invalid_utf8_source());
        at = to;
    }
    if (!validator.complete())
        return tl::unexpected(EngineError::invalid_utf8_source());
    return {};
}

} // namespace

tl::expected<EngineDocument, EngineError> open_engine_storage(const std::filesystem::path& path)
{
    auto resolved = check_target_name(path);
    if (!resolved)
        return tl::unexpected(resolved.error());
    auto handle = open_ordinary_file(*resolved);
    if (!handle)
        return tl::unexpected(handle.error());
    // The duplicate refers to the same open file even if the path is later replaced, and it gives
    // the baseline a descriptor with its own lifetime.
    platform::UniqueFd baseline_handle(::fcntl(handle->get(), F_DUPFD_CLOEXEC, 0));
    if (!baseline_handle)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    auto status = platform::file_status(handle->get());
    if (!status)
        return tl::unexpected(EngineError::io(status.error()));
    auto live = create_scratch_file();
    if (!live)
        return tl::unexpected(live.error());

    EngineDocument document;
    document.path_ = std::move(*resolved);
    document.sources_.opened = std::make_shared<BackingFile>(std::move(*handle));
    document.sources_.live = std::make_shared<BackingFile>(std::move(*live));
    document.sources_.opened_len = status->size;
    document.sources_.opened_mtime = status->modified_ns;
    // An empty file gets no leaf; a null root stands for the empty text.
    if (status->size > 0)
        document.root_ = make_leaf({0, status->size, SourceKind::Opened});
    auto baseline = new_save_baseline(std::move(baseline_handle), document.root_);
    if (!baseline)
        return tl::unexpected(baseline.error());
    // Goes through the path again, so the document is returned only if the path still opens
    // against the baseline just made.
    if (auto same = open_identified_file(document.path_, **baseline); !same)
        return tl::unexpected(same.error());
    document.baseline_ = std::move(*baseline);
    document.token_ = std::make_shared<const DocumentToken>();
    return document;
}

tl::expected<void, EngineError> EngineDocument::commit(NodePtr new_root, bool changed)
{
    if (!changed)
        return {};
    // Tested before anything moves, so a refused commit leaves the root and the history as they
    // were.
    if (revision_ == max_revision)
        return tl::unexpected(EngineError::overflow());
    undo_.push_back(std::exchange(root_, std::move(new_root)));
    // A new edit ends the redo history, but its roots are parked in retired_ instead of being
    // released together. With five redo roots and nothing retired, this commit leaves four, and
    // four more commits without new redo entries release the rest.
    if (retired_.empty()) {
        retired_.swap(redo_);
    } else {
        std::move(redo_.begin(), redo_.end(), std::back_inserter(retired_));
        // Moved-from pointers still count as entries, so without clear() a later redo would
        // install one of them.
        redo_.clear();
    }
    // One discarded root per commit, so a long redo history is freed gradually.
    if (!retired_.empty())
        retired_.pop_back();
    ++revision_;
    return {};
}

tl::expected<std::optional<std::uint64_t>, EngineError> EngineDocument::undo_redo(std::uint64_t expected, bool undo)
{
    if (expected != revision_)
        return tl::unexpected(EngineError::stale_version(expected, revision_));
    if (auto unchanged = check_backing_unchanged(sources_); !unchanged)
        return tl::unexpected(unchanged.error());
    if (revision_ == max_revision)
        return tl::unexpected(EngineError::overflow());
    auto& from = undo ? undo_ : redo_;
    auto& to = undo ? redo_ : undo_;
    // An empty list leaves the revision alone; the stale, backing and overflow checks have already
    // run and can still fail first.
    if (from.empty())
        return std::nullopt;
    to.push_back(std::exchange(root_, std::move(from.back())));
    from.pop_back();
    // Undo also counts upwards: undoing at revision 7 gives 8, so a number seen earlier is not
    // reused for other text.
    revision_ = expected + 1;
    return revision_;
}

EngineDocument EngineDocument::snapshot() const
{
    EngineDocument copy;
    copy.path_ = path_;
    copy.sources_ = sources_;
    copy.token_ = token_;
    copy.root_ = root_;
    copy.revision_ = revision_;
    copy.baseline_ = baseline_;
    return copy;
}

tl::expected<void, EngineError> EngineDocument::replace_with_output(platform::UniqueFd file, std::uint64_t length)
{
    if (auto unchanged = check_backing_unchanged(sources_); !unchanged)
        return unchanged;
    if (revision_ == max_revision)
        return tl::unexpected(EngineError::overflow());
    auto piece = adopt_append_segment(sources_, std::move(file), length);
    if (!piece)
        return tl::unexpected(piece.error());
    // No piece means empty output, which becomes a null root. Unlike commit, this path has no
    // changed test and takes nothing off retired_.
    NodePtr new_root = *piece ? make_leaf(**piece) : nullptr;
    undo_.push_back(std::exchange(root_, std::move(new_root)));
    std::move(redo_.begin(), redo_.end(), std::back_inserter(retired_));
    redo_.clear();
    ++revision_;
    return {};
}

tl::expected<std::uint64_t, EngineError> EngineDocument::apply_edits(std::span<const TextEdit> edits)
{
    const std::uint64_t length = this->length();
    for (const auto& edit : edits) {
        if (edit.start > edit.end || edit.end > length)
            return tl::unexpected(EngineError::invalid_range(edit.start, edit.end, length));
    }
    // Sorts indices by descending start, so applying one edit does not shift those still to come:
    // with inserts at 2 and 10, the one at 10 goes first.
    std::vector<std::size_t> order(edits.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return edits[a].start > edits[b].start; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const auto& earlier = edits[order[i]];
        const auto& later = edits[order[i - 1]];
        // Touching edits pass, overlapping ones do not: [2, 5) with [5, 9) is accepted, [2, 6)
        // with [5, 9) is refused.
        if (earlier.end > later.start)
            return tl::unexpected(EngineError::invalid_range(earlier.start, earlier.end, length));
    }

    if (auto unchanged = check_backing_unchanged(sources_); !unchanged)
        return tl::unexpected(unchanged.error());
    // Work happens on a local root, so a failure halfway leaves root_ untouched; bytes already
    // appended to the live segment are then not part of the text.
    NodePtr root = root_;
    bool changed = false;
    std::string window;
    for (const std::size_t index : order) {
        const auto& edit = edits[index];
        // Longer edits check each end separately and stream the deleted bytes, so memory does not
        // grow with the deletion.
        if (edit.end - edit.start <= read_step) {
            if (auto valid = check_short_edit(sources_, root, edit, window); !valid)
                return tl::unexpected(valid.error());
        } else {
            if (auto valid = check_edit_boundary(sources_, root, edit.start); !valid)
                return tl::unexpected(valid.error());
            if (auto valid = check_edit_boundary(sources_, root, edit.end); !valid)
                return tl::unexpected(valid.error());
            if (auto valid = check_deleted_text(sources_, root, edit.start, edit.end); !valid)
                return tl::unexpected(valid.error());
        }
        auto piece = append_bytes(*sources_.live, sources_.live_start, edit.text);
        if (!piece)
            return tl::unexpected(piece.error());
        root = replace_range(root, edit.start, edit.end, *piece);
        // An edit that neither deletes nor inserts is no change, but replacing text by identical
        // text is.
        changed = changed || edit.end > edit.start || !edit.text.empty();
    }
    if (auto unchanged = check_backing_unchanged(sources_); !unchanged)
        return tl::unexpected(unchanged.error());
    if (auto committed = commit(std::move(root), changed); !committed)
        return tl::unexpected(committed.error());
    return revision_;
}

tl::expected<void, EngineError> EngineDocument::read(std::uint64_t start, std::uint64_t end, std::string& out) const
{
    const std::uint64_t length = this->length();
    if (start > end || end > length)
        return tl::unexpected(EngineError::invalid_range(start, end, length));
    if (auto unchanged = check_backing_unchanged(sources_); !unchanged)
        return unchanged;
    if (auto read = read_byte_range(root_, start, end, sources_, out); !read)
        return read;
    // When this last check fails, out already holds the bytes read, so the caller must discard
    // them.
    return check_backing_unchanged(sources_);
}

void EngineDocument::install_replayed(NodePtr root)
{
    undo_.push_back(std::exchange(root_, std::move(root)));
    // Meant for a freshly opened document, whose revision is still 0.
    revision_ = 1;
}

tl::expected<void, EngineError> check_edit_boundary(const Sources& sources, const NodePtr& root, std::uint64_t offset)
{
    const std::uint64_t length = tree_length(root);
    const std::uint64_t window_start = boundary_window_start(offset);
    const std::uint64_t window_end = boundary_window_end(offset, length);
    std::array<char, 8> window{};
    if (auto read = read_range_into(root, window_start, window_end, sources, window); !read)
        return read;
    // The view is cut to the bytes requested, so unused zeros in the array are not judged as text.
    return check_boundary_in({{window.data(), std::size_t(window_end - window_start)}, window_start}, offset);
}

tl::expected<void, EngineError> read_engine_window(
    const EngineDocument& document, std::uint64_t offset, std::span<char> buffer)
{
    const std::uint64_t length = document.length();
    if (offset > length)
        return tl::unexpected(EngineError::invalid_range(offset, offset, length));
    const std::uint64_t available = std::min<std::uint64_t>(length - offset, buffer.size());
    const auto& sources = document.sources();
    if (auto unchanged = check_backing_unchanged(sources); !unchanged)
        return unchanged;
    if (auto read = read_range_into(document.root(), offset, offset + available, sources, buffer); !read)
        return read;
    if (auto unchanged = check_backing_unchanged(sources); !unchanged)
        return unchanged;
    // The available part is filled before this fails: with length 10, offset 8 and a 4-byte
    // buffer, two bytes arrive first.
    if (available < buffer.size())
        return tl::unexpected(EngineError::io(IoError::unexpected_eof()));
    return {};
}

} // namespace scrivlet::engine
