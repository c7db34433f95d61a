#pragma once

#include "libs/regex/automaton.h"
#include "libs/regex/subject.h"

namespace scrivlet::regex {

// Whether an assertion other than a look-behind holds at position p of a
// subject of the given length; the window serves p.
bool look_holds(LookKind look, const Window& window, std::uint64_t p, std::uint64_t length);

} // namespace scrivlet::regex
