/*
 * Wraps a storage document with the history, clipboard, save-copy and bulk-adoption steps the
 * editor needs. Each operation checks its preconditions first and passes storage failures back as
 * error values. None of them moves the shown version: after a history step or an adopted output
 * the caller has to call show_version, or is_dirty answers for the old text.
 */
#include "src/text/large_edit/versioned_document.h"

#include <system_error>
#include <utility>

#include "engine/storage/ordinary_file.h"
#include "engine/storage/sources.h"
#include "engine/storage/streamed_save.h"
#include "src/util/utf8.h"

namespace scrivlet::large_editor {

// A replayed document gets saved version 0, so it counts as dirty whenever its revision is not 0.
VersionedDocument::VersionedDocument(engine::EngineDocument document, bool replayed)
    : document_(std::move(document)),
      version_(document_.revision()),
      saved_version_(replayed ? 0 : version_)
{
}

tl::expected<void, EditError> VersionedDocument::step_storage(std::uint64_t steps, bool undo)
{
    for (std::uint64_t step = 0; step < steps; ++step) {
        // The revision is read afresh for every step, since a step may change it.
        auto moved = document_.undo_redo(document_.revision(), undo);
        if (!moved)
            return tl::unexpected(EditError{EditErrorCode::History, 0, {}, std::move(moved.error())});
        // No error but nothing moved means storage has fewer steps than the editor's history
        // counted on.
        if (!*moved)
            return tl::unexpected(EditError{EditErrorCode::HistoryOutOfStep});
    }
    return {};
}

tl::expected<std::string, EditError> VersionedDocument::copy_text(const std::vector<EditRange>& ranges) const
{
    std::uint64_t total = 0;
    for (const EditRange& range : ranges) {
        if (range.start == range.end)
            continue;
        // Counts the line feed that will stand between pieces: ranges of 3 and 4 bytes give 3,
        // then 3 + 1 + 4 = 8. The subtraction is unsigned, so a range must not end before it
        // starts.
        total += (total > 0 ? 1 : 0) + (range.end - range.start);
        if (total > copy_limit)
            return tl::unexpected(EditError{EditErrorCode::CopyTooLarge});
    }
    std::string collected;
    collected.reserve(total);
    for (const EditRange& range : ranges) {
        if (range.start == range.end)
            continue;
        if (!collected.empty())
            collected.push_back('\n');
        const std::size_t piece = collected.size();
        if (auto read = document_.read(range.start, range.end, collected); !read)
            return tl::unexpected(EditError::read(std::move(read.error())));
        // Checks only the piece just read, so the error can name the range at fault; a range that
        // cuts a character in two fails here.
        if (!utf8::is_valid(std::string_view(collected).substr(piece)))
            return tl::unexpected(EditError{EditErrorCode::InvalidUtf8, range.start});
    }
    return collected;
}

tl::expected<void, engine::EngineError> VersionedDocument::save_copy(const std::filesystem::path& target) const
{
    auto resolved = engine::check_target_name(target);
    if (!resolved)
        return tl::unexpected(resolved.error());
    std::error_code same_error;
    // The path comparison catches the same spelling, equivalent catches links and other spellings.
    // For a target that does not exist, equivalent reports an error and returns false, which lets
    // the copy go on.
    if (*resolved == document_.path() || std::filesystem::equivalent(*resolved, document_.path(), same_error))
        return tl::unexpected(engine::EngineError::save_target_changed());
    std::error_code status_error;
    // Looks at the name itself without following a link, so even a dangling symbolic link counts
    // as taken.
    const auto status = std::filesystem::symlink_status(*resolved, status_error);
    if (!status_error && std::filesystem::exists(status))
        return tl::unexpected(engine::EngineError::io(std::make_error_code(std::errc::file_exists)));
    if (status_error && status_error != std::errc::no_such_file_or_directory)
        return tl::unexpected(engine::EngineError::io(status_error));
    const std::filesystem::path folder = resolved->parent_path();
    if (folder.empty())
        return tl::unexpected(engine::EngineError::not_ordinary_file());
    auto temp = engine::write_tree_to_temp(document_, folder);
    if (!temp)
        return tl::unexpected(temp.error());
    // Checked after the whole tree is written, so a source file that changed during the writing
    // stops the copy before it gets its name.
    if (auto unchanged = engine::check_backing_unchanged(document_.sources()); !unchanged)
        return unchanged;
    // NoReplace is needed because the name may have been taken since the check above.
    if (auto moved = temp->publish(*resolved, platform::TempFile::Placement::NoReplace); !moved)
        return tl::unexpected(engine::EngineError::io(moved.error()));
    return {};
}

tl::expected<void, engine::BulkError> VersionedDocument::adopt_bulk_output(engine::BulkOutput& output)
{
    // The token comes first because revision numbers can be compared only within one document.
    if (output.token != document_.token())
        return tl::unexpected(engine::BulkError::foreign_snapshot());
    if (output.revision != document_.revision())
        return tl::unexpected(engine::EngineError::stale_version(output.revision, document_.revision()));
    if (auto unchanged = engine::check_backing_unchanged(document_.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    if (output.cancel_flag.stop_requested())
        return tl::unexpected(engine::BulkError::cancelled());
    // Comes after the checks, so stale or cancelled output is an error even when it changed
    // nothing.
    if (!output.changed)
        return {};
    if (auto replaced = document_.replace_with_output(std::move(output.output), output.output_length); !replaced)
        return tl::unexpected(replaced.error());
    return {};
}

} // namespace scrivlet::large_editor
