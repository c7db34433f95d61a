/*
 * Fills the theme registry with the program's light or dark colours. apply_theme() switches the
 * registry to the wanted appearance, writes the slots that have their own values, copies these to
 * the alias slots, derives the editor's colours and publishes the result. The order matters
 * because the later steps read back from the registry what the earlier ones wrote.
 */
#include "src/app/settings/theme_builder.h"

#include <array>

namespace scrivlet {
namespace {

struct SlotColour {
    const char* slot;
    const char* light;
    const char* dark;
};

// Slots with a value of their own, in the order they are written.
constexpr std::array own_colours = {
    SlotColour{"background", "#FFFFFF", "#1E1E1E"},
    SlotColour{"foreground", "#3C3C3C", "#D4D4D4"},
    SlotColour{"border", "#E5E5E5", "#3E3E42"},
    SlotColour{"accent.background", "#E8E8E8", "#2A2D2E"},
    SlotColour{"muted.background", "#F3F3F3", "#252526"},
    SlotColour{"muted.foreground", "#6C6C6C", "#A0A0A0"},
    SlotColour{"input.border", "#7C8DA3", "#3C3C3C"},
    SlotColour{"primary.background", "#0078D4", "#007ACC"},
    SlotColour{"primary.active.background", "#006BB3", "#006BB3"},
    SlotColour{"primary.foreground", "#FFFFFF", "#FFFFFF"},
    SlotColour{"primary.hover.background", "#1A8CD9", "#1A8CD9"},
    SlotColour{"popover.background", "#FFFFFF", "#252526"},
    SlotColour{"selection.background", "#C9E0F8", "#264F78"},
    SlotColour{"tab.background", "#F3F3F3", "#252526"},
    SlotColour{"tab_bar.background", "#F3F3F3", "#252526"},
    SlotColour{"title_bar.background", "#F8F8F8", "#252526"},
    SlotColour{"title_bar.border", "#E5E5E5", "#2D2D30"},
};

// `same_as` has to name a slot of own_colours or an alias further up the table. The aliases are
// resolved in a single pass, so one that pointed to a later alias would copy the value from before
// that pass reached it.
struct SlotAlias {
    const char* slot;
    const char* same_as;
};

// Slots that repeat another slot's value in both modes.
constexpr std::array aliases = {
    SlotAlias{"accent.foreground", "foreground"},
    SlotAlias{"link", "primary.background"},
    SlotAlias{"link.active", "primary.active.background"},
    SlotAlias{"link.hover", "primary.hover.background"},
    SlotAlias{"caret", "primary.background"},
    SlotAlias{"ring", "primary.background"},
    SlotAlias{"popover.foreground", "foreground"},
    SlotAlias{"sidebar.background", "muted.background"},
    SlotAlias{"sidebar.foreground", "foreground"},
    SlotAlias{"sidebar.border", "border"},
    SlotAlias{"sidebar.accent.background", "accent.background"},
    SlotAlias{"sidebar.accent.foreground", "foreground"},
    SlotAlias{"sidebar.primary.background", "primary.background"},
    SlotAlias{"sidebar.primary.foreground", "primary.foreground"},
    SlotAlias{"tab.foreground", "muted.foreground"},
    SlotAlias{"tab.active.background", "background"},
    SlotAlias{"tab.active.foreground", "foreground"},
};

// A syntax style for the light appearance only, which is why it has one colour where SlotColour
// has two.
struct LightSyntax {
    const char* kind;
    const char* colour;
    bool italic;
};

constexpr std::array light_syntax = {
    LightSyntax{"keyword", "#A626A4", false},
    LightSyntax{"preproc", "#A626A4", false},
    LightSyntax{"string", "#50A14F", false},
    LightSyntax{"string.escape", "#0184BC", false},
    LightSyntax{"type", "#0184BC", false},
    LightSyntax{"comment", "#A0A1A7", true},
    LightSyntax{"comment_doc", "#A0A1A7", true},
    LightSyntax{"constant", "#986801", false},
    LightSyntax{"number", "#986801", false},
    LightSyntax{"boolean", "#986801", false},
    LightSyntax{"function", "#4078F2", false},
    LightSyntax{"title", "#4078F2", false},
    LightSyntax{"link_uri", "#4078F2", false},
    LightSyntax{"constructor", "#C18401", false},
    LightSyntax{"enum", "#C18401", false},
    LightSyntax{"attribute", "#C18401", false},
    LightSyntax{"property", "#E45649", false},
    LightSyntax{"tag", "#E45649", false},
};

} // namespace

void apply_theme(kit::Appearance appearance)
{
    auto& registry = kit::ThemeRegistry::instance();
    const bool dark = appearance == kit::Appearance::Dark;
    registry.switch_to(appearance);

    for (const auto& entry : own_colours)
        registry.set_colour(entry.slot, QColor(QString::fromLatin1(dark ? entry.dark : entry.light)));
    // In dark mode "link" reads "primary.background", just set to #007ACC, and gets the same
    // colour. A change to an own colour thus carries over to its aliases without further edits.
    for (const auto& alias : aliases)
        registry.set_colour(alias.slot, registry.colour(alias.same_as));

    auto& editor = registry.editor_theme_for_writing();
    // Taken from the slots instead of repeated, so the text area and its gutter match the window
    // background in both modes. The active line has no slot here and carries its two values
    // inline.
    editor.colours["editor_background"] = registry.colour("background");
    editor.colours["editor_foreground"] = registry.colour("foreground");
    editor.colours["editor_active_line"] = QColor(dark ? "#282828" : "#F0F0F0");
    editor.colours["editor.gutter.background"] = registry.colour("background");

    // In dark mode the syntax styles stay as the registry supplies them. In light mode the listed
    // kinds are overwritten or added, and other kinds keep their style.
    if (!dark) {
        for (const auto& style : light_syntax)
            editor.syntax[style.kind] = kit::SyntaxStyle{QColor(QString::fromLatin1(style.colour)), style.italic};
    }
    // Called once after the last write, so that the set is published as a whole and not with only
    // part of its colours changed.
    registry.publish();
}

} // namespace scrivlet
