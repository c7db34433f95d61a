#pragma once

#include "src/io/large_file/error.h"
#include "src/platform/temp_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace scrivlet::large_file {

// An output file created beside its target, written through a 1 MiB buffer
// and moved over the target (under a passing ".scrivlet-" name) only when
// complete. Until then the target is untouched and, where the file system
// allows, the output has no name; an output never committed is removed when
// dropped.
class TempOutput {
public:
    static Result<TempOutput> create_in(const std::filesystem::path& folder);
    TempOutput(TempOutput&&) = default;
    TempOutput& operator=(TempOutput&&) = default;
    ~TempOutput();

    // Appends bytes; the first write error is kept and returned from then on.
    Result<void> write(std::string_view bytes);

    // Appends `bytes`, which stand at `offset` in the file open as `source`:
    // the kernel copies them from there where it can, which saves writing
    // them through this process; elsewhere they are written.
    Result<void> write_from(int source, std::uint64_t offset, std::string_view bytes);

    // Has the kernel append up to `length` bytes from `offset` in `source`:
    // the bytes copied, 0 where the kernel cannot copy them (or the source
    // ends at `offset`).
    Result<std::uint64_t> copy_in_kernel(int source, std::uint64_t offset, std::uint64_t length);

    // Writes out the buffer, gives the file `mode` when set, flushes it to
    // disk and moves it over `target`, flushing the folder.
    Result<void> commit(const std::filesystem::path& target, std::optional<mode_t> mode);

private:
    explicit TempOutput(platform::TempFile file);
    Result<void> flush_buffer();
    Result<void> write_out(std::string_view bytes);
    void start_writeback();

    platform::TempFile file_;
    std::string buffer_;
    std::optional<Error> error_;
    std::uint64_t written_ = 0;
    std::uint64_t handed_to_disk_ = 0;
    bool kernel_copy_ = true;
};

} // namespace scrivlet::large_file
