/*
 * Reads the statement lines of a sequence diagram into a list of participants and one ordered list
 * of events. Every line after the header goes to parse_line, which tries the keywords first and
 * hands whatever remains to message. Participants are created at their first mention, and events
 * refer to them by index. blocks_ tracks the open blocks and must be empty at the end. The first
 * error stops the parse, and parse moves the diagram out, so one parser object serves one call.
 */
#include "libs/mermaid/sequence.h"

#include <array>
#include <optional>

namespace scrivlet::mermaid {

namespace {

struct ArrowSyntax {
    std::string_view token;
    bool dotted;
    MessageHead head;
    bool both_ends;
};

// Longest tokens first so that "-->>" is not read as "-->".
constexpr std::array<ArrowSyntax, 10> arrow_syntax = {{
    {"<<-->>", true, MessageHead::Arrow, true},
    {"<<->>", false, MessageHead::Arrow, true},
    {"-->>", true, MessageHead::Arrow, false},
    {"->>", false, MessageHead::Arrow, false},
    {"--x", true, MessageHead::Cross, false},
    {"-x", false, MessageHead::Cross, false},
    {"--)", true, MessageHead::Open, false},
    {"-)", false, MessageHead::Open, false},
    {"-->", true, MessageHead::None, false},
    {"->", false, MessageHead::None, false},
}};

// syntax points into the constant table above, so it stays valid however long the match is kept.
struct ArrowMatch {
    std::size_t offset = 0;
    const ArrowSyntax* syntax = nullptr;
};

// Takes the leftmost position where a token fits, and there the first token in table order. In
// "A->>B" position 1 matches "->>" before the shorter "->" is tried.
std::optional<ArrowMatch> find_arrow(std::string_view text)
{
    // Starting at 1 leaves at least one character before the arrow. As statement text is trimmed,
    // message never gets an empty sender text and needs no check for it.
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Each token in the table begins with one of these two characters; a token starting with
        // another one would need adding here.
        if (text[i] != '-' && text[i] != '<')
            continue;
        for (const auto& syntax : arrow_syntax) {
            if (text.substr(i).starts_with(syntax.token))
                return ArrowMatch{i, &syntax};
        }
    }
    return std::nullopt;
}

class SequenceParser {
public:
    tl::expected<SequenceDiagram, ParseError> parse(const std::vector<SourceLine>& lines)
    {
        if (auto parsed = parse_statements(lines, [this](const SourceLine& line) { return parse_line(line); }); !parsed)
            return tl::unexpected(parsed.error());
        // Only the innermost open block is named. An open block means some statement was read, so
        // lines has the last element that unclosed_at_end needs.
        if (!blocks_.empty())
            return tl::unexpected(unclosed_at_end(lines, "Block \"" + blocks_.back() + "\"", "end"));
        return std::move(diagram_);
    }

private:
    tl::expected<void, ParseError> parse_line(const SourceLine& line)
    {
        auto text = line.text;
        // Drops one closing semicolon. Only the end of the text moves, so byte offsets into text
        // still fit line.text when error_at turns them into columns.
        if (text.ends_with(";"))
            text = trim(text.substr(0, text.size() - 1));
        // Cuts by length alone, so the word must already have been matched at the start of text.
        const auto rest_after = [&](std::string_view word) { return trim(text.substr(word.size())); };

        // Keywords count only as whole words, and "-" continues a word, so "end->>B: hi" passes
        // all these tests and reaches message.
        if (starts_with_word(text, "participant") || starts_with_word(text, "actor"))
            return declare(line, text);
        if (starts_with_word(text, "autonumber")) {
            diagram_.autonumber = true;
            return {};
        }
        if (starts_with_word(text, "title")) {
            // Both "title Login" and "title: Login" give "Login".
            auto title = rest_after("title");
            if (title.starts_with(":"))
                title = trim(title.substr(1));
            diagram_.title = std::string(title);
            return {};
        }
        if (starts_with_word(text, "activate") || starts_with_word(text, "deactivate")) {
            const bool on = starts_with_word(text, "activate");
            const auto name = rest_after(on ? "activate" : "deactivate");
            if (name.empty())
                return tl::unexpected(error_at(line, text.size(), "Expected a participant name"));
            diagram_.events.push_back(ActivationChange{participant(name), on});
            return {};
        }
        if (starts_with_word(text, "note"))
            return note(line, text);
        for (const std::string_view kind : {"loop", "alt", "opt", "par", "critical", "break", "rect", "box"}) {
            if (starts_with_word(text, kind)) {
                // A box is pushed too, so that its "end" finds a partner. The lowercase word from
                // the list is stored, not the user's spelling, which lets the comparisons with
                // "box" below work for "Box" as well.
                blocks_.emplace_back(kind);
                // Boxes only group participants; they draw nothing here.
                if (kind != "box")
                    diagram_.events.push_back(BlockStart{std::string(kind), std::string(rest_after(kind))});
                return {};
            }
        }
        for (const std::string_view kind : {"else", "and", "option"}) {
            if (starts_with_word(text, kind)) {
                // A box adds no BlockStart, so a section directly inside one would have no block
                // of its own in the event list.
                if (blocks_.empty() || blocks_.back() == "box")
                    return tl::unexpected(error_at(line, 0, "\"" + std::string(kind) + "\" outside a block"));
                diagram_.events.push_back(BlockSection{std::string(rest_after(kind))});
                return {};
            }
        }
        if (starts_with_word(text, "end")) {
            if (blocks_.empty())
                return tl::unexpected(error_at(line, 0, "\"end\" without an open block"));
            // Skipping the box here mirrors its skipped BlockStart and keeps starts and ends
            // balanced. The kind has to be read before it is popped.
            if (blocks_.back() != "box")
                diagram_.events.push_back(BlockEnd{});
            blocks_.pop_back();
            return {};
        }
        return message(line, text);
    }

    // "participant A as Alice" gives the id "A" and the label "Alice"; without " as " the whole
    // rest serves as both.
    tl::expected<void, ParseError> declare(const SourceLine& line, std::string_view text)
    {
        const bool actor = starts_with_word(text, "actor");
        // 5 and 11 are the lengths of "actor" and "participant".
        auto rest = trim(text.substr(actor ? 5 : 11));
        if (rest.empty())
            return tl::unexpected(error_at(line, text.size(), "Expected a participant name"));
        std::string_view id = rest;
        std::string_view label = rest;
        if (const auto as = rest.find(" as "); as != std::string_view::npos) {
            id = trim(rest.substr(0, as));
            label = trim(rest.substr(as + 4));
        }
        // An id already mentioned keeps its index and its place in the order; only label and kind
        // are overwritten, so the last declaration wins.
        const int index = participant(id);
        diagram_.participants[index].label = label_text(label);
        diagram_.participants[index].actor = actor;
        return {};
    }

    // For "Note over A,B: hi" the part before the first colon gives the placement and the names A
    // and B, and "hi" becomes the text. Later colons stay in the text.
    tl::expected<void, ParseError> note(const SourceLine& line, std::string_view text)
    {
        auto rest = trim(text.substr(4));
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos)
            return tl::unexpected(error_at(line, text.size(), "Expected \":\" and the note text"));
        auto where = trim(rest.substr(0, colon));
        SequenceNote note;
        note.text = std::string(trim(rest.substr(colon + 1)));
        std::string_view names;
        if (starts_with_word(where, "left of")) {
            note.placement = SequenceNote::Placement::LeftOf;
            names = trim(where.substr(7));
        } else if (starts_with_word(where, "right of")) {
            note.placement = SequenceNote::Placement::RightOf;
            names = trim(where.substr(8));
        } else if (starts_with_word(where, "over")) {
            names = trim(where.substr(4));
        } else {
            // where is a view into text, so the pointer difference is the byte offset at which the
            // placement was expected.
            return tl::unexpected(error_at(line, static_cast<std::size_t>(where.data() - text.data()),
                "Expected \"left of\", \"right of\" or \"over\" after \"Note\""));
        }
        const auto comma = names.find(',');
        const auto first = trim(names.substr(0, comma));
        if (first.empty())
            return tl::unexpected(
                error_at(line, static_cast<std::size_t>(names.data() - text.data()), "Expected a participant name"));
        note.first = participant(first);
        // A note with a single name starts and ends at the same participant.
        note.last = comma == std::string_view::npos ? note.first : participant(trim(names.substr(comma + 1)));
        diagram_.events.push_back(std::move(note));
        return {};
    }

    // "A-->>+B: ok" splits at offset 1 into sender "A", the dotted arrow "-->>", the sign "+",
    // receiver "B" and text "ok".
    tl::expected<void, ParseError> message(const SourceLine& line, std::string_view text)
    {
        const auto arrow = find_arrow(text);
        if (!arrow)
            return tl::unexpected(error_at(line, 0,
                "Expected a message such as \"A->>B: text\" or a statement, found \"" + std::string(text.substr(0, 40))
                    + "\""));
        const auto from = trim(text.substr(0, arrow->offset));
        auto after = text.substr(arrow->offset + arrow->syntax->token.size());
        Message message;
        // The sign counts only directly after the arrow: "+" marks the target for activation, "-"
        // the source for deactivation.
        if (!after.empty() && (after.front() == '+' || after.front() == '-')) {
            (after.front() == '+' ? message.activate_target : message.deactivate_source) = true;
            after.remove_prefix(1);
        }
        // The search begins after the arrow, so a colon in the sender's name does not start the
        // text.
        const auto colon = after.find(':');
        const auto to = trim(after.substr(0, colon));
        if (to.empty())
            return tl::unexpected(error_at(line, static_cast<std::size_t>(after.data() - text.data()),
                "Expected the receiving participant after the arrow"));
        // The sender is looked up before the receiver, so two new names are listed in that order.
        message.from = participant(from);
        message.to = participant(to);
        message.dotted = arrow->syntax->dotted;
        message.head = arrow->syntax->head;
        message.both_ends = arrow->syntax->both_ends;
        if (colon != std::string_view::npos)
            message.text = std::string(trim(after.substr(colon + 1)));
        diagram_.events.push_back(std::move(message));
        return {};
    }

    static std::string label_text(std::string_view text) { return std::string(unquote(trim(text))); }

    // Returns the index of the participant, appending it with its id as label if it is new. Quotes
    // are removed first, so "A" with or without them is the same participant. The list only grows
    // at its end, which keeps the indices held by earlier events valid.
    int participant(std::string_view id)
    {
        const auto name = label_text(id);
        for (std::size_t i = 0; i < diagram_.participants.size(); ++i) {
            if (diagram_.participants[i].id == name)
                return static_cast<int>(i);
        }
        diagram_.participants.push_back(Participant{name, name, false});
        return static_cast<int>(diagram_.participants.size() - 1);
    }

    SequenceDiagram diagram_;
    // Keywords of the open blocks, innermost last.
    std::vector<std::string> blocks_;
};

} // namespace

tl::expected<SequenceDiagram, ParseError> parse_sequence(const std::vector<SourceLine>& lines)
{
    return SequenceParser().parse(lines);
}

} // namespace scrivlet::mermaid
