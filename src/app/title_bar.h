#pragma once

#include "src/app/chrome_hosts.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QToolButton;

namespace scrivlet {

// The window's own title bar: side-panel, back and forward buttons, the
// file and help menus, the caption that moves the window, and the window
// buttons.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    TitleBar(TitleBarHost& shell, QWidget* parent);

    void render();

private:
    // What the icons and window buttons are drawn from.
    struct Look {
        QColor muted;
        bool maximized = false;
        bool full_screen = false;
        qreal pixel_ratio = 1;

        bool operator==(const Look&) const = default;
    };

    void show_file_menu();
    void show_help_menu();

    TitleBarHost& shell_;
    QToolButton* sidebar_button_;
    QToolButton* back_button_;
    QToolButton* forward_button_;
    QToolButton* file_button_;
    QToolButton* help_button_;
    QWidget* controls_;
    QToolButton* minimize_button_;
    QToolButton* maximize_button_;
    QToolButton* close_button_;
    FileMenuState menu_state_;
    std::optional<Look> shown_look_;
};

} // namespace scrivlet
