#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "engine/storage/poisonable_mutex.h"
#include "src/platform/file_identity.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// An open file shared by a document, its snapshots, bulk jobs and the
// checkpoint writer. Every read, metadata query or write happens under its
// lock; the descriptor closes with the last reference.
class BackingFile {
public:
    explicit BackingFile(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    // Access to the file while the lock is held.
    class Locked {
    public:
        int fd() const { return file_->fd_.get(); }

        // Where the next append goes: the file's size, read once and then
        // kept up to date by the appends. Only this process writes the
        // unnamed append files, so the two never differ, and bytes of a
        // failed append are simply written over.
        tl::expected<std::uint64_t, EngineError> append_end();
        void set_append_end(std::uint64_t end) { file_->append_end_ = end; }

    private:
        friend tl::expected<Locked, EngineError> lock_backing_file(const BackingFile& file);
        Locked(PoisonableMutex::Guard guard, const BackingFile& file) : guard_(std::move(guard)), file_(&file) {}
        PoisonableMutex::Guard guard_;
        const BackingFile* file_;
    };

    // Metadata of the handle, read under the lock.
    tl::expected<platform::FileStatus, EngineError> status() const;

    // A duplicate of the descriptor, made under the lock.
    tl::expected<platform::UniqueFd, EngineError> duplicate() const;

    void poison_for_testing() const { mutex_.poison_for_testing(); }

private:
    friend tl::expected<Locked, EngineError> lock_backing_file(const BackingFile& file);

    mutable PoisonableMutex mutex_;
    platform::UniqueFd fd_;
    mutable std::optional<std::uint64_t> append_end_;
};

using BackingFilePtr = std::shared_ptr<BackingFile>;

// The file's lock, or Io "backing file lock poisoned".
tl::expected<BackingFile::Locked, EngineError> lock_backing_file(const BackingFile& file);

// Fills exactly `length` bytes of `buffer` from `offset`, or fails with
// "failed to fill whole buffer" when the file ends first.
tl::expected<void, EngineError> read_backing_at(
    const BackingFile& file, std::uint64_t offset, char* buffer, std::size_t length);

} // namespace scrivlet::engine
