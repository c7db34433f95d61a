#pragma once

#include "src/kit/keystroke.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace scrivlet::kit {

struct KeyBinding {
    KeySequence keys;
    std::string action;
};

// Routes key presses anywhere in the application to named actions, before
// the focused widget sees them. Bindings come in groups: binding a group
// again withdraws what that group bound before. Sequences of several
// keystrokes wait for their next keystroke.
class KeyDispatcher : public QObject {
    Q_OBJECT

public:
    using ActionHandler = std::function<void(const std::string& action)>;

    static KeyDispatcher& instance();

    void set_action_handler(ActionHandler handler) { handler_ = std::move(handler); }
    void bind_group(const std::string& group, std::vector<KeyBinding> bindings);

    // Every action bound to `keys`, in binding order.
    std::vector<std::string> actions_for(const KeySequence& keys) const;

    // Feeds one keystroke; true when it was consumed (dispatched or part of
    // a pending sequence).
    bool handle(const Keystroke& stroke);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyDispatcher();

    struct GroupBinding {
        std::string group;
        KeyBinding binding;
    };

    bool starts_some_binding(const KeySequence& prefix) const;
    const KeyBinding* exact_binding(const KeySequence& keys) const;

    std::vector<GroupBinding> bindings_;
    KeySequence pending_;
    ActionHandler handler_;
};

} // namespace scrivlet::kit
