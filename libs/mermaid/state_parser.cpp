/*
 * Turns the lines of a state diagram into a StateDiagram of states and transitions that refer to
 * each other by index. parse feeds each statement to parse_line, which first serves an open note,
 * then tries keywords, then an arrow, and last a bare state name. States come into being on first
 * mention through state_for, which gives them the innermost open composite as parent. A parent is
 * therefore stored before its children, so parent links cannot form a cycle. The stack of open
 * composites and the open note carry over between lines, and both must be empty at the end.
 */
#include "libs/mermaid/state_diagram.h"

#include "libs/mermaid/edge_labels.h"

#include <cctype>

namespace scrivlet::mermaid {

namespace {

// Layout recursion follows the nesting; keep it well inside the stack.
constexpr std::size_t max_nesting = 64;

// Bytes from 0x80 up are accepted so that UTF-8 names pass without decoding. The cast matters
// because isalnum is undefined for negative char values.
bool is_state_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '.' || u >= 0x80;
}

// Also accepts "[*]", so callers that need a real state have to rule that out themselves.
bool is_state_name(std::string_view name)
{
    return name == "[*]" || (!name.empty() && std::all_of(name.begin(), name.end(), is_state_char));
}

// Holds indices rather than pointers to states, because diagram_.states may reallocate whenever a
// state or note is added.
class StateParser {
public:
    tl::expected<StateDiagram, ParseError> parse(const std::vector<SourceLine>& lines)
    {
        if (auto parsed = parse_statements(lines, [this](const SourceLine& line) { return parse_line(line); }); !parsed)
            return tl::unexpected(parsed.error());
        // Checked before the composites: an open note also swallows "}" lines, so a missing "end
        // note" would otherwise be reported as an unclosed state.
        if (open_note_ >= 0)
            return tl::unexpected(unclosed_at_end(lines, "Note", "end note"));
        if (!scopes_.empty())
            return tl::unexpected(unclosed_at_end(lines, "State \"" + diagram_.states[scopes_.back()].id + "\"", "}"));
        // Moves the result out, which is why a parser serves for one diagram only.
        return std::move(diagram_);
    }

private:
    // Index of the innermost open composite, or -1 at the top level.
    int scope() const { return scopes_.empty() ? -1 : scopes_.back(); }

    tl::expected<void, ParseError> parse_line(const SourceLine& line)
    {
        const auto text = line.text;
        // Has to come first: inside a note, lines such as "}" or "A --> B" are plain text.
        if (open_note_ >= 0) {
            if (starts_with_word(text, "end note")) {
                open_note_ = -1;
                return {};
            }
            auto& note = diagram_.states[open_note_];
            // The first line gets no separator, so the label does not begin with a newline.
            note.label += (note.label.empty() ? "" : "\n") + std::string(text);
            return {};
        }
        if (text == "}") {
            if (scopes_.empty())
                return tl::unexpected(error_at(line, 0, "\"}\" without an open composite state"));
            scopes_.pop_back();
            return {};
        }
        // Concurrent regions are drawn together in one frame.
        if (text == "--")
            return {};
        // The word is validated at every level, even where the result is then not used.
        if (starts_with_word(text, "direction")) {
            const auto word = trim(text.substr(9));
            const auto direction = parse_rank_direction(word);
            if (!direction)
                return tl::unexpected(error_at(line, 10, "Unknown direction \"" + std::string(word) + "\""));
            // Composite states take their direction from the whole diagram.
            if (scopes_.empty())
                diagram_.direction = *direction;
            return {};
        }
        // Styling and click lines are accepted but have no effect. Without this check they would
        // reach the state-name test below and fail on their spaces.
        for (const std::string_view word : {"classDef", "class", "style", "click"}) {
            if (starts_with_word(text, word))
                return {};
        }
        // Keywords are tested before the arrow, so a note whose text contains "-->" is not taken
        // for a transition.
        if (starts_with_word(text, "note"))
            return note(line);
        if (starts_with_word(text, "state"))
            return declare(line);
        if (const auto arrow = text.find("-->"); arrow != std::string_view::npos)
            return transition(line, arrow);
        // Without a colon, substr takes the whole line, so "Idle" only declares the state, while
        // "Idle : waiting" also adds a description.
        const auto colon = text.find(':');
        const auto name = trim(text.substr(0, colon));
        // "[*]" is refused here because only its side of an arrow tells whether it is a start or
        // an end.
        if (!is_state_name(name) || name == "[*]")
            return tl::unexpected(error_at(line, 0,
                "Expected a state, a transition or a note, found \"" + std::string(text.substr(0, 40)) + "\""));
        const int index = state_for(name, false);
        if (colon != std::string_view::npos)
            add_description(index, trim(text.substr(colon + 1)));
        return {};
    }

    // Descriptions add up over several lines instead of replacing each other; empty ones are
    // dropped.
    void add_description(int index, std::string_view description)
    {
        if (!description.empty())
            diagram_.states[index].descriptions.emplace_back(description);
    }

    // Peels the statement from the outside in: trailing brace, quoted label, stereotype,
    // description, and what remains must be the name. For 'state "Order open" as Open {' the label
    // is "Order open", the name is "Open", and a scope is opened.
    tl::expected<void, ParseError> declare(const SourceLine& line)
    {
        auto rest = trim(line.text.substr(5));
        const bool opens = rest.ends_with("{");
        if (opens)
            rest = trim(rest.substr(0, rest.size() - 1));
        std::string label;
        if (rest.starts_with("\"")) {
            const auto close = rest.find('"', 1);
            // The search starts at the closing quote, so an " as " inside the label is not
            // mistaken for the separator.
            const auto as = rest.find(" as ", close == std::string_view::npos ? 0 : close);
            if (close == std::string_view::npos || as == std::string_view::npos)
                return tl::unexpected(error_at(line, 6, "Expected 'state \"description\" as name'"));
            label = std::string(rest.substr(1, close - 1));
            rest = trim(rest.substr(as + 4));
        }
        StateKind kind = StateKind::Normal;
        // In "Pick <<Choice>>" the markers are at 5 and 13, so 13 - 5 - 2 = 6 characters are read
        // and lowercased to "choice". A stereotype not listed here leaves the state normal.
        if (const auto open = rest.find("<<"); open != std::string_view::npos) {
            const auto stereotype = to_lower(trim(rest.substr(open + 2, rest.find(">>") - open - 2)));
            kind = stereotype == "choice" ? StateKind::Choice
                : stereotype == "fork"    ? StateKind::Fork
                : stereotype == "join"    ? StateKind::Join
                                          : StateKind::Normal;
            rest = trim(rest.substr(0, open));
        }
        std::string_view description;
        if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
            description = trim(rest.substr(colon + 1));
            rest = trim(rest.substr(0, colon));
        }
        if (!is_state_name(rest) || rest == "[*]")
            return tl::unexpected(error_at(line, 6, "Expected a state name after \"state\""));
        // May grow the states vector, so the reference below must be taken after this call.
        const int index = state_for(rest, false);
        auto& state = diagram_.states[index];
        // Label and kind are written only when given, so a later "state X {" keeps what an earlier
        // line set.
        if (!label.empty())
            state.label = label;
        if (kind != StateKind::Normal)
            state.kind = kind;
        add_description(index, description);
        if (opens) {
            // 64 composites may be open at once; opening a 65th fails.
            if (scopes_.size() >= max_nesting)
                return tl::unexpected(error_at(line, 0, "Composite states are nested too deeply"));
            diagram_.states[index].composite = true;
            scopes_.push_back(index);
        }
        return {};
    }

    // Splits at the first arrow, so a later "-->" in the label stays text. In "Idle --> Busy :
    // start" the arrow is at 5, the rest begins at 8, and the first colon there separates "Busy"
    // from "start".
    tl::expected<void, ParseError> transition(const SourceLine& line, std::size_t arrow)
    {
        const auto text = line.text;
        const auto from = trim(text.substr(0, arrow));
        auto rest = text.substr(arrow + 3);
        std::string label;
        if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
            label = std::string(trim(rest.substr(colon + 1)));
            rest = rest.substr(0, colon);
        }
        const auto to = trim(rest);
        // Unlike declare, both ends may be "[*]".
        if (!is_state_name(from))
            return tl::unexpected(error_at(line, 0, "Expected a state name before \"-->\""));
        if (!is_state_name(to))
            return tl::unexpected(error_at(line, arrow + 3, "Expected a state name after \"-->\""));
        const int a = state_for(from, false);
        const int b = state_for(to, true);
        diagram_.transitions.push_back(StateTransition{a, b, std::move(label), false});
        return {};
    }

    // Stores a note as an extra state of kind Note, tied to its target by a transition whose last
    // field is true. The side, left or right, is checked but not kept.
    tl::expected<void, ParseError> note(const SourceLine& line)
    {
        auto rest = trim(line.text.substr(4));
        std::string_view target;
        if (starts_with_word(rest, "left of"))
            target = trim(rest.substr(7));
        else if (starts_with_word(rest, "right of"))
            target = trim(rest.substr(8));
        else
            return tl::unexpected(error_at(line, 5, "Expected \"left of\" or \"right of\" after \"note\""));
        std::string_view text;
        const auto colon = target.find(':');
        if (colon != std::string_view::npos) {
            text = trim(target.substr(colon + 1));
            target = trim(target.substr(0, colon));
        }
        // The pointer difference gives the error column, which holds only while target is a view
        // into line.text.
        if (!is_state_name(target) || target == "[*]")
            return tl::unexpected(error_at(line, static_cast<std::size_t>(target.data() - line.text.data()),
                "Expected a state name for the note"));
        const int state = state_for(target, false);
        StateNode node;
        node.id = "note" + std::to_string(diagram_.states.size());
        node.label = std::string(text);
        node.kind = StateKind::Note;
        // The note goes beside its state, which may belong to another composite than the one now
        // open.
        node.parent = diagram_.states[state].parent;
        diagram_.states.push_back(std::move(node));
        const int index = static_cast<int>(diagram_.states.size() - 1);
        diagram_.transitions.push_back(StateTransition{state, index, {}, true});
        // No colon means the text follows on the next lines up to "end note". A colon with nothing
        // after it makes a finished, empty note.
        if (colon == std::string_view::npos)
            open_note_ = index;
        return {};
    }

    // "[*]" is a start when it leads a transition and an end when it closes
    // one, separately in every composite state.
    int state_for(std::string_view name, bool is_target)
    {
        std::string id(name);
        StateKind kind = StateKind::Normal;
        // The scope becomes part of the id: "[*]start@-1" at the top level, "[*]start@2" inside
        // state 2. Names cannot contain "[" or "@", so these ids never clash with a named state.
        if (name == "[*]") {
            kind = is_target ? StateKind::End : StateKind::Start;
            id = (is_target ? "[*]end@" : "[*]start@") + std::to_string(scope());
        }
        // Named states are looked up across the whole diagram, so a state keeps the parent of its
        // first mention even when it is used again in another composite.
        for (std::size_t i = 0; i < diagram_.states.size(); ++i) {
            if (diagram_.states[i].id == id)
                return static_cast<int>(i);
        }
        StateNode node;
        node.id = id;
        node.label = kind == StateKind::Normal ? id : "";
        node.kind = kind;
        node.parent = scope();
        diagram_.states.push_back(std::move(node));
        return static_cast<int>(diagram_.states.size() - 1);
    }

    StateDiagram diagram_;
    // Indices of the open composite states, innermost last.
    std::vector<int> scopes_;
    // Index of the note that is collecting lines, or -1 when there is none.
    int open_note_ = -1;
};

} // namespace

tl::expected<StateDiagram, ParseError> parse_state_diagram(const std::vector<SourceLine>& lines)
{
    return StateParser().parse(lines);
}

} // namespace scrivlet::mermaid
