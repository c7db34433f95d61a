/*
 * Rewrites a YAML text holding one document in block style with two-space indentation. libyaml's
 * events are turned by TreeBuilder into a flat vector of nodes that refer to each other by index,
 * and emit walks that vector recursively into a yaml-cpp emitter. An alias becomes one more
 * reference to the anchored node, so its content is written out in full at each place. Texts with
 * comments, several documents, cycles or too much expansion are refused with an error.
 */
#include "src/text/format/data_formats.h"

#include "src/text/format/code_reindent.h"
#include "src/text/format/format_limits.h"

#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace scrivlet::format {
namespace {

// yaml-cpp's tags for an untagged plain scalar and for a quoted one.
constexpr std::string_view plain_tag = "?";
constexpr std::string_view quoted_tag = "!";
// The long form of the `!!` shorthand: `tag:yaml.org,2002:str` is written back as `!!str`.
constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

// Decides whether a plain scalar could be taken for a number. It may say yes too often, since the
// only cost is that a quoted string keeps its quotes.
bool is_number(std::string_view text)
{
    if (text.starts_with('+') || text.starts_with('-'))
        text.remove_prefix(1);
    if (text == ".inf" || text == ".Inf" || text == ".INF")
        return true;
    if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return true;
    // A bare `0x` is not a number. Hexadecimal digits are accepted after `0o` as well, which is on
    // the generous side.
    if (text.starts_with("0x") || text.starts_with("0o"))
        return text.size() > 2 && std::all_of(text.begin() + 2, text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        });
    bool digits = false;
    bool dot = false;
    bool exponent = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !dot && !exponent) {
            dot = true;
        } else if ((c == 'e' || c == 'E') && digits && !exponent) {
            exponent = true;
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-'))
                ++i;
            // The exponent needs digits of its own: `1e5` and `1e+5` pass, `1e` does not. A second
            // dot or a dot in the exponent, as in `1.2.3`, ends in the refusal below.
            digits = false;
        } else {
            return false;
        }
    }
    return digits;
}

// Whether a string, written without quotes, would read back as another type.
bool reads_as_other_type(std::string_view text)
{
    // Yes, no, on and off are here because YAML 1.1 readers take them for booleans. The array size
    // is written out, so a new word needs it raised.
    static constexpr std::array<std::string_view, 23> words = {
        "",
        "~",
        "null",
        "Null",
        "NULL",
        "true",
        "True",
        "TRUE",
        "false",
        "False",
        "FALSE",
        "yes",
        "Yes",
        "YES",
        "no",
        "No",
        "NO",
        "on",
        "On",
        "ON",
        "off",
        "Off",
        "OFF",
    };
    return std::find(words.begin(), words.end(), text) != words.end() || is_number(text);
}

// The document tree as the reader gives it. An alias is the index of the
// node its anchor named, so an alias inside its own anchor makes a cycle.
struct YamlNode {
    enum class Kind : std::uint8_t { Null, Scalar, Sequence, Map };
    Kind kind = Kind::Null;
    // Set while the writer is inside this node.
    bool open = false;
    // The tag given in the text, or "?" or "!" from tag_of when there was none. The emitter relies
    // on the difference to know whether a scalar was quoted.
    std::string tag;
    std::string value;
    // A map's keys and values alternate.
    std::vector<std::uint32_t> children;
    // Where the node starts, kept for the recursive alias message.
    yaml_mark_t mark{};
};

// All nodes lie in one vector, and both children and documents hold indices into it. The indices
// stay valid while the vector grows, which references would not.
struct YamlStream {
    std::vector<YamlNode> nodes;
    std::vector<std::uint32_t> documents;
};

// Enough for any document one would edit; the tree costs about a hundred
// bytes per node.
constexpr std::size_t max_nodes = 2'000'000;

std::string at_mark(std::string_view description, const yaml_mark_t& mark)
{
    return std::string(description) + " at line " + std::to_string(mark.line + 1) + " column "
        + std::to_string(mark.column + 1);
}

class EventReader {
public:
    // libyaml keeps a pointer to the text instead of a copy, so the text must outlive the reader.
    explicit EventReader(std::string_view text)
    {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventReader() { yaml_parser_delete(&parser_); }
    // A copy would share the parser's buffers and free them a second time.
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The next event, which the caller deletes, or the reader's message.
    tl::expected<yaml_event_t, FormatError> next()
    {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser_, &event))
            return tl::unexpected(FormatError::parse_failed(
                "YAML", at_mark(parser_.problem ? parser_.problem : "unknown error", parser_.problem_mark)));
        return event;
    }

private:
    yaml_parser_t parser_;
};

// Frees what the event points to, not the event itself, which is a local variable of read_stream.
struct EventDeleter {
    void operator()(yaml_event_t* event) const { yaml_event_delete(event); }
};

std::string text_of(const yaml_char_t* text)
{
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// yaml-cpp's reading of an untagged node: "?" for plain, "!" for quoted.
std::string tag_of(const yaml_char_t* tag, bool plain)
{
    if (tag)
        return text_of(tag);
    return std::string(plain ? plain_tag : quoted_tag);
}

bool is_null_word(std::string_view text)
{
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Turns the flat run of events into the tree. The stack open_ holds the indices of the collections
// not yet ended, and each new node or alias is attached to the top one, or becomes a document root
// when the stack is empty.
class TreeBuilder {
public:
    tl::expected<void, FormatError> add(const yaml_event_t& event)
    {
        switch (event.type) {
        // Anchors are valid within one document only, so an alias cannot reach back into an
        // earlier one.
        case YAML_DOCUMENT_START_EVENT: anchors_.clear(); return {};
        case YAML_SCALAR_EVENT: return add_scalar(event);
        case YAML_ALIAS_EVENT: return add_alias(event);
        case YAML_SEQUENCE_START_EVENT:
            return open(YamlNode::Kind::Sequence, event.data.sequence_start.anchor,
                tag_of(event.data.sequence_start.tag, true), event.start_mark);
        case YAML_MAPPING_START_EVENT:
            return open(YamlNode::Kind::Map, event.data.mapping_start.anchor,
                tag_of(event.data.mapping_start.tag, true), event.start_mark);
        case YAML_SEQUENCE_END_EVENT:
        // libyaml sends an end only for a collection it has started, so the stack is not empty
        // here.
        case YAML_MAPPING_END_EVENT: open_.pop_back(); return {};
        default: return {};
        }
    }

    YamlStream take() { return std::move(stream_); }

private:
    tl::expected<void, FormatError> add_scalar(const yaml_event_t& event)
    {
        const auto& scalar = event.data.scalar;
        YamlNode node;
        // The length is passed along because a scalar may contain zero bytes, as from the escape
        // "\0".
        node.value.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
        const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
        node.tag = tag_of(scalar.tag, plain);
        // Only a plain, untagged word counts as null; a quoted "null" stays a string. A missing
        // value, as after `key:`, arrives as an empty plain scalar and is null too.
        node.kind = plain && !scalar.tag && is_null_word(node.value) ? YamlNode::Kind::Null : YamlNode::Kind::Scalar;
        node.mark = event.start_mark;
        return add_node(std::move(node), scalar.anchor).map([](std::uint32_t) {});
    }

    tl::expected<void, FormatError> add_alias(const yaml_event_t& event)
    {
        const auto found = anchors_.find(text_of(event.data.alias.anchor));
        // Anchors are entered as they are met, so an alias ahead of its anchor fails here.
        if (found == anchors_.end())
            return tl::unexpected(
                FormatError::parse_failed("YAML", at_mark("the referenced anchor is not defined", event.start_mark)));
        attach(found->second);
        return {};
    }

    tl::expected<void, FormatError> open(
        YamlNode::Kind kind, const yaml_char_t* anchor, std::string tag, const yaml_mark_t& mark)
    {
        YamlNode node;
        node.kind = kind;
        node.tag = std::move(tag);
        node.mark = mark;
        auto added = add_node(std::move(node), anchor);
        if (!added)
            return tl::unexpected(added.error());
        // The node goes on the stack after add_node has attached it to its parent; the other way
        // round it would become its own child.
        open_.push_back(*added);
        check_nesting(open_.size());
        return {};
    }

    tl::expected<std::uint32_t, FormatError> add_node(YamlNode node, const yaml_char_t* anchor)
    {
        // Checked before the node is added, so the vector stops at max_nodes and the index fits in
        // 32 bits.
        if (stream_.nodes.size() >= max_nodes)
            return tl::unexpected(FormatError{FormatError::Kind::TooManyNodes, "YAML", {}, max_nodes});
        const auto index = static_cast<std::uint32_t>(stream_.nodes.size());
        stream_.nodes.push_back(std::move(node));
        // A repeated anchor name replaces the earlier one, so later aliases mean the latest node.
        // A collection's anchor is entered at its start, which is how an alias inside it can refer
        // to it.
        if (anchor)
            anchors_[text_of(anchor)] = index;
        attach(index);
        return index;
    }

    void attach(std::uint32_t index)
    {
        if (open_.empty())
            stream_.documents.push_back(index);
        else
            stream_.nodes[open_.back()].children.push_back(index);
    }

    YamlStream stream_;
    std::vector<std::uint32_t> open_;
    std::unordered_map<std::string, std::uint32_t> anchors_;
};

// Reads every document of the stream with libyaml's event parser, which
// ends on every input; the packaged yaml-cpp loader loops forever on some,
// such as a lone ",".
tl::expected<YamlStream, FormatError> read_stream(std::string_view text)
{
    EventReader reader(text);
    TreeBuilder builder;
    while (true) {
        check_stop();
        auto next = reader.next();
        if (!next)
            return tl::unexpected(next.error());
        // Owned before anything can return, so the event is freed on the error path as well.
        const std::unique_ptr<yaml_event_t, EventDeleter> event(&*next);
        if (event->type == YAML_STREAM_END_EVENT)
            return builder.take();
        if (auto added = builder.add(*event); !added)
            return tl::unexpected(added.error());
    }
}

// Aliases of aliases can make a tree exponentially large when written out.
struct EmitLimits {
    // Counts nodes written, not nodes stored. A list of ten aliases to one list of ten scalars
    // stores 12 nodes but writes 1 + 10 * 11 = 111.
    std::size_t nodes_left = 0;
    // Set whenever emit returns false; format_yaml reads it without checking.
    std::optional<FormatError> refusal;
};

// Block style throughout; quoted strings that would change type unquoted
// keep their quotes. False once a limit refuses the document.
bool emit(YAML::Emitter& out, YamlStream& stream, std::uint32_t index, EmitLimits& limits)
{
    check_result_size(out.size());
    if (limits.nodes_left == 0) {
        limits.refusal = FormatError::parse_failed("YAML", "aliases expand the document too far");
        return false;
    }
    --limits.nodes_left;
    YamlNode& node = stream.nodes[index];
    // The node is still being written further up the call chain, so going on would never end.
    if (node.open) {
        limits.refusal = FormatError::parse_failed("YAML", at_mark("recursive alias", node.mark));
        return false;
    }
    const std::string& tag = node.tag;
    if (tag.starts_with(core_tag_prefix))
        out << YAML::SecondaryTag(tag.substr(core_tag_prefix.size()));
    else if (!tag.empty() && tag != plain_tag && tag != quoted_tag)
        out << YAML::VerbatimTag(tag);
    switch (node.kind) {
    case YamlNode::Kind::Null: out << YAML::Null; return true;
    case YamlNode::Kind::Scalar:
        // A quoted "yes" or "12" keeps quotes so that it stays a string, while a quoted "hello" is
        // handed over without them.
        if (tag == quoted_tag && reads_as_other_type(node.value))
            out << YAML::DoubleQuoted;
        out << node.value;
        return true;
    case YamlNode::Kind::Sequence:
    case YamlNode::Kind::Map: break;
    }
    const bool map = node.kind == YamlNode::Kind::Map;
    // Block style has no way to write an empty collection, so those come out as `[]` or `{}`.
    out << (node.children.empty() ? YAML::Flow : YAML::Block) << (map ? YAML::BeginMap : YAML::BeginSeq);
    node.open = true;
    // Indices, not references: the writer may reach this node again.
    for (std::size_t i = 0; i < stream.nodes[index].children.size(); ++i) {
        if (map)
            out << (i % 2 == 0 ? YAML::Key : YAML::Value);
        if (!emit(out, stream, stream.nodes[index].children[i], limits))
            return false;
    }
    // Cleared on leaving, so that a second alias to the same node beside this one is not mistaken
    // for a cycle.
    stream.nodes[index].open = false;
    out << (map ? YAML::EndMap : YAML::EndSeq);
    return true;
}

} // namespace

Formatted format_yaml(std::string_view text)
{
    // Rewriting would drop comments, so any '#' outside quotes refuses.
    if (has_hash_comment(text))
        return tl::unexpected(FormatError{FormatError::Kind::HasComments, "YAML"});
    auto stream = read_stream(text);
    if (!stream)
        return tl::unexpected(stream.error());
    // An empty text has no document and is refused here too.
    if (stream->documents.size() != 1)
        return tl::unexpected(FormatError{FormatError::Kind::MultipleDocuments, "YAML"});

    YAML::Emitter out;
    out.SetIndent(2);
    out << YAML::BeginDoc;
    // Without aliases a document has fewer nodes than bytes; a modest
    // expansion through aliases stays allowed.
    EmitLimits limits{64 * text.size() + 100'000, std::nullopt};
    // A text of 1,000 bytes may write 64 * 1,000 + 100,000 = 164,000 nodes before it is refused.
    if (!emit(out, *stream, stream->documents.front(), limits))
        return tl::unexpected(*limits.refusal);
    if (!out.good())
        return tl::unexpected(FormatError{FormatError::Kind::OutputFailed, "YAML", out.GetLastError()});
    std::string result = out.c_str();
    result.push_back('\n');
    return result;
}

} // namespace scrivlet::format
