#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::textmate::testing {

// For each text, whether Oniguruma finds the pattern anywhere in it, as
// grammars compile it; empty when the pattern does not compile. Kept apart
// because oniguruma.h clashes with <regex.h>.
std::vector<bool> oniguruma_finds(std::string_view pattern, const std::vector<std::string>& texts);

} // namespace scrivlet::textmate::testing
