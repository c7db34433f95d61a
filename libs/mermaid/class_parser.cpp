/*
 * Turns the source lines of a class diagram into a ClassDiagram, one statement at a time. Each
 * line either adds to the class whose brace is still open or is sorted by its opening word, a
 * relation token or a colon. Classes come into being at their first mention, so a relation may
 * name one before it is declared, and relations refer to classes by index. The open block is
 * remembered between lines, and the finished diagram is moved out of the parser, so one parser
 * serves one run.
 */
#include "libs/mermaid/class_diagram.h"

#include "libs/mermaid/edge_labels.h"

#include <cctype>
#include <optional>

namespace scrivlet::mermaid {

namespace {

// The token covers [start, end) of the line, markers included, so the text before start and from
// end on is left for names, cardinalities and the label.
struct RelationToken {
    std::size_t start = 0;
    std::size_t end = 0;
    RelationEnd from_end = RelationEnd::None;
    RelationEnd to_end = RelationEnd::None;
    bool dashed = false;
};

// Looks backwards from the line's first character and moves start over the marker it finds. For "A
// <|-- B" line_start is 4 and start becomes 2. With no marker, start stays at the line itself.
RelationEnd left_end(std::string_view text, std::size_t line_start, std::size_t& start)
{
    if (line_start >= 2 && text.substr(line_start - 2, 2) == "<|") {
        start = line_start - 2;
        return RelationEnd::Inheritance;
    }
    if (line_start >= 1) {
        const char c = text[line_start - 1];
        // A star or an "o" counts as a marker only when set apart from the name. In "Foo--Bar" the
        // "o" before the dashes follows another "o", so it stays part of the name, while "A o-- B"
        // gives an aggregation.
        const bool separated = line_start < 2 || text[line_start - 2] == ' ' || text[line_start - 2] == '"';
        if (c == '*' && separated) {
            start = line_start - 1;
            return RelationEnd::Composition;
        }
        if (c == 'o' && separated) {
            start = line_start - 1;
            return RelationEnd::Aggregation;
        }
        if (c == '<') {
            start = line_start - 1;
            return RelationEnd::Arrow;
        }
    }
    start = line_start;
    return RelationEnd::None;
}

// Mirror of left_end: reads forward from the first character after the line and sets end just past
// the marker. For "A --> B" line_end is 4 and end becomes 5.
RelationEnd right_end(std::string_view text, std::size_t line_end, std::size_t& end)
{
    const auto rest = text.substr(line_end);
    // Keeps a name that begins with "o" whole: "A --order" has no gap after the "o", so no
    // aggregation is read. The size test comes first, so rest[n] is not read past the end.
    const auto followed_by_gap = [&](std::size_t n) { return rest.size() == n || rest[n] == ' ' || rest[n] == '"'; };
    if (rest.starts_with("|>")) {
        end = line_end + 2;
        return RelationEnd::Inheritance;
    }
    if (rest.starts_with("*") && followed_by_gap(1)) {
        end = line_end + 1;
        return RelationEnd::Composition;
    }
    if (rest.starts_with("o") && followed_by_gap(1)) {
        end = line_end + 1;
        return RelationEnd::Aggregation;
    }
    if (rest.starts_with(">")) {
        end = line_end + 1;
        return RelationEnd::Arrow;
    }
    end = line_end;
    return RelationEnd::None;
}

// Finds "--" or ".." outside quotes, with its end markers.
std::optional<RelationToken> find_relation(std::string_view text)
{
    bool quoted = false;
    // The first match outside quotes wins. Skipping quoted text keeps the dots of a cardinality
    // such as "0..*" from being taken for a dashed line. Stopping one short of the end leaves room
    // to look at two characters.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        if (quoted || !((text[i] == '-' && text[i + 1] == '-') || (text[i] == '.' && text[i + 1] == '.')))
            continue;
        RelationToken token;
        token.dashed = text[i] == '.';
        token.from_end = left_end(text, i, token.start);
        token.to_end = right_end(text, i + 2, token.end);
        return token;
    }
    return std::nullopt;
}

// Turns tildes alternately into opening and closing angle brackets, so "List~int~" becomes
// "List<int>".
std::string display_name(std::string_view name)
{
    std::string out;
    bool open = true;
    for (const char c : name) {
        if (c == '~') {
            out.push_back(open ? '<' : '>');
            open = !open;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Tildes and commas are let in so that a generic such as "Map~K,V~" is one name. Bytes from 0x80
// up pass, which admits UTF-8 letters. The cast is needed because isalnum is undefined for
// negative values.
bool is_name_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '~' || c == ',' || u >= 0x80;
}

class ClassParser {
public:
    tl::expected<ClassDiagram, ParseError> parse(const std::vector<SourceLine>& lines)
    {
        if (auto parsed = parse_statements(lines, [this](const SourceLine& line) { return parse_line(line); }); !parsed)
            return tl::unexpected(parsed.error());
        // A block still open after the last line can only be noticed here, since parse_line sees
        // one line at a time.
        if (open_class_ >= 0)
            return tl::unexpected(unclosed_at_end(lines, "Class \"" + diagram_.classes[open_class_].id + "\"", "}"));
        return std::move(diagram_);
    }

private:
    // The order of the tests matters: an open body claims the line first, so a member that starts
    // like a keyword stays a member. Relations are tried before the colon form because a relation
    // may carry a label after a colon, as in "A --> B : uses".
    tl::expected<void, ParseError> parse_line(const SourceLine& line)
    {
        const auto text = line.text;
        if (open_class_ >= 0) {
            if (text == "}") {
                open_class_ = -1;
                return {};
            }
            add_member(open_class_, text);
            return {};
        }
        if (starts_with_word(text, "direction")) {
            const auto word = trim(text.substr(9));
            const auto direction = parse_rank_direction(word);
            if (!direction)
                return tl::unexpected(error_at(line, 10, "Unknown direction \"" + std::string(word) + "\""));
            diagram_.direction = *direction;
            return {};
        }
        // Notes, links and styling carry nothing the picture shows.
        for (const std::string_view word : {"note", "click", "link", "callback", "cssClass", "style", "classDef"}) {
            if (starts_with_word(text, word))
                return {};
        }
        if (text.starts_with("<<")) {
            const auto close = text.find(">>");
            if (close == std::string_view::npos)
                return tl::unexpected(error_at(line, 0, "Unclosed \"<<\" annotation"));
            const auto name = trim(text.substr(close + 2));
            if (name.empty())
                return tl::unexpected(error_at(line, close + 2, "Expected a class name after the annotation"));
            // For "<<interface>> Shape" close is 11, so nine characters from position 2 give
            // "interface". The class is created if this is its first mention.
            diagram_.classes[class_for(name)].annotations.emplace_back(trim(text.substr(2, close - 2)));
            return {};
        }
        if (starts_with_word(text, "class"))
            return declare(line);
        if (find_relation(text))
            return relation(line);
        const auto colon = text.find(':');
        if (colon != std::string_view::npos) {
            const auto name = trim(text.substr(0, colon));
            // The check keeps arbitrary text before a colon from creating a class.
            if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char))
                return tl::unexpected(error_at(line, 0, "Expected a class name before \":\""));
            add_member(class_for(name), trim(text.substr(colon + 1)));
            return {};
        }
        const auto name = trim(text);
        if (std::all_of(name.begin(), name.end(), is_name_char)) {
            class_for(name);
            return {};
        }
        return tl::unexpected(error_at(
            line, 0, "Expected a class, a member or a relation, found \"" + std::string(text.substr(0, 40)) + "\""));
    }

    // Reads "class", a name, an optional bracketed label and an optional opening brace. The brace
    // is cut off first, so the label test sees "]" as the last character.
    tl::expected<void, ParseError> declare(const SourceLine& line)
    {
        auto rest = trim(line.text.substr(5));
        const bool opens = rest.ends_with("{");
        if (opens)
            rest = trim(rest.substr(0, rest.size() - 1));
        std::size_t length = 0;
        while (length < rest.size() && is_name_char(rest[length]))
            ++length;
        if (length == 0)
            return tl::unexpected(error_at(line, 5, "Expected a class name after \"class\""));
        // For "Box~T~" the class gets the id "Box" and the label "Box<T>". A bracketed label is
        // stored after this call and so replaces the generic one.
        const int index = class_for(rest.substr(0, length));
        const auto tail = trim(rest.substr(length));
        if (tail.starts_with("[") && tail.ends_with("]"))
            diagram_.classes[index].label = std::string(unquote(trim(tail.substr(1, tail.size() - 2))));
        if (opens)
            open_class_ = index;
        return {};
    }

    // Splits the line around the token and peels each side down to a bare name. In `A "1" -->
    // "0..*" B : has` the label "has" goes first, then the cardinalities "1" and "0..*", which
    // leaves "A" and "B".
    tl::expected<void, ParseError> relation(const SourceLine& line)
    {
        const auto text = line.text;
        // Dereferenced without a test because parse_line comes here only after find_relation has
        // succeeded on the same text.
        const auto token = *find_relation(text);
        auto left = trim(text.substr(0, token.start));
        auto right = text.substr(token.end);
        std::string label;
        if (const auto colon = right.find(':'); colon != std::string_view::npos) {
            label = std::string(trim(right.substr(colon + 1)));
            right = right.substr(0, colon);
        }
        right = trim(right);
        ClassRelation relation;
        relation.from_end = token.from_end;
        relation.to_end = token.to_end;
        relation.dashed = token.dashed;
        relation.label = label;
        if (left.ends_with("\"")) {
            // The search starts before the closing quote, so it finds the opening one. In `A "1"`
            // it starts at 3 and finds 2, and one character from 3 on is the cardinality.
            const auto open = left.rfind('"', left.size() - 2);
            if (open != std::string_view::npos) {
                relation.from_cardinality = std::string(left.substr(open + 1, left.size() - open - 2));
                left = trim(left.substr(0, open));
            }
        }
        if (right.starts_with("\"")) {
            const auto close = right.find('"', 1);
            if (close != std::string_view::npos) {
                relation.to_cardinality = std::string(right.substr(1, close - 1));
                right = trim(right.substr(close + 1));
            }
        }
        if (left.empty())
            return tl::unexpected(error_at(line, 0, "Expected a class name before the relation"));
        if (right.empty())
            return tl::unexpected(error_at(line, token.end, "Expected a class name after the relation"));
        for (const auto name : {left, right}) {
            // Both names are checked before class_for runs, so a rejected relation leaves no new
            // classes behind. The names are views into the line, which lets the pointer difference
            // serve as the error column.
            if (!std::all_of(name.begin(), name.end(), is_name_char))
                return tl::unexpected(error_at(line, static_cast<std::size_t>(name.data() - text.data()),
                    "Invalid class name \"" + std::string(name) + "\""));
        }
        relation.from = class_for(left);
        relation.to = class_for(right);
        diagram_.relations.push_back(std::move(relation));
        return {};
    }

    // Files one member under annotations, methods or attributes; an opening parenthesis anywhere
    // makes it a method. Serves both body lines and the "Name : member" form. Blank members are
    // dropped.
    void add_member(int index, std::string_view member)
    {
        member = trim(member);
        if (member.empty())
            return;
        auto& node = diagram_.classes[index];
        // Text that passes both tests has at least four characters, so the length below cannot
        // wrap around.
        if (member.starts_with("<<") && member.ends_with(">>")) {
            node.annotations.emplace_back(trim(member.substr(2, member.size() - 4)));
            return;
        }
        // A leading "~" is the package visibility, not a generic.
        const auto text = member.starts_with("~") ? "~" + display_name(member.substr(1)) : display_name(member);
        if (member.find('(') != std::string_view::npos)
            node.methods.push_back(text);
        else
            node.attributes.push_back(text);
    }

    // Finds or creates a class by the name in front of the first tilde, so "Box" and "Box~T~" are
    // the same class. A mention with a generic part renews the label; a plain one leaves it alone.
    // Callers get an index because growing the vector can invalidate references.
    int class_for(std::string_view name)
    {
        const auto bare = name.substr(0, name.find('~'));
        for (std::size_t i = 0; i < diagram_.classes.size(); ++i) {
            if (diagram_.classes[i].id == bare) {
                if (name.size() != bare.size())
                    diagram_.classes[i].label = display_name(name);
                return static_cast<int>(i);
            }
        }
        diagram_.classes.push_back(ClassNode{std::string(bare), display_name(name), {}, {}, {}});
        return static_cast<int>(diagram_.classes.size() - 1);
    }

    ClassDiagram diagram_;
    // Index of the class whose body is being read, or -1 between blocks.
    int open_class_ = -1;
};

} // namespace

tl::expected<ClassDiagram, ParseError> parse_class_diagram(const std::vector<SourceLine>& lines)
{
    return ClassParser().parse(lines);
}

} // namespace scrivlet::mermaid
