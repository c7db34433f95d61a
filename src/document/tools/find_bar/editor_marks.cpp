/*
 * Draws the find bar's matches in the editor and moves its selection to them. Two indicators carry
 * the marks, one for every match and one for the current match, both in the same colour and told
 * apart by opacity. style_find_highlights sets their look, while the paint functions only clear
 * and fill ranges, so the look has to be set for the marks to show as intended. The remaining
 * functions select, scroll to or replace text and leave the indicators alone.
 */
#include "src/document/tools/find_bar/editor_marks.h"

#include "src/kit/code_editor.h"
#include "src/kit/theme_registry.h"

#include <algorithm>

namespace scrivlet {
namespace {

// Container indicators of their own, clear of the library's and lexers' ones.
constexpr int every_match_indicator = 20;
constexpr int current_match_indicator = 21;
// #ea5c00 as the library's BGR value.
constexpr long match_colour = 0x005cea;

// Opacities from 0 to 255: on a light theme 51 is 20% and 102 is 40%, on a dark one 85 is a third
// and 170 two thirds.
struct Alphas {
    int every;
    int current;
};

Alphas alphas_for_theme()
{
    if (kit::ThemeRegistry::instance().appearance() == kit::Appearance::Dark)
        return {85, 170};
    return {51, 102};
}

// Setting any part of an indicator's look, even to the value it has, makes
// the library wrap every line of the text again: seconds in a long wrapped
// text, and the first caret move after it waits for all of them.
void set_indicator(kit::CodeEditor& editor, int indicator, unsigned int get, unsigned int set, long value)
{
    if (editor.SendScintilla(get, static_cast<unsigned long>(indicator)) != value)
        editor.SendScintilla(set, static_cast<unsigned long>(indicator), value);
}

void style_indicator(kit::CodeEditor& editor, int indicator, int alpha)
{
    using Base = QsciScintillaBase;
    set_indicator(editor, indicator, Base::SCI_INDICGETSTYLE, Base::SCI_INDICSETSTYLE, Base::INDIC_STRAIGHTBOX);
    set_indicator(editor, indicator, Base::SCI_INDICGETFORE, Base::SCI_INDICSETFORE, match_colour);
    set_indicator(editor, indicator, Base::SCI_INDICGETALPHA, Base::SCI_INDICSETALPHA, alpha);
    // No outline, and the box is drawn beneath the text so that the letters stay readable.
    set_indicator(editor, indicator, Base::SCI_INDICGETOUTLINEALPHA, Base::SCI_INDICSETOUTLINEALPHA, 0L);
    set_indicator(editor, indicator, Base::SCI_INDICGETUNDER, Base::SCI_INDICSETUNDER, 1L);
}

} // namespace

void style_find_highlights(kit::CodeEditor& editor)
{
    // The opacities follow the appearance at the time of the call, so a theme change needs another
    // call; only the two alpha values then differ and are written.
    const Alphas alphas = alphas_for_theme();
    style_indicator(editor, every_match_indicator, alphas.every);
    style_indicator(editor, current_match_indicator, alphas.current);
}

void paint_find_highlights(
    kit::CodeEditor& editor, const std::vector<find::MatchRange>& matches, std::optional<std::size_t> current)
{
    // Both are cleared first, so marks of an earlier search go even when there are no matches now.
    for (const int indicator : {every_match_indicator, current_match_indicator})
        editor.clear_indicator(indicator);
    for (const auto& range : matches)
        editor.fill_indicator(every_match_indicator, {range.start, range.end});
    // An index past the end marks nothing as current. The current match also keeps its every-match
    // mark, so the two boxes overlap there.
    if (current && *current < matches.size())
        editor.fill_indicator(current_match_indicator, {matches[*current].start, matches[*current].end});
}

void paint_current_highlight(kit::CodeEditor& editor, std::optional<find::MatchRange> current)
{
    // Touches the current mark alone, so stepping from match to match does not repaint all the
    // others.
    editor.clear_indicator(current_match_indicator);
    if (current)
        editor.fill_indicator(current_match_indicator, {current->start, current->end});
}

void reveal_match(kit::CodeEditor& editor, const find::MatchRange& range, int offset_px)
{
    // Read before selecting and put back last, because selecting and scrolling may shift the view
    // sideways.
    const long x_offset = editor.SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
    const std::size_t length = editor.length();
    // Clamped in case the text is shorter than when the match was found: with 100 bytes left, 90
    // to 120 becomes 90 to 100.
    editor.select({std::min<std::size_t>(range.start, length), std::min<std::size_t>(range.end, length)});
    editor.scroll_to_row_of(std::min<std::size_t>(range.start, length), offset_px);
    editor.SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, static_cast<unsigned long>(x_offset));
}

void select_in_place(kit::CodeEditor& editor, const find::MatchRange& range)
{
    // Clamps as reveal_match does, but leaves the scroll position as it is.
    const std::size_t length = editor.length();
    editor.select_keeping_view({std::min<std::size_t>(range.start, length), std::min<std::size_t>(range.end, length)});
}

void select_ranges(kit::CodeEditor& editor, const std::vector<find::MatchRange>& ranges, std::size_t count)
{
    // Takes the first ranges up to count: 50 asked of 3 gives 3. With none, the present selection
    // stays.
    count = std::min(count, ranges.size());
    if (count == 0)
        return;
    // Typing then goes into every selection, as users of multi-selection expect.
    std::vector<kit::ByteRange> selected;
    selected.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        selected.push_back({ranges[i].start, ranges[i].end});
    editor.select_all_of(selected);
}

void replace_whole_text(kit::CodeEditor& editor, const std::string& text)
{
    editor.replace_range({0, editor.length()}, text);
    // Offsets into the old text mean nothing in the new one, so the cursor goes to the start.
    editor.select({0, 0});
}

} // namespace scrivlet
