#include "src/kit/input_bar.h"

#include <QAbstractButton>
#include <QWidget>

namespace scrivlet::kit {

void keep_keys_in_input(QWidget* bar, QWidget* input)
{
    // A click passes the focus to the nearest ancestor that takes it on a
    // click: that is the bar now, and the bar hands it to its input.
    bar->setFocusPolicy(Qt::ClickFocus);
    bar->setFocusProxy(input);
    for (QAbstractButton* button : bar->findChildren<QAbstractButton*>())
        button->setFocusPolicy(Qt::NoFocus);
}

} // namespace scrivlet::kit
