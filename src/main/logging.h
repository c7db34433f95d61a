#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace scrivlet {

// Installs the process-wide logger "scrivlet": events go to "scrivlet.log"
// in `config_folder` (appended to, created when missing, its folder never
// created) or to standard output when the file cannot be opened; the filter
// comes from SPDLOG_LEVEL (invalid directives are reported on standard error
// and ignored); lines carry ANSI colours unless NO_COLOR is non-empty.
// Fails with "Unable to install global subscriber" when called twice or when
// the logger cannot be installed.
tl::expected<void, std::string> install_logging(const std::filesystem::path& config_folder);

} // namespace scrivlet
