#pragma once

class QWidget;

namespace scrivlet::kit {

// Makes `bar` a strip of controls around its text input `input`: the bar's
// buttons take no keyboard focus, and a click anywhere on the bar outside
// another input gives the focus to `input` instead of to a focusable widget
// further up the window. So after a click on a button the keys (Enter, Esc)
// still reach the input. Call it once the bar's buttons exist.
void keep_keys_in_input(QWidget* bar, QWidget* input);

} // namespace scrivlet::kit
