#pragma once

class QString;
class QWidget;

namespace scrivlet::kit {
enum class NotificationKind;
}

namespace scrivlet::sidebar {
class WorkspaceTree;
}

namespace scrivlet {

class DocumentView;

// The shell as the active document's commands see it: the window that owns
// their dialogs and notices, the document they act on, and the open folder,
// where their pickers start and the files they write show up.
class CommandsHost {
public:
    virtual ~CommandsHost() = default;

    virtual QWidget* window() const = 0;
    virtual DocumentView* active_document() const = 0;
    virtual void notify_window(kit::NotificationKind kind, const QString& text) const = 0;
    virtual sidebar::WorkspaceTree& tree() = 0;
};

} // namespace scrivlet
