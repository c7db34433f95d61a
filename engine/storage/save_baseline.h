#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/backing_file.h"
#include "engine/storage/poisonable_mutex.h"
#include "engine/storage/sha256.h"
#include "engine/storage/sources.h"
#include "engine/tree/tree_node.h"
#include "src/platform/file_identity.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// The identity (device and inode) of a file together with the open handle it
// was read from, which it owns.
struct FileIdentity {
    platform::FileStatus status;
    platform::UniqueFd handle;

    bool same_file_as(const FileIdentity& other) const { return status.same_file_as(other.status); }
};

// Which file on disk a document corresponds to and the root whose bytes equal
// it. Shared by a document and its snapshots.
struct SaveBaseline {
    FileIdentity identity;
    std::uint64_t len = 0;
    std::int64_t mtime = 0;
    NodePtr root;
    // Serialises publishing files derived from this baseline: the in-place
    // save and the checkpoint writer.
    PoisonableMutex publication;

    // The SHA-256 of the file's content and the identity, times and size it
    // was read under, so that every checkpoint of a large file does not read
    // the whole file again while none of them changed.
    struct ContentDigest {
        std::string identity;
        Digest digest{};
    };
    std::mutex content_mutex;
    std::optional<ContentDigest> content_digest;
};

using SaveBaselinePtr = std::shared_ptr<SaveBaseline>;

// Identity with the handle it was read from; takes ownership of the handle.
tl::expected<FileIdentity, EngineError> identify(platform::UniqueFd handle);

tl::expected<SaveBaselinePtr, EngineError> new_save_baseline(platform::UniqueFd handle, NodePtr root);

// Opens `path` and checks that it is still the baseline's file with the same
// size and time.
tl::expected<FileIdentity, EngineError> open_identified_file(
    const std::filesystem::path& path, const SaveBaseline& baseline);

// Identity of a backing file, read through a duplicate of its handle.
tl::expected<FileIdentity, EngineError> backing_file_identity(const BackingFile& file);

// Fails with "data length or modification time changed during publication".
tl::expected<void, IoError> check_publication(const Sources& sources);
tl::expected<void, IoError> check_publication_path(std::uint64_t len, std::int64_t mtime, int fd);

} // namespace scrivlet::engine
