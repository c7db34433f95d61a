/*
 * Matches key presses against bound sequences ahead of the focused widget. The application-wide
 * filter turns a press into a keystroke, which is added to those pending; the result runs an
 * action, waits for more keys or falls through to the widget.
 */
#include "src/kit/key_dispatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace scrivlet::kit {

KeyDispatcher& KeyDispatcher::instance()
{
    // Never deleted, so no destructor runs during static teardown. The first call needs the
    // application object to exist, as the constructor installs a filter on it.
    static KeyDispatcher* dispatcher = new KeyDispatcher;
    return *dispatcher;
}

KeyDispatcher::KeyDispatcher()
{
    qApp->installEventFilter(this);
}

void KeyDispatcher::bind_group(const std::string& group, std::vector<KeyBinding> bindings)
{
    std::erase_if(bindings_, [&](const GroupBinding& bound) { return bound.group == group; });
    for (auto& binding : bindings)
        bindings_.push_back({group, std::move(binding)});
    // Keys already typed may begin a sequence that is no longer bound.
    pending_.clear();
}

std::vector<std::string> KeyDispatcher::actions_for(const KeySequence& keys) const
{
    std::vector<std::string> actions;
    for (const auto& bound : bindings_) {
        if (bound.binding.keys == keys)
            actions.push_back(bound.binding.action);
    }
    return actions;
}

bool KeyDispatcher::starts_some_binding(const KeySequence& prefix) const
{
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const GroupBinding& bound) {
        const auto& keys = bound.binding.keys;
        // Only strictly longer bindings count, which also keeps the comparison within their keys.
        return keys.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), keys.begin());
    });
}

const KeyBinding* KeyDispatcher::exact_binding(const KeySequence& keys) const
{
    // The binding made last wins when two share their keys.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->binding.keys == keys)
            return &it->binding;
    }
    return nullptr;
}

bool KeyDispatcher::handle(const Keystroke& stroke)
{
    KeySequence candidate = pending_;
    candidate.push_back(stroke);
    // An exact match runs at once, even if a longer binding starts with the same keys.
    if (const KeyBinding* binding = exact_binding(candidate)) {
        pending_.clear();
        if (handler_)
            handler_(binding->action);
        return true;
    }
    if (starts_some_binding(candidate)) {
        pending_ = std::move(candidate);
        return true;
    }
    if (pending_.empty())
        return false;
    // A broken sequence: the keystroke counts on its own.
    pending_.clear();
    // Recurses once at most, since nothing is pending now. With "ctrl-k ctrl-s" bound, ctrl-k then
    // x drops ctrl-k and tries x alone.
    return handle(stroke);
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // The application filter sees a key event once per receiver it
    // propagates to; act only on its first delivery, to the focus widget.
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (!widget || (focus ? widget != focus : !widget->isWindow()))
        return false;
    const auto stroke = keystroke_of(*static_cast<QKeyEvent*>(event));
    // A modifier pressed alone gives no keystroke, so it leaves a pending sequence intact.
    return stroke && handle(*stroke);
}

} // namespace scrivlet::kit
