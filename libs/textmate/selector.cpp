/*
 * Turns selector text into a tree of nodes and tests that tree against a list of scope names. The
 * text is first cut into tokens, then parsed by recursive descent: alternatives hold conjunctions,
 * these hold operands, and an operand is a path, a negation or a parenthesised expression. The
 * parser forgives malformed input: it reports no error and drops empty parts, and a selector left
 * with no tree matches nothing. An injection selector is parsed part by part, so that each part
 * can carry its own priority.
 */
#include "libs/textmate/selector.h"

#include "libs/textmate/scope.h"

#include <string>

namespace scrivlet::textmate {

struct Selector::Node {
    enum class Kind { path, negation, all_of, any_of } kind = Kind::path;
    std::vector<std::string> path;
    std::vector<std::unique_ptr<Node>> children;

    bool matches(const std::vector<std::string_view>& scopes) const
    {
        switch (kind) {
        case Kind::path: return path_matches(scopes);
        case Kind::negation: return !children.front()->matches(scopes);
        case Kind::all_of:
            for (const auto& child : children) {
                if (!child->matches(scopes))
                    return false;
            }
            return true;
        case Kind::any_of:
            for (const auto& child : children) {
                if (child->matches(scopes))
                    return true;
            }
            return false;
        }
        return false;
    }

    // Finds the path elements in order, with gaps allowed and each scope used at most once.
    // "source string" matches source.cpp, meta.block, string.quoted, but not the same scopes
    // reversed. Taking the earliest fit leaves the most scopes for the later elements, so no
    // backtracking is needed.
    bool path_matches(const std::vector<std::string_view>& scopes) const
    {
        std::size_t next = 0;
        for (const auto& element : path) {
            while (next < scopes.size() && !scope_has_prefix(scopes[next], element))
                ++next;
            if (next == scopes.size())
                return false;
            ++next;
        }
        return true;
    }
};

namespace {

using Node = Selector::Node;

bool is_identifier_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == ':' || c == '-' || c == '*' || static_cast<unsigned char>(c) >= 0x80;
}

std::vector<std::string> tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Tested before identifiers, since ':' and both letters are identifier characters and
        // "L:source" would otherwise become one token.
        if ((c == 'L' || c == 'R') && i + 1 < text.size() && text[i + 1] == ':') {
            tokens.emplace_back(text.substr(i, 2));
            i += 2;
        } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
            tokens.emplace_back(1, c);
            ++i;
        } else if (is_identifier_char(c)) {
            const auto start = i;
            // A '-' inside a name stays part of it, so "a-b" is one token, while "a -b" gives
            // three and negates b.
            while (i < text.size() && is_identifier_char(text[i]))
                ++i;
            tokens.emplace_back(text.substr(start, i - start));
        } else {
            // White space and any other character only separate tokens.
            ++i;
        }
    }
    return tokens;
}

// A priority prefix such as "L:" is no identifier and therefore ends a path.
bool is_identifier(const std::string& token)
{
    return !token.empty() && token != "-" && token != "," && token != "|" && token != "(" && token != ")"
        && !(token.size() == 2 && token[1] == ':');
}

class Parser {
public:
    explicit Parser(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

    bool at_end() const { return pos_ >= tokens_.size(); }
    const std::string& peek() const
    {
        // Past the end this yields an empty string, which equals no operator and is no identifier,
        // so callers may compare tokens without checking at_end() first.
        static const std::string none;
        return at_end() ? none : tokens_[pos_];
    }
    void advance() { ++pos_; }

    // Alternatives; stops at a top-level ',' when `stop_at_comma` is set.
    std::unique_ptr<Node> parse_expression(bool stop_at_comma)
    {
        auto any = std::make_unique<Node>();
        any->kind = Node::Kind::any_of;
        while (!at_end()) {
            // A missing operand is skipped, so "a || b" reads as "a | b".
            if (auto conjunction = parse_conjunction())
                any->children.push_back(std::move(conjunction));
            const auto& token = peek();
            if (token == "|" || (token == "," && !stop_at_comma)) {
                advance();
                continue;
            }
            break;
        }
        if (any->children.empty())
            return nullptr;
        // A lone child replaces its wrapper, which keeps the tree small without changing what it
        // matches.
        if (any->children.size() == 1)
            return std::move(any->children.front());
        return any;
    }

private:
    // Operands that follow each other must all match. "text.html - (comment, string)" becomes
    // all_of with the path text.html and a negation around any_of of the other two.
    std::unique_ptr<Node> parse_conjunction()
    {
        auto all = std::make_unique<Node>();
        all->kind = Node::Kind::all_of;
        while (auto operand = parse_operand())
            all->children.push_back(std::move(operand));
        if (all->children.empty())
            return nullptr;
        if (all->children.size() == 1)
            return std::move(all->children.front());
        return all;
    }

    std::unique_ptr<Node> parse_operand()
    {
        if (at_end())
            return nullptr;
        const auto& token = peek();
        if (token == "-") {
            advance();
            // The minus binds to the next operand only, but that operand may be a path of several
            // names: "- a b" rejects scopes where a is followed by b. A minus with nothing after
            // it is dropped.
            auto inner = parse_operand();
            if (!inner)
                return nullptr;
            auto negation = std::make_unique<Node>();
            negation->kind = Node::Kind::negation;
            negation->children.push_back(std::move(inner));
            return negation;
        }
        if (token == "(") {
            advance();
            // Inside parentheses a comma always means "or", even when the outer expression stops
            // at commas. A missing ')' at the end is tolerated.
            auto inner = parse_expression(false);
            if (peek() == ")")
                advance();
            return inner;
        }
        if (!is_identifier(token))
            return nullptr;
        // Adjacent names form one path, so "a b" depends on their order, unlike a conjunction.
        auto path = std::make_unique<Node>();
        while (!at_end() && is_identifier(peek())) {
            path->path.push_back(peek());
            advance();
        }
        return path;
    }

    std::vector<std::string> tokens_;
    std::size_t pos_ = 0;
};

} // namespace

// Defaulted here, where Node is complete, because destroying a unique_ptr<Node> needs its full
// definition.
Selector::Selector() = default;
Selector::~Selector() = default;
Selector::Selector(Selector&&) noexcept = default;
Selector& Selector::operator=(Selector&&) noexcept = default;

Selector::Selector(std::unique_ptr<Node> root) : root_(std::move(root))
{
}

Selector::Selector(std::string_view text)
{
    Parser parser(tokenize(text));
    root_ = parser.parse_expression(false);
}

bool Selector::matches(const std::vector<std::string_view>& scopes) const
{
    return root_ && root_->matches(scopes);
}

// Splits at top-level commas. In "L:text.html -comment, source.js" the prefix applies to the first
// part alone, and the second is parsed without one.
std::vector<PrioritisedSelector> parse_injection_selector(std::string_view text)
{
    std::vector<PrioritisedSelector> out;
    Parser parser(tokenize(text));
    while (!parser.at_end()) {
        PrioritisedSelector part;
        if (parser.peek() == "L:" || parser.peek() == "R:") {
            part.left_priority = parser.peek() == "L:";
            parser.advance();
        }
        // A part without any operand, such as a bare "L:", adds no entry.
        if (auto root = parser.parse_expression(true)) {
            part.selector = Selector(std::move(root));
            out.push_back(std::move(part));
        }
        // Steps over the comma, or over a token the parser could not use such as a stray ')';
        // without it the loop would never end on such a token.
        if (!parser.at_end())
            parser.advance();
    }
    return out;
}

} // namespace scrivlet::textmate
