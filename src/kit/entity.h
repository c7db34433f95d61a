#pragma once

#include <QObject>

namespace scrivlet::kit {

// State owned by the UI thread that views render from. notify() coalesces
// any number of changes within one event-loop turn into one render request.
class Entity : public QObject {
    Q_OBJECT

public:
    explicit Entity(QObject* parent = nullptr);

    void notify();

signals:
    void render_requested();

private:
    bool render_pending_ = false;
};

} // namespace scrivlet::kit
