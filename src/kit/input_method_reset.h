#pragma once

namespace scrivlet::kit {

// Ends the input method's composition from the widget's side, for a widget
// that has dropped its own copy of it (Escape, undo, a click in the text).
// Without it the input method goes on composing, and its next commit brings
// back the text the user cancelled. Some input methods commit what they hold
// when reset; a widget drops input-method events while `resetting()`.
class InputMethodReset {
public:
    void reset();
    bool resetting() const { return resetting_; }

private:
    bool resetting_ = false;
};

} // namespace scrivlet::kit
