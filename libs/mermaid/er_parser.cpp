/*
 * Reads an entity relationship diagram line by line into an ErDiagram. Outside a block a line
 * starts with an entity, which may stand alone, open an attribute block or lead into a
 * relationship; inside a block a line is an attribute or the closing brace. Entities are created
 * at first mention and known by index from then on. The open block is kept between lines, and the
 * result is moved out at the end, so a parser is used once.
 */
#include "libs/mermaid/er_diagram.h"

#include "libs/mermaid/edge_labels.h"

#include <cctype>
#include <optional>

namespace scrivlet::mermaid {

namespace {

// Bytes from 0x80 up are accepted so that UTF-8 names work. The cast keeps negative char values
// away from isalnum, where they are undefined.
bool is_entity_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || u >= 0x80;
}

// The two ends are written as mirror images, so each side has its own table: zero or more is "}o"
// on the left and "o{" on the right.
std::optional<Cardinality> left_cardinality(std::string_view token)
{
    if (token == "|o")
        return Cardinality::ZeroOrOne;
    if (token == "||")
        return Cardinality::ExactlyOne;
    if (token == "}o")
        return Cardinality::ZeroOrMore;
    if (token == "}|")
        return Cardinality::OneOrMore;
    return std::nullopt;
}

std::optional<Cardinality> right_cardinality(std::string_view token)
{
    if (token == "o|")
        return Cardinality::ZeroOrOne;
    if (token == "||")
        return Cardinality::ExactlyOne;
    if (token == "o{")
        return Cardinality::ZeroOrMore;
    if (token == "|{")
        return Cardinality::OneOrMore;
    return std::nullopt;
}

class ErParser {
public:
    tl::expected<ErDiagram, ParseError> parse(const std::vector<SourceLine>& lines)
    {
        if (auto parsed = parse_statements(lines, [this](const SourceLine& line) { return parse_line(line); }); !parsed)
            return tl::unexpected(parsed.error());
        // Only the end of the input shows that a closing brace never came.
        if (open_entity_ >= 0)
            return tl::unexpected(unclosed_at_end(lines, "Entity \"" + diagram_.entities[open_entity_].id + "\"", "}"));
        return std::move(diagram_);
    }

private:
    // An open block is tested first, so an attribute whose type is called "direction" is not
    // mistaken for the statement.
    tl::expected<void, ParseError> parse_line(const SourceLine& line)
    {
        const auto text = line.text;
        if (open_entity_ >= 0)
            return attribute(line);
        if (starts_with_word(text, "direction")) {
            const auto word = trim(text.substr(9));
            const auto direction = parse_rank_direction(word);
            if (!direction)
                return tl::unexpected(error_at(line, 10, "Unknown direction \"" + std::string(word) + "\""));
            diagram_.direction = *direction;
            return {};
        }
        std::size_t length = 0;
        while (length < text.size() && is_entity_char(text[length]))
            ++length;
        if (length == 0 && !text.starts_with("\""))
            return tl::unexpected(error_at(line, 0, "Expected an entity name"));
        std::string_view name = text.substr(0, length);
        // Quotes allow names with spaces. In `"Order Line" {` the closing quote is at 11, so the
        // name is the ten characters from position 1 and reading goes on at 12.
        if (text.starts_with("\"")) {
            const auto close = text.find('"', 1);
            if (close == std::string_view::npos)
                return tl::unexpected(error_at(line, 0, "Unclosed quoted entity name"));
            name = text.substr(1, close - 1);
            length = close + 1;
        }
        auto rest = trim(text.substr(length));
        std::string alias;
        // The alias changes only the label that is shown; relationships still find the entity by
        // its name.
        if (rest.starts_with("[")) {
            const auto close = rest.find(']');
            if (close == std::string_view::npos)
                return tl::unexpected(error_at(line, length, "Unclosed \"[\" after the entity name"));
            alias = std::string(unquote(trim(rest.substr(1, close - 1))));
            rest = trim(rest.substr(close + 1));
        }
        // Done before the rest of the line is looked at, so a name alone is enough to declare an
        // entity.
        const int entity = entity_for(name);
        if (!alias.empty())
            diagram_.entities[entity].label = alias;
        if (rest.empty())
            return {};
        if (rest == "{") {
            open_entity_ = entity;
            return {};
        }
        return relationship(line, entity, rest);
    }

    // Reads a six-character token, the second entity and an optional label. In "CUSTOMER ||--o{
    // ORDER : places" the token splits into "||", "--" and "o{". The argument rest must be a view
    // into line.text, because error columns come from the distance between the two.
    tl::expected<void, ParseError> relationship(const SourceLine& line, int from, std::string_view rest)
    {
        const auto offset = static_cast<std::size_t>(rest.data() - line.text.data());
        // Ensures that the three fixed two-character pieces below exist.
        if (rest.size() < 6)
            return tl::unexpected(error_at(line, offset, "Expected a relationship such as \"||--o{\""));
        const auto left = left_cardinality(rest.substr(0, 2));
        const auto body = rest.substr(2, 2);
        const auto right = right_cardinality(rest.substr(4, 2));
        if (!left || !right || (body != "--" && body != ".."))
            return tl::unexpected(error_at(line, offset,
                "Unknown relationship \"" + std::string(rest.substr(0, 6))
                    + "\", expected a form such as \"||--o{\" or \"}|..|{\""));
        auto tail = trim(rest.substr(6));
        std::size_t length = 0;
        while (length < tail.size() && is_entity_char(tail[length]))
            ++length;
        if (length == 0)
            return tl::unexpected(error_at(line, offset + 6, "Expected an entity name after the relationship"));
        ErRelationship relationship;
        relationship.from = from;
        // This may add an entity and so move the vector's contents; both ends are held as indices,
        // which stay valid.
        relationship.to = entity_for(tail.substr(0, length));
        relationship.from_cardinality = *left;
        relationship.to_cardinality = *right;
        relationship.identifying = body == "--";
        tail = trim(tail.substr(length));
        if (tail.starts_with(":"))
            relationship.label = std::string(unquote(trim(tail.substr(1))));
        else if (!tail.empty())
            return tl::unexpected(error_at(line, static_cast<std::size_t>(tail.data() - line.text.data()),
                "Expected \":\" and the relationship's label"));
        diagram_.relationships.push_back(std::move(relationship));
        return {};
    }

    // Reads a type, a name, then keys and a quoted comment if present. `string email UK "login
    // name"` gives the comment "login name", then the words "string", "email" and "UK".
    tl::expected<void, ParseError> attribute(const SourceLine& line)
    {
        const auto text = line.text;
        if (text == "}") {
            open_entity_ = -1;
            return {};
        }
        ErAttribute attribute;
        std::string_view rest = text;
        // The comment is taken out before the split into words, otherwise its spaces would break
        // it up and its words would be checked as keys.
        if (const auto quote = rest.find('"'); quote != std::string_view::npos) {
            const auto close = rest.find('"', quote + 1);
            if (close == std::string_view::npos)
                return tl::unexpected(error_at(line, quote, "Unclosed comment quote"));
            attribute.comment = std::string(rest.substr(quote + 1, close - quote - 1));
            rest = trim(rest.substr(0, quote));
        }
        std::vector<std::string_view> words;
        std::size_t start = 0;
        while (start < rest.size()) {
            auto end = rest.find_first_of(" \t", start);
            if (end == std::string_view::npos)
                end = rest.size();
            // Blanks in a row make end equal start, and no empty word is stored.
            if (end > start)
                words.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        if (words.size() < 2)
            return tl::unexpected(error_at(line, text.size(), "Expected an attribute type and name"));
        attribute.type = std::string(words[0]);
        attribute.name = std::string(words[1]);
        for (std::size_t i = 2; i < words.size(); ++i) {
            std::string key(words[i]);
            // Keys may be listed with commas: "PK, FK" arrives as "PK," and "FK" and is put
            // together again as "PK, FK".
            if (!key.empty() && key.back() == ',')
                key.pop_back();
            if (key != "PK" && key != "FK" && key != "UK")
                return tl::unexpected(error_at(line, static_cast<std::size_t>(words[i].data() - text.data()),
                    "Expected PK, FK or UK, found \"" + key + "\""));
            attribute.keys += (attribute.keys.empty() ? "" : ", ") + key;
        }
        diagram_.entities[open_entity_].attributes.push_back(std::move(attribute));
        return {};
    }

    // Looks for an exact match of the id and otherwise appends an entity whose label is its name
    // until an alias replaces it.
    int entity_for(std::string_view name)
    {
        for (std::size_t i = 0; i < diagram_.entities.size(); ++i) {
            if (diagram_.entities[i].id == name)
                return static_cast<int>(i);
        }
        diagram_.entities.push_back(ErEntity{std::string(name), std::string(name), {}});
        return static_cast<int>(diagram_.entities.size() - 1);
    }

    ErDiagram diagram_;
    // Index of the entity whose attributes are being read, or -1 outside a block.
    int open_entity_ = -1;
};

} // namespace

tl::expected<ErDiagram, ParseError> parse_er_diagram(const std::vector<SourceLine>& lines)
{
    return ErParser().parse(lines);
}

} // namespace scrivlet::mermaid
