#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::textmate::testing {

// For each text and each search start, whether Oniguruma finds the pattern
// searching from there, as grammars compile it (found[text][start]); empty
// when the pattern does not compile. Kept apart because oniguruma.h clashes
// with <regex.h>.
std::vector<std::vector<bool>> oniguruma_finds(
    std::string_view pattern, const std::vector<std::string>& texts, const std::vector<std::size_t>& starts);

} // namespace scrivlet::textmate::testing
