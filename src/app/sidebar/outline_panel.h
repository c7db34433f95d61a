#pragma once

#include "src/markup/markdown/outline.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace scrivlet::sidebar {

class WorkspaceTree;

// The side panel's outline view: the header "文档大纲" and one row per
// heading of the active document, or an empty state.
class OutlineView : public QWidget {
    Q_OBJECT

public:
    OutlineView(WorkspaceTree& tree, QWidget* parent);

    void render(bool theme_changed);

    // The header "文档大纲", which the host places above its scrolling area.
    QWidget* header() const { return header_; }

private:
    struct Look {
        bool has_document = false;
        std::vector<OutlineHeading> headings;
        const void* document = nullptr;
        bool operator==(const Look&) const = default;
    };

    void rebuild(const Look& look);
    QWidget* build_row(const OutlineHeading& heading);

    WorkspaceTree& tree_;
    QWidget* header_;
    QLabel* header_title_;
    QVBoxLayout* rows_;
    std::optional<Look> shown_;
};

} // namespace scrivlet::sidebar
