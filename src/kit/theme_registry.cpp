/*
 * Holds the colours that views paint with: two built-in themes made from the tables below, and a
 * current theme that starts as a copy of the dark one. Lookups read the current theme only.
 * Changes go through switch_to, set_colour or editor_theme_for_writing, and publish has to follow,
 * since none of those emits changed itself. The editor part of a theme sits behind a shared
 * pointer, so copies of a theme share it until a writer puts a new one in place.
 */
#include "src/kit/theme_registry.h"

#include <algorithm>

namespace scrivlet::kit {
namespace {

using SlotTable = std::vector<std::pair<const char*, const char*>>;

// The base themes cover every role a view paints; the program's theme
// builder writes its own palette over a subset of them.
const SlotTable light_slots = {
    {"background", "#FFFFFF"},
    {"foreground", "#333333"},
    {"border", "#DDDDDD"},
    {"accent.background", "#EEEEEE"},
    {"accent.foreground", "#333333"},
    {"muted.background", "#F5F5F5"},
    {"muted.foreground", "#737373"},
    {"input.border", "#CCCCCC"},
    {"primary.background", "#2563EB"},
    {"primary.active.background", "#1D4ED8"},
    {"primary.foreground", "#FFFFFF"},
    {"primary.hover.background", "#3B82F6"},
    {"link", "#2563EB"},
    {"link.active", "#1D4ED8"},
    {"link.hover", "#3B82F6"},
    {"caret", "#2563EB"},
    {"ring", "#2563EB"},
    {"popover.background", "#FFFFFF"},
    {"popover.foreground", "#333333"},
    {"selection.background", "#BFDBFE"},
    {"sidebar.background", "#F5F5F5"},
    {"sidebar.foreground", "#333333"},
    {"sidebar.border", "#DDDDDD"},
    {"sidebar.accent.background", "#EEEEEE"},
    {"sidebar.accent.foreground", "#333333"},
    {"sidebar.primary.background", "#2563EB"},
    {"sidebar.primary.foreground", "#FFFFFF"},
    {"tab.background", "#F5F5F5"},
    {"tab.foreground", "#737373"},
    {"tab.active.background", "#FFFFFF"},
    {"tab.active.foreground", "#333333"},
    {"tab_bar.background", "#F5F5F5"},
    {"title_bar.background", "#F8F8F8"},
    {"title_bar.border", "#DDDDDD"},
    {"scrollbar.thumb.background", "#C8C8C8"},
    {"list.hover.background", "#EFEFEF"},
    {"list.active.background", "#E4E4E4"},
    {"info", "#0078D4"},
    {"success", "#2E9D4F"},
    {"warning", "#D49A00"},
    {"danger", "#D13438"},
};

// Has the same keys as light_slots, and the two must stay in step: a key present in only one table
// would give an invalid colour while the other appearance is current.
const SlotTable dark_slots = {
    {"background", "#18181B"},
    {"foreground", "#E4E4E7"},
    {"border", "#3F3F46"},
    {"accent.background", "#27272A"},
    {"accent.foreground", "#E4E4E7"},
    {"muted.background", "#202023"},
    {"muted.foreground", "#A1A1AA"},
    {"input.border", "#3F3F46"},
    {"primary.background", "#3B82F6"},
    {"primary.active.background", "#2563EB"},
    {"primary.foreground", "#FFFFFF"},
    {"primary.hover.background", "#60A5FA"},
    {"link", "#60A5FA"},
    {"link.active", "#3B82F6"},
    {"link.hover", "#93C5FD"},
    {"caret", "#E4E4E7"},
    {"ring", "#3B82F6"},
    {"popover.background", "#202023"},
    {"popover.foreground", "#E4E4E7"},
    {"selection.background", "#1E3A5F"},
    {"sidebar.background", "#202023"},
    {"sidebar.foreground", "#E4E4E7"},
    {"sidebar.border", "#3F3F46"},
    {"sidebar.accent.background", "#27272A"},
    {"sidebar.accent.foreground", "#E4E4E7"},
    {"sidebar.primary.background", "#3B82F6"},
    {"sidebar.primary.foreground", "#FFFFFF"},
    {"tab.background", "#202023"},
    {"tab.foreground", "#A1A1AA"},
    {"tab.active.background", "#18181B"},
    {"tab.active.foreground", "#E4E4E7"},
    {"tab_bar.background", "#202023"},
    {"title_bar.background", "#202023"},
    {"title_bar.border", "#3F3F46"},
    {"scrollbar.thumb.background", "#52525B"},
    {"list.hover.background", "#2A2A2E"},
    {"list.active.background", "#333338"},
    {"info", "#3794FF"},
    {"success", "#4EC96F"},
    {"warning", "#E5B400"},
    {"danger", "#F14C4C"},
};

// One row holds both appearances, so a token kind cannot exist in one built-in theme and be absent
// from the other.
struct SyntaxRow {
    // The key in EditorTheme::syntax, and the name that syntax_token_kinds reports.
    const char* kind;
    const char* light;
    const char* dark;
    // Rows that leave it out are upright; it applies to both appearances.
    bool italic = false;
};

// The order here is the order syntax_token_kinds returns. A kind must appear once, because
// make_theme inserts with emplace, which ignores a repeated key. A dotted kind has no link to its
// prefix: "string.regex" takes nothing from "string", so each needs its full colours.
const std::vector<SyntaxRow> syntax_rows = {
    {"attribute", "#986801", "#D7BA7D"},
    {"boolean", "#0184BC", "#569CD6"},
    {"comment", "#6A737D", "#6A9955", true},
    {"comment_doc", "#6A737D", "#6A9955", true},
    {"constant", "#005CC5", "#4FC1FF"},
    {"constructor", "#6F42C1", "#4EC9B0"},
    {"embedded", "#24292E", "#D4D4D4"},
    {"emphasis", "#24292E", "#D4D4D4", true},
    {"emphasis.strong", "#24292E", "#D4D4D4"},
    {"enum", "#6F42C1", "#4EC9B0"},
    {"function", "#6F42C1", "#DCDCAA"},
    {"hint", "#6A737D", "#858585"},
    {"keyword", "#D73A49", "#569CD6"},
    {"label", "#005CC5", "#C8C8C8"},
    {"link_text", "#032F62", "#CE9178"},
    {"link_uri", "#005CC5", "#4FC1FF"},
    {"number", "#005CC5", "#B5CEA8"},
    {"operator", "#D73A49", "#D4D4D4"},
    {"predictive", "#959DA5", "#6A6A6A", true},
    {"preproc", "#D73A49", "#C586C0"},
    {"primary", "#24292E", "#D4D4D4"},
    {"property", "#005CC5", "#9CDCFE"},
    {"punctuation", "#24292E", "#D4D4D4"},
    {"punctuation.bracket", "#24292E", "#D4D4D4"},
    {"punctuation.delimiter", "#24292E", "#D4D4D4"},
    {"punctuation.list_marker", "#E36209", "#6796E6"},
    {"punctuation.special", "#D73A49", "#D4D4D4"},
    {"string", "#032F62", "#CE9178"},
    {"string.escape", "#005CC5", "#D7BA7D"},
    {"string.regex", "#032F62", "#D16969"},
    {"string.special", "#032F62", "#CE9178"},
    {"string.special.symbol", "#005CC5", "#CE9178"},
    {"tag", "#22863A", "#569CD6"},
    {"text.literal", "#032F62", "#CE9178"},
    {"title", "#005CC5", "#569CD6"},
    {"type", "#6F42C1", "#4EC9B0"},
    {"variable", "#24292E", "#9CDCFE"},
    {"variable.special", "#005CC5", "#569CD6"},
    {"variant", "#6F42C1", "#4EC9B0"},
    {"namespace", "#6F42C1", "#4EC9B0"},
    {"selector", "#6F42C1", "#D7BA7D"},
};

// Fills the interface slots first, because the editor theme takes its background and foreground
// from them.
Theme make_theme(Appearance appearance)
{
    const bool dark = appearance == Appearance::Dark;
    Theme theme;
    theme.name = dark ? QStringLiteral("Default Dark") : QStringLiteral("Default Light");
    theme.appearance = appearance;
    for (const auto& [key, value] : dark ? dark_slots : light_slots)
        theme.colours.emplace(key, QColor(QString::fromLatin1(value)));

    auto editor = std::make_shared<EditorTheme>();
    // at() throws if the slot table lacks the key, so "background" and "foreground" must stay in
    // both tables. The colours are copied at this point: a later set_colour on "background" leaves
    // the editor's background and gutter as they were, and those have to be written through
    // editor_theme_for_writing.
    editor->colours.emplace("editor_background", theme.colours.at("background"));
    editor->colours.emplace("editor_foreground", theme.colours.at("foreground"));
    // The active line and the line numbers have no slot in the tables, so their colours are given
    // here for each appearance.
    editor->colours.emplace("editor_active_line", QColor(dark ? "#222225" : "#F7F7F7"));
    editor->colours.emplace("editor.gutter.background", theme.colours.at("background"));
    editor->colours.emplace("editor_line_number", QColor(dark ? "#6E6E76" : "#A0A0A0"));
    for (const auto& row : syntax_rows)
        editor->syntax.emplace(row.kind, SyntaxStyle{QColor(dark ? row.dark : row.light), row.italic});
    theme.editor = std::move(editor);
    return theme;
}

} // namespace

// Tries the name as given, then with its dots turned into underscores: "comment.doc" is not a key,
// but "comment_doc" is and gets found. There is no fallback to a shorter name, so "string.other"
// ends in null although "string" exists, and callers must check for null. The pointer refers into
// this theme's own map, so the theme has to outlive its use.
const SyntaxStyle* EditorTheme::style_for(const std::string& style_name) const
{
    if (const auto it = syntax.find(style_name); it != syntax.end())
        return &it->second;
    std::string underscored = style_name;
    std::replace(underscored.begin(), underscored.end(), '.', '_');
    if (const auto it = syntax.find(underscored); it != syntax.end())
        return &it->second;
    return nullptr;
}

// Reads the current theme at the time of the call; a colour that a caller stores does not follow
// later changes.
QColor theme_colour(const std::string& slot)
{
    return ThemeRegistry::instance().colour(slot);
}

const std::vector<std::string>& syntax_token_kinds()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> kinds = [] {
        std::vector<std::string> names;
        for (const auto& row : syntax_rows)
            names.emplace_back(row.kind);
        return names;
    }();
    return kinds;
}

ThemeRegistry& ThemeRegistry::instance()
{
    // Constructed on the first call, which reads the tables above. It must not be reached from a
    // static initialiser in another source file, since that may run before the tables are filled.
    static ThemeRegistry registry;
    return registry;
}

// current_ is copied from dark_, and members are initialised in the order the class declares them,
// so dark_ has to be declared before current_.
ThemeRegistry::ThemeRegistry()
    : light_(make_theme(Appearance::Light)),
      dark_(make_theme(Appearance::Dark)),
      current_(dark_)
{
}

// Gives the theme as built, without the changes made to the current one.
const Theme& ThemeRegistry::builtin(Appearance appearance) const
{
    return appearance == Appearance::Dark ? dark_ : light_;
}

// Replaces the whole current theme, so earlier changes from set_colour and
// editor_theme_for_writing are dropped. A custom palette therefore has to be applied after the
// switch, not before it.
void ThemeRegistry::switch_to(Appearance appearance)
{
    current_ = builtin(appearance);
}

QColor ThemeRegistry::colour(const std::string& slot) const
{
    const auto it = current_.colours.find(slot);
    // An unknown slot gives an invalid QColor, which isValid() tells apart from a real black.
    return it == current_.colours.end() ? QColor() : it->second;
}

// Adds the slot if the current theme has none by that name, so slots outside the built-in tables
// work too.
void ThemeRegistry::set_colour(const std::string& slot, const QColor& colour)
{
    current_.colours[slot] = colour;
}

// Each call makes a fresh copy and installs it as the current editor theme. The reference is meant
// for a run of writes: after another call or a switch_to it no longer refers to the current theme,
// and may dangle if nobody else holds that copy.
EditorTheme& ThemeRegistry::editor_theme_for_writing()
{
    // Copy on write: the built-in themes and any view still painting with the
    // old editor theme keep their values.
    auto copy = std::make_shared<EditorTheme>(*current_.editor);
    // Taken before the move below, which leaves the pointer empty.
    EditorTheme& writable = *copy;
    current_.editor = std::move(copy);
    return writable;
}

// Kept apart from the writes so that several of them can reach listeners as one change; call it
// after the last one.
void ThemeRegistry::publish()
{
    emit changed();
}

} // namespace scrivlet::kit
