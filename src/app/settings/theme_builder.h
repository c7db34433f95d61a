#pragma once

#include "src/kit/theme_registry.h"

namespace scrivlet {

// Makes the window's look follow `appearance`: the kit's built-in theme of
// that mode with the program's own palette written over it. The caller has
// already resolved "System" against the window's appearance.
void apply_theme(kit::Appearance appearance);

} // namespace scrivlet
