#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace scrivlet::bench {

// Markdown of at least `bytes` bytes made of the real pages of the
// Node.js API documentation that Debian installs with nodejs, whole pages
// one after the other (from the first again when they run out), with the
// middle marker's line between the pages nearest the middle. None when the
// pages are not installed.
std::optional<std::string> real_markdown(std::size_t bytes);

// Where the pages were found, for the report; empty when they were not.
std::filesystem::path real_markdown_folder();

} // namespace scrivlet::bench
