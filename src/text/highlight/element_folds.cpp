/*
 * Finds the line ranges of markup elements for folding, line by line, so that an edit need not
 * cost a scan of the whole text. scan_line resumes from the state stored at the previous line's
 * end, steps through text, tags, comments, character data and raw text, and compares its end state
 * with the one stored for the line. Open elements form linked stacks in one node array, so the
 * states of many lines share their lower elements by index. Closing an element records a range,
 * kept in order of end lines. After an edit, shift_lines has to renumber these records before the
 * edited lines are scanned again.
 */
#include "src/text/highlight/element_folds.h"

#include "src/util/hash_mix.h"

#include <algorithm>
#include <array>

namespace scrivlet {
namespace {

constexpr std::array<std::string_view, 14> void_elements{
    "br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input", "param", "track", "source"};
constexpr std::array<std::string_view, 4> raw_text_elements{"pre", "style", "script", "textarea"};

// A start tag pushes an ordinary element on the stack; a never_opens one is not pushed, so it
// awaits no end tag and makes no fold; a raw_text one is pushed and switches the scan to RawText.
enum NameKind : std::uint8_t { ordinary, never_opens, raw_text };

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == ':' || c == '_';
}

std::string_view rest(std::string_view text, std::size_t from)
{
    return from < text.size() ? text.substr(from) : std::string_view{};
}

} // namespace

void ElementFolds::reset(std::size_t count)
{
    ends_.assign(count, State{});
    nodes_.clear();
    nodes_kept_ = 0;
    closings_.clear();
    changed_ = true;
}

// Ids index names_ and name_kinds_ alike, so both must grow together. Only ASCII letters are
// folded to lower case, which gives DIV and div one id.
std::uint32_t ElementFolds::intern(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (const auto it = name_ids_.find(lower); it != name_ids_.end())
        return it->second;
    const auto id = static_cast<std::uint32_t>(names_.size());
    const auto is = [&lower](const auto& set) { return std::find(set.begin(), set.end(), lower) != set.end(); };
    name_kinds_.push_back(is(void_elements) ? never_opens : is(raw_text_elements) ? raw_text : ordinary);
    names_.push_back(lower);
    name_ids_.emplace(std::move(lower), id);
    return id;
}

// Takes in the hash of the element below, so a node's hash stands for its whole stack and
// differing stacks are mostly told apart at the top node.
std::uint64_t ElementFolds::hash_of(std::uint32_t below, std::uint32_t name, std::uint32_t line) const
{
    return hash_mix(hash_mix(below == none ? 0 : nodes_[below].hash, name), line);
}

bool ElementFolds::same_stack(std::uint32_t a, std::uint32_t b) const
{
    // Meeting at one index ends the walk early, since everything below is shared. Name and line
    // are compared as well, because different stacks can have equal hashes.
    while (a != b) {
        if (a == none || b == none)
            return false;
        const Node& x = nodes_[a];
        const Node& y = nodes_[b];
        if (x.hash != y.hash || x.depth != y.depth || x.name != y.name || x.line != y.line)
            return false;
        a = x.below;
        b = y.below;
    }
    return true;
}

// The nearest open element of the name closes, with every element above it.
// Elements opened since `fresh` belong to the line being scanned and no
// stored state holds them, so those above the new top are dropped.
void ElementFolds::close(State& state, std::uint32_t name, std::uint32_t line, std::size_t fresh)
{
    for (std::uint32_t node = state.open; node != none; node = nodes_[node].below) {
        if (nodes_[node].name != name)
            continue;
        found_.push_back({nodes_[node].line, line});
        state.open = nodes_[node].below;
        // With fresh 10 and nodes 10 to 12 opened on this line, closing node 11 above node 10
        // leaves 11 nodes. Closing node 4 leaves 10, as stored states may still point at 4 to 9.
        nodes_.resize(std::max<std::size_t>(fresh, state.open == none ? 0 : std::size_t{state.open} + 1));
        return;
    }
}

void ElementFolds::finish_tag(State& state, std::uint32_t line, std::size_t fresh)
{
    const std::uint32_t name = state.name;
    const bool end_tag = state.end_tag;
    const bool self_closing = state.self_closing;
    state = State{.open = state.open};
    if (end_tag) {
        close(state, name, line, fresh);
        return;
    }
    if (self_closing || name_kinds_[name] == never_opens)
        return;
    const std::uint32_t below = state.open;
    nodes_.push_back({name, line, below, below == none ? 1 : nodes_[below].depth + 1, hash_of(below, name, line)});
    state.open = static_cast<std::uint32_t>(nodes_.size() - 1);
    if (name_kinds_[name] == raw_text) {
        state.mode = Mode::RawText;
        state.name = name;
    }
}

// Returns the position after the closing '>', or the content's end when the tag goes on in the
// next line, for which quote and flags stay in the state. A '>' inside quotes, as in title="a >
// b", does not end the tag.
std::size_t ElementFolds::read_tag(
    State& state, std::string_view content, std::size_t pos, std::uint32_t line, std::size_t fresh)
{
    for (; pos < content.size(); ++pos) {
        const char c = content[pos];
        if (state.quote) {
            if (c == state.quote)
                state.quote = 0;
        } else if (c == '"' || c == '\'') {
            state.quote = c;
        } else if (c == '/' && pos + 1 < content.size() && content[pos + 1] == '>') {
            state.self_closing = true;
        } else if (c == '>') {
            finish_tag(state, line, fresh);
            return pos + 1;
        }
    }
    return pos;
}

// The previous line's stored state must be current, so changed lines are scanned in ascending
// order. True means the line ends in its stored state, from which unchanged lines after it would
// scan as before.
bool ElementFolds::scan_line(std::size_t line_index, std::string_view content)
{
    const auto line = static_cast<std::uint32_t>(line_index);
    State state = line_index == 0 ? State{} : ends_[line_index - 1];
    const std::size_t fresh = nodes_.size();
    found_.clear();
    std::size_t pos = 0;
    while (pos < content.size()) {
        switch (state.mode) {
        case Mode::Tag: pos = read_tag(state, content, pos, line, fresh); break;
        case Mode::RawText: {
            const auto open = content.find('<', pos);
            if (open == std::string_view::npos) {
                pos = content.size();
                break;
            }
            // Only the element's own end tag, in the case it was opened with, ends it.
            if (rest(content, open + 1).starts_with('/') && rest(content, open + 2).starts_with(names_[state.name]))
                state = State{.open = state.open};
            pos = open + 1;
            break;
        }
        case Mode::Comment:
        case Mode::CharacterData: {
            const std::string_view closer = state.mode == Mode::Comment ? "-->" : "]]>";
            const auto end = content.find(closer, pos);
            if (end == std::string_view::npos) {
                pos = content.size();
                break;
            }
            state.mode = Mode::Text;
            pos = end + closer.size();
            break;
        }
        case Mode::Text: {
            const auto open = content.find('<', pos);
            if (open == std::string_view::npos) {
                pos = content.size();
                break;
            }
            const std::string_view at = content.substr(open);
            if (at.starts_with("<!--")) {
                state.mode = Mode::Comment;
                pos = open + 4;
                break;
            }
            if (at.starts_with("<![CDATA[")) {
                state.mode = Mode::CharacterData;
                pos = open + 9;
                break;
            }
            std::size_t i = open + 1;
            const bool end_tag = i < content.size() && content[i] == '/';
            if (end_tag)
                ++i;
            const std::size_t name_start = i;
            while (i < content.size() && is_name_char(content[i]))
                ++i;
            // A '<' with no name behind it, as in "a < b" or a doctype, is plain text, and the
            // scan goes on right after it.
            pos = i == name_start ? open + 1 : i;
            if (i != name_start)
                state = State{.open = state.open,
                    .name = intern(content.substr(name_start, i - name_start)),
                    .mode = Mode::Tag,
                    .end_tag = end_tag};
            break;
        }
        }
    }
    // A last line has no line break: a tag still open ends with the text.
    if (state.mode == Mode::Tag && !content.ends_with('\n'))
        finish_tag(state, line, fresh);
    // Not left to the state comparison below: a line's closings can change while its end state
    // stays, as when an element that opens and closes within the line is removed.
    store_closings(line);

    State& old = ends_[line_index];
    const bool same = state.mode == old.mode && state.name == old.name && state.end_tag == old.end_tag
        && state.self_closing == old.self_closing && state.quote == old.quote && same_stack(state.open, old.open);
    if (same) {
        // The old elements are these: keeping them lets later lines compare
        // in one step, and this line's own go.
        nodes_.resize(fresh);
        return true;
    }
    old = state;
    return false;
}

void ElementFolds::store_closings(std::uint32_t line)
{
    const auto by_end = [](const FoldRange& range, std::uint32_t end) { return range.end_line < end; };
    const auto first = std::lower_bound(closings_.begin(), closings_.end(), line, by_end);
    auto last = first;
    while (last != closings_.end() && last->end_line == line)
        ++last;
    if (std::equal(first, last, found_.begin(), found_.end()))
        return;
    changed_ = true;
    const auto at = closings_.erase(first, last);
    closings_.insert(at, found_.begin(), found_.end());
}

void ElementFolds::shift_lines(std::size_t first, std::size_t old_last, std::size_t new_last, std::size_t count)
{
    if (ends_.empty() || old_last >= ends_.size() || ends_.size() + new_last - old_last != count) {
        reset(count);
        return;
    }
    if (old_last == new_last)
        return;
    // The state the later lines were scanned from moves to the new last line, so a scan arriving
    // there can recognize it and stop.
    const State end_state = ends_[old_last];
    const auto from = static_cast<std::ptrdiff_t>(first);
    ends_.erase(ends_.begin() + from, ends_.begin() + static_cast<std::ptrdiff_t>(old_last) + 1);
    ends_.insert(ends_.begin() + from, new_last - first + 1, State{});
    ends_[new_last] = end_state;

    // Any mapping serves that is applied alike to the stored elements and
    // closings: a scan that meets a stored state goes on as the old one did,
    // only with the lines so mapped.
    const auto map = [&](std::uint32_t line) -> std::uint32_t {
        if (line < first)
            return line;
        if (line > old_last)
            return static_cast<std::uint32_t>(line - old_last + new_last);
        return static_cast<std::uint32_t>(std::min<std::size_t>(line, new_last));
    };
    // Scanning the replaced lines finds their closings afresh. The others stay sorted, because the
    // mapping keeps the order of lines.
    std::erase_if(
        closings_, [&](const FoldRange& range) { return range.end_line >= first && range.end_line <= old_last; });
    for (FoldRange& range : closings_)
        range = {map(range.start_line), map(range.end_line)};
    for (Node& node : nodes_)
        node.line = map(node.line);
    // Line numbers are part of the hashes; left stale, they would make newly scanned elements
    // differ from equal stored ones.
    rehash();
    changed_ = true;
}

void ElementFolds::rehash()
{
    // An element sits above the one it opened inside, so the latter's hash is ready.
    for (Node& node : nodes_)
        node.hash = hash_of(node.below, node.name, node.line);
}

// Drops nodes no stored state reaches, such as those of overwritten states. The limit grows with
// the nodes kept last time: after 1000, it runs again above 6096. It must not run in mid-scan,
// whose local state holds indices too.
void ElementFolds::tidy()
{
    if (nodes_.size() <= 2 * nodes_kept_ + 4096)
        return;
    std::vector<std::uint32_t> index(nodes_.size(), none);
    for (const State& state : ends_) {
        // A marked node has its whole chain marked already, so shared stacks are walked once.
        for (std::uint32_t node = state.open; node != none && index[node] == none; node = nodes_[node].below)
            index[node] = 0;
    }
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (index[i] == none)
            continue;
        Node node = nodes_[i];
        // The element below has a smaller index, so its new number is already set.
        if (node.below != none)
            node.below = index[node.below];
        nodes_[kept] = node;
        index[i] = kept++;
    }
    nodes_.resize(kept);
    nodes_kept_ = kept;
    for (State& state : ends_) {
        if (state.open != none)
            state.open = index[state.open];
    }
}

} // namespace scrivlet
