#pragma once

#include "src/io/large_file/error.h"
#include "src/platform/unique_fd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace scrivlet::large_file {

// An output file created beside its target under a ".scrivlet-" name,
// written through an 8 KiB buffer and moved over the target only when
// complete. Until then the target is untouched; an output never committed is
// removed when dropped.
class TempOutput {
public:
    static Result<TempOutput> create_in(const std::filesystem::path& folder);

    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&&) = delete;
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    ~TempOutput();

    const std::filesystem::path& path() const { return path_; }

    // Appends bytes; the first write error is kept and returned from then on.
    Result<void> write(std::string_view bytes);

    // Writes out the buffer, gives the file `mode` when set, flushes it to
    // disk and moves it over `target`, flushing the folder.
    Result<void> commit(const std::filesystem::path& target, std::optional<mode_t> mode);

private:
    TempOutput(std::filesystem::path path, platform::UniqueFd fd);
    Result<void> flush_buffer();

    std::filesystem::path path_;
    platform::UniqueFd fd_;
    std::string buffer_;
    std::optional<Error> error_;
    bool committed_ = false;
};

} // namespace scrivlet::large_file
