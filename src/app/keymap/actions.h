#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

namespace scrivlet {

// Every command of the main window, in the order the shell binds them.
enum class ActionType : std::uint8_t {
    NewFile,
    OpenFile,
    OpenFolder,
    SaveFile,
    SaveFileAs,
    CloseTab,
    TabFileAction,
    TabCloseAction,
    TreeAddFile,
    TreeNewFolder,
    NextTab,
    PreviousTab,
    ModeEdit,
    ModeSplit,
    ModePreview,
    ToggleSidebar,
    ToggleTheme,
    OpenSettings,
    ReplaceAll,
    SortLines,
    DedupLines,
    LargeSearch,
    LargeGoto,
    LargeCopyViewport,
    SaveEngineCheckpoint,
    LargeSaveCopy,
    OpenShortcuts,
    OpenAbout,
    InsertImage,
    ExportHtml,
    ExportPdf,
    FormatDocument,
    FoldAll,
    UnfoldAll,
};

inline constexpr std::size_t action_type_count = 34;

// Which tabs a close command from the document context menu designates.
enum class CloseScope : std::uint8_t { This = 0, Others = 1, Left = 2, Right = 3, Saved = 4, All = 5 };

// What a file command from the document context menu does with its path.
enum class TabFileOp : std::uint8_t { OpenInTab = 0, Rename = 1, Delete = 2, RevealInTree = 3 };

struct TabCloseAction {
    std::uint64_t index = 0; // the tab position when the menu was built
    CloseScope scope = CloseScope::This;
};

struct TabFileAction {
    std::filesystem::path path;
    TabFileOp op = TabFileOp::OpenInTab;
};

// One dispatched command: a unit action, or one of the two that carry the
// menu's data.
class Action {
public:
    // A unit action; the data actions must be made from their data.
    explicit Action(ActionType type);
    Action(TabCloseAction close);
    Action(TabFileAction file);

    ActionType type() const { return type_; }
    std::string_view name() const;

    const TabCloseAction* tab_close() const { return std::get_if<TabCloseAction>(&data_); }
    const TabFileAction* tab_file() const { return std::get_if<TabFileAction>(&data_); }

    // Same type and equal data; paths compare component by component.
    bool operator==(const Action& other) const;

private:
    ActionType type_;
    std::variant<std::monostate, TabCloseAction, TabFileAction> data_;
};

// "glyph_desk::" and the type's name.
std::string_view action_name(ActionType type);

// The registry of actions that can be built from their name: every unit
// action. The two data actions are not registered.
std::optional<Action> build_action(std::string_view name);

} // namespace scrivlet
