#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace scrivlet {

class TabStripHost;

// The bar above the document area: one tab per open document, the overflow
// menu, the new-document button and the active document's view modes.
// Rebuilt from the shell whenever what it shows changed.
class TabStrip : public QWidget {
    Q_OBJECT

public:
    TabStrip(TabStripHost& shell, QWidget* parent);

    void render(bool theme_changed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the tabs show; the tabs are rebuilt only when it changes.
    struct TabLook {
        std::uint64_t id;
        std::string title;
        bool dirty;
        bool active;
        bool operator==(const TabLook&) const = default;
    };

    void rebuild_tabs(const std::vector<TabLook>& looks);
    QWidget* make_tab(std::size_t index, const TabLook& look);
    void bring_into_view(std::size_t index);
    void keep_active_in_view();
    void render_mode_group();
    void show_overflow_menu();
    bool overflows() const;

    TabStripHost& shell_;
    QScrollArea* scroll_;
    QWidget* tabs_host_;
    QHBoxLayout* tabs_layout_;
    QWidget* separator_;
    QToolButton* overflow_button_;
    QToolButton* new_button_;
    QWidget* mode_group_;
    std::vector<QToolButton*> mode_buttons_;
    std::vector<QWidget*> tab_widgets_;
    std::vector<TabLook> shown_;
    bool shown_overflow_ = false;
};

} // namespace scrivlet
