#pragma once

#include <QFrame>

#include <functional>

namespace scrivlet {

// A box of the chrome that answers a left click and, when given, the
// context menu at a global position.
class ClickableFrame : public QFrame {
public:
    using QFrame::QFrame;

    std::function<void()> on_click;
    std::function<void(const QPoint&)> on_context_menu;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace scrivlet
