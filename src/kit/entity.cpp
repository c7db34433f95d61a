/*
 * Merges repeated notify() calls into one queued signal through a pending flag.
 */
#include "src/kit/entity.h"

#include <QMetaObject>

namespace scrivlet::kit {

Entity::Entity(QObject* parent) : QObject(parent)
{
}

void Entity::notify()
{
    if (render_pending_)
        return;
    render_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so a notify() made by a directly connected slot queues
            // another render.
            render_pending_ = false;
            emit render_requested();
        },
        Qt::QueuedConnection);
}

} // namespace scrivlet::kit
