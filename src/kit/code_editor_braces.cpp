#include "src/kit/code_editor.h"
#include "src/kit/code_editor_state.h"

#include <cstring>
#include <optional>
#include <string>

// The library's own brace matching searches for the partner however far it
// is, at every caret move, edit and scroll: beside the first bracket of a
// minified file of megabytes that is a tenth of a second each time. Here
// the search stops after brace_reach bytes, and a partner further away is
// not shown. As the library's, a brace just before the caret comes first,
// then one just after it, and only braces of the brace's own style count.
namespace scrivlet::kit {
namespace {

using Sci = QsciScintillaBase;

// Read this much of the text at a time, so a near partner costs little.
constexpr long brace_chunk = 16 * 1024;

char partner_of(char brace)
{
    switch (brace) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    case '<': return '>';
    case '>': return '<';
    default: return '\0';
    }
}

} // namespace

void CodeEditor::match_braces(int updated)
{
    // A scroll alone moves neither the caret nor a brace.
    if ((updated & (SC_UPDATE_CONTENT | SC_UPDATE_SELECTION)) == 0)
        return;
    const auto is_brace = [this](long position) {
        return position >= 0 && partner_of(static_cast<char>(SendScintilla(SCI_GETCHARAT, position))) != '\0';
    };
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    long brace = -1;
    if (is_brace(caret - 1))
        brace = caret - 1;
    else if (is_brace(caret))
        brace = caret;
    const std::optional<long> partner = brace >= 0 ? brace_partner(brace) : -1L;
    const auto in_text = [this](long position) {
        return position < 0 ? position : static_cast<long>(text_offset(position));
    };
    state_->matched_braces_ = {in_text(brace), partner ? std::optional(in_text(*partner)) : std::nullopt};
    if (!partner)
        SendScintilla(SCI_BRACEHIGHLIGHT, -1L, -1L);
    else if (brace >= 0 && *partner < 0)
        SendScintilla(SCI_BRACEBADLIGHT, brace);
    else
        SendScintilla(SCI_BRACEHIGHLIGHT, brace, *partner);
}

// The partner's position; -1 when the text has none, nothing when it lies
// beyond the reach.
std::optional<long> CodeEditor::brace_partner(long brace) const
{
    const auto styled = [this](long start, long end) {
        std::string pairs(static_cast<std::size_t>(2 * (end - start) + 2), '\0');
        SendScintilla(SCI_GETSTYLEDTEXT, start, end, pairs.data());
        return pairs;
    };
    const char own = static_cast<char>(SendScintilla(SCI_GETCHARAT, brace));
    const char seek = partner_of(own);
    const int forward = std::strchr("([{<", own) ? 1 : -1;
    const long length = SendScintilla(SCI_GETLENGTH);
    const long styled_end = SendScintilla(SCI_GETENDSTYLED);
    const char own_style = styled(brace, brace + 1)[1];
    int depth = 1;
    for (long done = 0; done < brace_reach; done += brace_chunk) {
        const long start = forward > 0 ? brace + 1 + done : std::max(0L, brace - done - brace_chunk);
        const long end = forward > 0 ? std::min(length, start + brace_chunk) : brace - done;
        if (start >= end)
            return -1;
        const std::string pairs = styled(start, end);
        for (long i = 0; i < end - start; ++i) {
            const long at = forward > 0 ? i : end - start - 1 - i;
            const char byte = pairs[static_cast<std::size_t>(2 * at)];
            if ((byte != own && byte != seek)
                || (start + at < styled_end && pairs[static_cast<std::size_t>(2 * at + 1)] != own_style))
                continue;
            depth += byte == own ? 1 : -1;
            if (depth == 0)
                return start + at;
        }
    }
    return std::nullopt;
}

} // namespace scrivlet::kit
