#pragma once

#include <string>

namespace scrivlet::bench {

// Generated inputs, so the benchmark needs no files: realistic C++ and
// JavaScript of the given line counts and one minified line of about the
// given size.
std::string generate_cpp_source(int lines);
std::string generate_javascript_source(int lines);
std::string generate_minified_javascript(std::size_t bytes);

} // namespace scrivlet::bench
