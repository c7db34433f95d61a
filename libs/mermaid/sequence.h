/*
 * Describes a parsed sequence diagram as a list of participants and one ordered list of events.
 * The order of the events is the order down the page, and blocks are not nested in the data: a
 * BlockStart stays open until its matching BlockEnd. The layout walks this list once to space the
 * columns and once to place the events.
 */
#pragma once

#include "libs/mermaid/scene.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/theme.h"

#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

struct Participant {
    std::string id;
    std::string label;
    bool actor = false;
};

enum class MessageHead { None, Arrow, Cross, Open };

// from and to index SequenceDiagram::participants; equal values mean a message to oneself.
struct Message {
    int from = 0;
    int to = 0;
    bool dotted = false;
    MessageHead head = MessageHead::Arrow;
    bool both_ends = false; // "<<->>"
    std::string text;
    bool activate_target = false;
    bool deactivate_source = false;
};

// first and last index the participants; only the Over placement uses last.
struct SequenceNote {
    enum class Placement { LeftOf, RightOf, Over };
    Placement placement = Placement::Over;
    int first = 0;
    int last = 0;
    std::string text;
};

struct ActivationChange {
    int participant = 0;
    bool active = false;
};

// "loop", "alt", "opt", "par", "critical", "break" or "rect".
struct BlockStart {
    std::string kind;
    std::string label;
};

// "else", "and" or "option": the next section of the enclosing block.
struct BlockSection {
    std::string label;
};

struct BlockEnd {};

using SequenceEvent = std::variant<Message, SequenceNote, ActivationChange, BlockStart, BlockSection, BlockEnd>;

struct SequenceDiagram {
    std::string title;
    std::vector<Participant> participants;
    std::vector<SequenceEvent> events;
    bool autonumber = false;
};

tl::expected<SequenceDiagram, ParseError> parse_sequence(const std::vector<SourceLine>& lines);

tl::expected<Scene, std::string> layout_sequence(const SequenceDiagram& diagram, const Theme& theme);

} // namespace scrivlet::mermaid
