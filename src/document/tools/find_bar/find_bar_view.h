#pragma once

#include <QFrame>
#include <QIcon>

class QLabel;
class QToolButton;
class QHBoxLayout;
class QWidget;

namespace scrivlet {

class FindController;

// The floating find-and-replace bar over the top right corner of an editor
// pane. It keeps no state: every render reads the controller.
class FindBarView : public QFrame {
    Q_OBJECT

public:
    static constexpr int bar_width = 430;
    static constexpr int top_inset = 8;
    static constexpr int right_inset = 18;

    FindBarView(FindController& controller, QWidget* pane);

    void render();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* icon_button(const QString& id, const QString& icon, const QString& tooltip);
    QToolButton* toggle_button(const QString& id, const QString& label, const QString& tooltip);
    void adopt_inputs();
    void place();

    FindController& controller_;
    QWidget* pane_;
    QWidget* query_box_;
    QHBoxLayout* query_layout_;
    QWidget* replace_box_;
    QHBoxLayout* replace_layout_;
    QWidget* replace_row_;
    QToolButton* expand_;
    // Loaded once: an icon made from its file reads and parses the file.
    QIcon expand_icon_;
    QIcon collapse_icon_;
    QToolButton* match_case_;
    QToolButton* whole_word_;
    QToolButton* regex_;
    QLabel* counter_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* select_all_;
    QToolButton* replace_current_;
    QToolButton* replace_all_;
};

} // namespace scrivlet
