#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scrivlet::kit {

enum class Appearance { Light, Dark };

struct SyntaxStyle {
    QColor colour;
    bool italic = false;

    bool operator==(const SyntaxStyle&) const = default;
};

// The code editor's colours: the editor keys that are present and one style
// per token kind ("keyword", "string", "comment_doc", ...).
struct EditorTheme {
    std::map<std::string, QColor> colours;
    std::map<std::string, SyntaxStyle> syntax;

    // The style of a run's style name; "comment.doc" and "comment_doc" name
    // the same token kind.
    const SyntaxStyle* style_for(const std::string& style_name) const;
};

struct Theme {
    QString name;
    Appearance appearance = Appearance::Light;
    std::map<std::string, QColor> colours;
    std::shared_ptr<const EditorTheme> editor;
};

// The current theme's colour of `slot`; invalid for an unknown slot.
QColor theme_colour(const std::string& slot);

// The token kinds every built-in theme styles.
const std::vector<std::string>& syntax_token_kinds();

// The program's theme: a built-in light and dark base theme and the current
// one, whose colour slots views read by key. UI thread only.
class ThemeRegistry : public QObject {
    Q_OBJECT

public:
    static ThemeRegistry& instance();

    const Theme& builtin(Appearance appearance) const;
    const Theme& current() const { return current_; }
    Appearance appearance() const { return current_.appearance; }

    // Starts again from the built-in theme of `appearance`.
    void switch_to(Appearance appearance);

    QColor colour(const std::string& slot) const;
    void set_colour(const std::string& slot, const QColor& colour);

    std::shared_ptr<const EditorTheme> editor_theme() const { return current_.editor; }
    // The editor theme for writing: readers holding the old one keep it.
    EditorTheme& editor_theme_for_writing();

    // Tells every view that colours changed.
    void publish();

signals:
    void changed();

private:
    ThemeRegistry();

    Theme light_;
    Theme dark_;
    Theme current_;
};

} // namespace scrivlet::kit
