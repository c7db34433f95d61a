/*
 * Keeps the flag up while the input method resets, and restores its earlier value, so nested calls
 * keep it raised.
 */
#include "src/kit/input_method_reset.h"

#include <QGuiApplication>
#include <QInputMethod>

#include <utility>

namespace scrivlet::kit {

void InputMethodReset::reset()
{
    const bool outer = std::exchange(resetting_, true);
    QGuiApplication::inputMethod()->reset();
    resetting_ = outer;
}

} // namespace scrivlet::kit
