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

    // Access to the descriptor while the lock is held.
    class Locked {
    public:
        int fd() const { return fd_; }

    private:
        friend class BackingFile;
        Locked(PoisonableMutex::Guard guard, int fd) : guard_(std::move(guard)), fd_(fd) {}
        PoisonableMutex::Guard guard_;
        int fd_;
    };

    // The lock, or Io "backing file lock poisoned".
    tl::expected<Locked, EngineError> lock() const;

    // Metadata of the handle, read under the lock.
    tl::expected<platform::FileStatus, EngineError> status() const;

    // A duplicate of the descriptor, made under the lock.
    tl::expected<platform::UniqueFd, EngineError> duplicate() const;

    void poison_for_testing() const { mutex_.poison_for_testing(); }

private:
    mutable PoisonableMutex mutex_;
    platform::UniqueFd fd_;
};

using BackingFilePtr = std::shared_ptr<BackingFile>;

// Fills exactly `length` bytes of `buffer` from `offset`, or fails with
// "failed to fill whole buffer" when the file ends first.
tl::expected<void, EngineError> read_backing_at(const BackingFile& file, std::uint64_t offset, char* buffer,
                                                std::size_t length);

} // namespace scrivlet::engine
