/*
 * Holds the default shortcut table and turns it, together with the user's overrides, into the live
 * key bindings. The bindings are collected in table order and handed to the dispatcher in one call
 * under one group name, so a later call with another keymap replaces them together.
 */
#include "src/app/keymap/default_shortcuts.h"

#include "src/kit/key_dispatcher.h"

#include <vector>

namespace scrivlet {

// The first column is the key that overrides are looked up by, so changing an id detaches the
// overrides stored under it. The last column must be spelled as in the action registry.
const std::array<ShortcutRow, 20> DEFAULT_SHORTCUTS = {{
    {"new-file", "新建文档", "cmd-n", "ctrl-n", "glyph_desk::NewFile"},
    {"open-file", "打开文件", "cmd-o", "ctrl-o", "glyph_desk::OpenFile"},
    {"open-folder", "打开文件夹", "cmd-shift-o", "ctrl-shift-o", "glyph_desk::OpenFolder"},
    {"save", "保存", "cmd-s", "ctrl-s", "glyph_desk::SaveFile"},
    {"save-as", "另存为", "cmd-shift-s", "ctrl-shift-s", "glyph_desk::SaveFileAs"},
    {"close-tab", "关闭标签", "cmd-w", "ctrl-w", "glyph_desk::CloseTab"},
    {"next-tab", "下一个标签", "cmd-tab", "ctrl-tab", "glyph_desk::NextTab"},
    {"prev-tab", "上一个标签", "cmd-shift-tab", "ctrl-shift-tab", "glyph_desk::PreviousTab"},
    {"mode-edit", "编辑模式", "cmd-1", "ctrl-1", "glyph_desk::ModeEdit"},
    {"mode-split", "分栏模式", "cmd-2", "ctrl-2", "glyph_desk::ModeSplit"},
    {"mode-preview", "预览模式", "cmd-3", "ctrl-3", "glyph_desk::ModePreview"},
    {"toggle-sidebar", "切换侧边栏", "cmd-shift-e", "ctrl-shift-e", "glyph_desk::ToggleSidebar"},
    {"toggle-theme", "切换主题", "cmd-shift-d", "ctrl-shift-d", "glyph_desk::ToggleTheme"},
    {"open-settings", "打开设置", "cmd-,", "ctrl-,", "glyph_desk::OpenSettings"},
    {"insert-image", "插入图片", "cmd-shift-i", "ctrl-shift-i", "glyph_desk::InsertImage"},
    {"format", "格式化文档", "shift-alt-f", "shift-alt-f", "glyph_desk::FormatDocument"},
    {"fold-all", "全部折叠", "cmd-[", "ctrl-[", "glyph_desk::FoldAll"},
    {"unfold-all", "全部展开", "cmd-]", "ctrl-]", "glyph_desk::UnfoldAll"},
    {"large-search", "搜索", "cmd-f", "ctrl-f", "glyph_desk::LargeSearch"},
    {"large-goto", "大文件跳转行", "cmd-g", "ctrl-g", "glyph_desk::LargeGoto"},
}};

void apply_keymap(const std::map<std::string, std::string>& keymap)
{
    std::vector<kit::KeyBinding> bindings;
    for (const auto& row : DEFAULT_SHORTCUTS) {
        // An override wins even when it does not parse: the row then stays unbound and does not
        // fall back to its default. Without an override, new-file gets ctrl-n. Override ids that
        // match no row are ignored.
        const auto override_it = keymap.find(std::string(row.id));
        // The view points into the map or the table, both of which outlive the loop.
        const std::string_view keys = override_it != keymap.end() ? std::string_view(override_it->second) : row.keys;
        if (auto sequence = kit::parse_key_sequence(keys))
            bindings.push_back({std::move(*sequence), std::string(row.action)});
    }
    kit::KeyDispatcher::instance().bind_group("keymap", std::move(bindings));
}

} // namespace scrivlet
