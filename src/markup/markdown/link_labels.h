#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::markdown {

// The labels of link reference definitions and of the references that may
// use them, found by scanning bytes, without a parse. Both are supersets:
// every label a parse would define or look up is among them, so a part of
// a text read again on its own can tell whether it reads as in the whole.
// Labels come normalized as references match them: case folded, trimmed,
// each run of white space one space; equal labels match.

struct DefinedLabel {
    std::uint64_t at = 0; // where its "]:" is, from the scanned text's start
    std::string label;
    std::uint64_t open = 0; // where its "[" is
};

// Every "[label]:" of `text` whose label could be a definition's.
std::vector<DefinedLabel> defined_link_labels(std::string_view text, std::uint64_t base = 0);

// The labels a reference in `source` could look up: the contents of each
// pair of brackets with none between them.
std::vector<std::string> used_link_labels(std::string_view source);

} // namespace scrivlet::markdown
