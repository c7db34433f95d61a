#pragma once

#include <filesystem>

namespace scrivlet::bench {

// The bulk bar's regular-expression search of `pattern`, called in this
// process on `document` opened as the experiment mode opens it: what the
// way through the window adds is the window's time less this. Seconds, or a
// negative value on failure.
double search_in_process(const std::filesystem::path& document, const char* pattern);

} // namespace scrivlet::bench
