/*
 * Passes a left press, without waiting for the release, and context-menu requests to whichever
 * callbacks are set.
 */
#include "src/app/sidebar/clickable_frame.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace scrivlet {

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && on_click)
        on_click();
}

void ClickableFrame::contextMenuEvent(QContextMenuEvent* event)
{
    if (on_context_menu)
        on_context_menu(event->globalPos());
}

} // namespace scrivlet
