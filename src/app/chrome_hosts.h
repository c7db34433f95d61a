#pragma once

#include <cstdint>

class QObject;

namespace scrivlet::sidebar {
class WorkspaceTree;
}

namespace scrivlet {

class Action;
class TabsController;

// Which view the side panel shows.
enum class SidePanel : std::uint8_t { Explorer = 0, Outline = 1 };

// What the title bar's file menu enables, captured at each render.
struct FileMenuState {
    // The document commands the active document takes (DocumentOffers).
    bool text_editing = false;
    bool engine_editing = false;
    bool large_view = false;
    bool markdown = false;
    bool folder_open = false;
    bool has_tab = false;
};

// The shell as the window's chrome sees it; each widget takes the one host
// it needs, and the shell implements them all. The window takes its shell
// down before its widgets, so what a widget runs later (a click, a queued
// layout signal) first checks that `lifetime()` still exists.

class TabStripHost {
public:
    virtual ~TabStripHost() = default;
    virtual QObject& lifetime() = 0;
    // The tabs, their order, the active one and the commands on them.
    virtual TabsController& tabs_controller() = 0;
    virtual sidebar::WorkspaceTree& tree() = 0;
    virtual void dispatch(const Action& action) = 0;
    // The window draws the changed state at its next render.
    virtual void request_render() = 0;
};

class TitleBarHost {
public:
    virtual ~TitleBarHost() = default;
    virtual QObject& lifetime() = 0;
    virtual FileMenuState file_menu_state() const = 0;
    virtual void toggle_sidebar() = 0;
    virtual void dispatch(const Action& action) = 0;
};

class SidePanelHost {
public:
    virtual ~SidePanelHost() = default;
    virtual QObject& lifetime() = 0;
    virtual TabsController& tabs_controller() = 0;
    virtual sidebar::WorkspaceTree& tree() = 0;
    virtual SidePanel side_panel() const = 0;
    virtual bool open_files_collapsed() const = 0;
    virtual bool file_tree_collapsed() const = 0;
    virtual void toggle_open_files_section() = 0;
};

} // namespace scrivlet
