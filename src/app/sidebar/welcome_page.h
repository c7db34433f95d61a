#pragma once

#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace scrivlet::sidebar {

class WorkspaceTree;

// The page of a window without documents: name, tagline, the three start
// buttons and the five most recent files.
class WelcomePage : public QWidget {
    Q_OBJECT

public:
    WelcomePage(WorkspaceTree& tree, QWidget* parent);

    void render(bool theme_changed);

private:
    void rebuild(const std::vector<std::filesystem::path>& recent);

    WorkspaceTree& tree_;
    QHBoxLayout* centre_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::optional<std::vector<std::filesystem::path>> shown_;
};

} // namespace scrivlet::sidebar
