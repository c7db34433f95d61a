/*
 * Maps action types to their registered names and back, and compares dispatched commands. One
 * table, indexed by the numeric value of the type, serves both directions: action_name indexes it,
 * build_action searches it. Types that carry menu data have a name but are refused by
 * build_action, because a name alone cannot supply their tab index or path.
 */
#include "src/app/keymap/actions.h"

#include "src/util/same_path.h"

#include <array>

namespace scrivlet {
namespace {

// The order must match ActionType entry for entry, since the position is the type: index 6 is
// TabFileAction in both. An entry inserted in only one of them would shift the names after it.
constexpr std::array<std::string_view, action_type_count> action_names = {
    "glyph_desk::NewFile",
    "glyph_desk::OpenFile",
    "glyph_desk::OpenFolder",
    "glyph_desk::SaveFile",
    "glyph_desk::SaveFileAs",
    "glyph_desk::CloseTab",
    "glyph_desk::TabFileAction",
    "glyph_desk::TabCloseAction",
    "glyph_desk::TreeAddFile",
    "glyph_desk::TreeNewFolder",
    "glyph_desk::NextTab",
    "glyph_desk::PreviousTab",
    "glyph_desk::ModeEdit",
    "glyph_desk::ModeSplit",
    "glyph_desk::ModePreview",
    "glyph_desk::ToggleSidebar",
    "glyph_desk::ToggleTheme",
    "glyph_desk::OpenSettings",
    "glyph_desk::ReplaceAll",
    "glyph_desk::SortLines",
    "glyph_desk::DedupLines",
    "glyph_desk::LargeSearch",
    "glyph_desk::LargeGoto",
    "glyph_desk::LargeCopyViewport",
    "glyph_desk::SaveEngineCheckpoint",
    "glyph_desk::LargeSaveCopy",
    "glyph_desk::OpenShortcuts",
    "glyph_desk::OpenAbout",
    "glyph_desk::InsertImage",
    "glyph_desk::ExportHtml",
    "glyph_desk::ExportPdf",
    "glyph_desk::FormatDocument",
    "glyph_desk::FoldAll",
    "glyph_desk::UnfoldAll",
};

// A new type with data belongs here too, or build_action would return it with empty data.
bool carries_data(ActionType type)
{
    return type == ActionType::TabCloseAction || type == ActionType::TabFileAction;
}

} // namespace

Action::Action(ActionType type) : type_(type)
{
}

Action::Action(TabCloseAction close) : type_(ActionType::TabCloseAction), data_(close)
{
}

Action::Action(TabFileAction file) : type_(ActionType::TabFileAction), data_(std::move(file))
{
}

std::string_view Action::name() const
{
    return action_name(type_);
}

bool Action::operator==(const Action& other) const
{
    if (type_ != other.type_)
        return false;
    // The types are equal by now, so at most one of the two data branches applies.
    if (const auto* close = tab_close()) {
        const auto* theirs = other.tab_close();
        return theirs && close->scope == theirs->scope && close->index == theirs->index;
    }
    if (const auto* file = tab_file()) {
        const auto* theirs = other.tab_file();
        return theirs && file->op == theirs->op && is_same_path(file->path, theirs->path);
    }
    return true;
}

std::string_view action_name(ActionType type)
{
    return action_names[static_cast<std::size_t>(type)];
}

std::optional<Action> build_action(std::string_view name)
{
    for (std::size_t i = 0; i < action_names.size(); ++i) {
        const auto type = static_cast<ActionType>(i);
        // An unknown name and the name of a data action both end in nullopt.
        if (action_names[i] == name && !carries_data(type))
            return Action(type);
    }
    return std::nullopt;
}

} // namespace scrivlet
