#pragma once

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace scrivlet {

class SidePanelHost;

namespace sidebar {
class FolderTreeSection;
class OutlineView;
} // namespace sidebar

// The side panel: the explorer's open-documents list and folder-tree
// section, or the active document's outline. Rebuilt when what it shows
// changed.
class SidePanelView : public QWidget {
    Q_OBJECT

public:
    SidePanelView(SidePanelHost& shell, QWidget* parent);

    void render(bool theme_changed);

private:
    struct Look {
        bool outline = false;
        std::vector<std::uint64_t> ids;
        std::vector<std::string> titles;
        std::vector<bool> dirty;
        std::size_t active = 0;
        bool open_files_collapsed = false;
        bool file_tree_collapsed = false;
        std::optional<std::filesystem::path> folder;
        bool operator==(const Look&) const = default;
    };

    Look current_look() const;
    void rebuild(const Look& look);
    void add_open_files_section(const Look& look);
    // `toggled`: the section just opened or closed, so the chevron turns.
    QWidget* section_header(const QString& id, const QString& title, const QString& count, bool expanded, bool toggled);

    SidePanelHost& shell_;
    QWidget* content_;
    QVBoxLayout* content_layout_;
    sidebar::FolderTreeSection* tree_section_;
    sidebar::OutlineView* outline_view_;
    std::optional<Look> shown_;
};

} // namespace scrivlet
