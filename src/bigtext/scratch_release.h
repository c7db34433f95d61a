#pragma once

#include "src/platform/unique_fd.h"

namespace scrivlet::bigtext {

// Closes an unnamed scratch file without waiting for its blocks to be
// freed. The last close of a large unnamed file frees its blocks in the
// closing process: it waits for the file's pages under writeback and, where
// the file system discards freed blocks, for those discards, which takes
// seconds for a gigabyte on a busy disk; and a process cannot end before
// its files are freed, so a quit would wait too. A large file is therefore
// closed last by a short-lived helper process. Small files, named files and
// a failed helper close here as usual.
void release_scratch_file(platform::UniqueFd file);

} // namespace scrivlet::bigtext
