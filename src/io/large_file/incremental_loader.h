#pragma once

#include "src/io/file/text_encoding.h"
#include "src/io/large_file/error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::large_file {

class MappedFile;
class SharedLargeFile;
struct LineIndex;

inline constexpr std::size_t max_search_results = 50'000;
// The threads a search of a mapped file is split across, each on a slice
// of its own.
unsigned search_worker_count();

// The first match of `needle` at or after `from`, ASCII letters compared
// without case; other bytes compare as they are.
std::optional<std::size_t> find_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from);

// The query's bytes as they appear in a file of the given encoding: UTF-16
// code units for UTF-16 files, UTF-8 otherwise.
std::string search_needle(std::string_view query, EncodingTag tag);

// One worker's share of a search: the bytes of [slice_start, slice_end).
struct SearchJob {
    bool utf16 = false;
    std::string_view needle;
    const MappedFile* file = nullptr;
    std::stop_token stop = {};
    const LineIndex* index = nullptr;
    std::uint64_t slice_start = 0;
    std::uint64_t slice_end = 0;
    bool case_insensitive = false;
};

// The numbers of the lines holding a match that begins in the slice, in
// ascending order, without duplicates, at most max_search_results. Reads the
// slice through positioned reads.
std::vector<std::uint64_t> run_large_search(const SearchJob& job);

// The ascending, duplicate-free numbers of the lines containing `query`, at
// most max_search_results. The file is searched by up to eight threads;
// the lock is held only to read the index. Never fails: without an index, for
// an empty query, after a read error or a change of the file, and when
// cancelled, the list is empty or partial.
std::vector<std::uint64_t> large_search_task(
    std::string_view query, std::stop_token stop, SharedLargeFile& file, bool case_insensitive);

} // namespace scrivlet::large_file
