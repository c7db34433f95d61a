#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/bulk/bulk_types.h"

namespace scrivlet::engine::testing {

// A snapshot whose copy holds `text`, made without a document.
BulkSnapshot snapshot_of(std::string_view text);

// A token whose stop was already requested, as a cancelled job sees it.
std::stop_token stopped_token();

// Everything from offset 0 to the end of the file.
std::string read_whole(int fd);

// The text after a job: its output when changed, else the unchanged input.
struct JobText {
    std::string text;
    std::uint64_t count = 0;
    bool changed = false;
};
JobText run_on_text(std::string_view text, const BulkRequest& request);

// A private folder removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace scrivlet::engine::testing
