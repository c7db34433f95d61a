#pragma once

#include "libs/texmath/draw_list.h"

namespace scrivlet::preview {

// Grows a laid-out formula's box to what is drawn: always vertically (moving
// everything down when something reaches above the top), horizontally only
// for a box narrower than 0.01 em. An empty list is left alone.
void fit_box_to_drawing(texmath::DrawList& list);

} // namespace scrivlet::preview
