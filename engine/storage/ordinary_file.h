#pragma once

#include <filesystem>

#include <tl/expected.hpp>

#include "engine/errors.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// Resolves a document or target path before anything is opened: the parent
// folder canonical, the file name itself unresolved.
tl::expected<std::filesystem::path, EngineError> check_target_name(const std::filesystem::path& path);

// Opens a regular file read-only; folders, links, devices and FIFOs are
// refused with NotOrdinaryFile, also when the path is swapped while opening.
tl::expected<platform::UniqueFd, EngineError> open_ordinary_file(const std::filesystem::path& path);

} // namespace scrivlet::engine
