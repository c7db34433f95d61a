#pragma once

#include "src/text/find/find_pattern.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace scrivlet::kit {
class CodeEditor;
}

namespace scrivlet {

// The look of the two highlight layers for the theme. Changing it makes the
// editor wrap its whole text again, so it is set when the editor is made
// and when the theme changes, never per search.
void style_find_highlights(kit::CodeEditor& editor);

// The find bar's two highlight layers on the editor: every match, and the
// current match painted again on top.
void paint_find_highlights(
    kit::CodeEditor& editor, const std::vector<find::MatchRange>& matches, std::optional<std::size_t> current);
// Moves the current match's layer alone, leaving every match's as it is: a
// step repaints one range, not thousands.
void paint_current_highlight(kit::CodeEditor& editor, std::optional<find::MatchRange> current);

// Selects `range` and scrolls so that the row where it starts sits
// `offset_px` below the top of the viewport, keeping the horizontal scroll
// position.
void reveal_match(kit::CodeEditor& editor, const find::MatchRange& range, int offset_px);

// Selects `range` (clipped to the text) without scrolling the view.
void select_in_place(kit::CodeEditor& editor, const find::MatchRange& range);

// The first `count` ranges as the editor's selections, the first primary.
void select_ranges(kit::CodeEditor& editor, const std::vector<find::MatchRange>& ranges, std::size_t count);

// Replaces the whole text as one undo step and leaves the caret at 0.
void replace_whole_text(kit::CodeEditor& editor, const std::string& text);

} // namespace scrivlet
