/*
 * Ties a document to one particular file on disk by keeping an open handle together with the
 * status read from it. new_save_baseline records size and modification time from that status, and
 * open_identified_file later opens the path afresh and accepts the file only if identity, size and
 * time still match. The two publication checks compare size and time alone.
 */
#include "engine/storage/save_baseline.h"

#include "engine/storage/ordinary_file.h"

namespace scrivlet::engine {

tl::expected<FileIdentity, EngineError> identify(platform::UniqueFd handle)
{
    auto status = platform::file_status(handle.get());
    if (!status)
        return tl::unexpected(EngineError::io(status.error()));
    return FileIdentity{*status, std::move(handle)};
}

tl::expected<SaveBaselinePtr, EngineError> new_save_baseline(platform::UniqueFd handle, NodePtr root)
{
    auto identity = identify(std::move(handle));
    if (!identity)
        return tl::unexpected(identity.error());
    auto baseline = std::make_shared<SaveBaseline>();
    // Size and time are read before the move below hands status and handle over to the baseline.
    baseline->len = identity->status.size;
    baseline->mtime = identity->status.modified_ns;
    baseline->identity = std::move(*identity);
    baseline->root = std::move(root);
    return baseline;
}

tl::expected<FileIdentity, EngineError> open_identified_file(
    const std::filesystem::path& path, const SaveBaseline& baseline)
{
    auto handle = open_ordinary_file(path);
    if (!handle)
        return tl::unexpected(handle.error());
    auto identity = identify(std::move(*handle));
    if (!identity)
        return tl::unexpected(identity.error());
    // An edit in place keeps the inode but shows in size or time, while a different file moved to
    // this path fails the identity test even if size and time match.
    if (!identity->same_file_as(baseline.identity) || identity->status.size != baseline.len
        || identity->status.modified_ns != baseline.mtime)
        return tl::unexpected(EngineError::save_target_changed());
    return identity;
}

tl::expected<FileIdentity, EngineError> backing_file_identity(const BackingFile& file)
{
    // The result owns the duplicate, so dropping it leaves the backing file's own handle open.
    auto duplicate = file.duplicate();
    if (!duplicate)
        return tl::unexpected(duplicate.error());
    return identify(std::move(*duplicate));
}

tl::expected<void, IoError> check_publication(const Sources& sources)
{
    auto status = sources.opened->status();
    if (!status)
        return tl::unexpected(status.error().io_error());
    if (status->size != sources.opened_len || status->modified_ns != sources.opened_mtime)
        return tl::unexpected(IoError::changed_during_publication());
    return {};
}

tl::expected<void, IoError> check_publication_path(std::uint64_t len, std::int64_t mtime, int fd)
{
    auto status = platform::file_status(fd);
    if (!status)
        return tl::unexpected(IoError::from(status.error()));
    if (status->size != len || status->modified_ns != mtime)
        return tl::unexpected(IoError::changed_during_publication());
    return {};
}

} // namespace scrivlet::engine
