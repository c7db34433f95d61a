#pragma once

#include <cstddef>
#include <filesystem>

class QWidget;

namespace scrivlet {
class Action;
class DocumentView;
struct Settings;
} // namespace scrivlet

namespace scrivlet::sidebar {

// The shell as the side bar sees it: the window, the live settings, the open
// documents and the few shell commands that the side bar starts or that
// follow its file operations. The shell implements it, so the side bar never
// depends on the shell itself.
class SidebarHost {
public:
    virtual ~SidebarHost() = default;

    // The window that owns the side bar's dialogs and notifications.
    virtual QWidget* window() const = 0;
    virtual const Settings& settings() const = 0;
    virtual std::size_t tab_count() const = 0;
    virtual DocumentView* document_at(std::size_t index) const = 0;
    virtual DocumentView* active_document() const = 0;

    virtual void dispatch(const Action& action) = 0;
    virtual void open_path_checked(std::filesystem::path path) = 0;
    virtual bool file_tree_collapsed() const = 0;
    virtual void toggle_file_tree_section() = 0;
    // Opens a collapsed file-tree section and remembers that; no redraw.
    virtual void show_file_tree_section() = 0;
    // Every tab of the file at `old_path` follows it to `new_path`.
    virtual void follow_renamed_file(const std::filesystem::path& new_path, const std::filesystem::path& old_path) = 0;
    virtual void close_document(const DocumentView* document) = 0;
    // The views draw the changed state at their next render.
    virtual void request_render() = 0;
};

} // namespace scrivlet::sidebar
