/*
 * Turns the lines of a Mermaid flowchart into a Flowchart of nodes, edges and subgraphs, or stops
 * at the first error. A fresh FlowchartParser takes the header line, then the statements: it
 * handles those that begin with a keyword and hands node-and-link chains to a StatementParser,
 * which reads them with a cursor. Both write to one chart and share the stack of open subgraphs
 * and the map from id to node position. Class, style and link style statements may name things
 * that appear later, so they wait in lists until the lines are read. Styles are then applied
 * before links to subgraphs are resolved.
 */
#include "libs/mermaid/flowchart.h"

#include "libs/mermaid/edge_labels.h"

#include <cctype>
#include <optional>
#include <unordered_map>

namespace scrivlet::mermaid {

namespace {

// Layout recursion follows the nesting; keep it well inside the stack.
constexpr std::size_t max_nesting = 64;

// Rows may share an opener, so it takes the open and close together to decide the shape.
struct ShapeSyntax {
    std::string_view open;
    std::string_view close;
    NodeShape shape;
};

// Longer openers first, so "((" wins over "(".
constexpr ShapeSyntax shape_syntax[] = {
    {"(((", ")))", NodeShape::DoubleCircle},
    {"((", "))", NodeShape::Circle},
    {"([", "])", NodeShape::Stadium},
    {"[[", "]]", NodeShape::Subroutine},
    {"[(", ")]", NodeShape::Cylinder},
    {"[/", "/]", NodeShape::Parallelogram},
    {"[/", "\\]", NodeShape::Trapezoid},
    {"[\\", "\\]", NodeShape::ParallelogramAlt},
    {"[\\", "/]", NodeShape::TrapezoidAlt},
    {"{{", "}}", NodeShape::Hexagon},
    {"(", ")", NodeShape::Round},
    {"[", "]", NodeShape::Rect},
    {"{", "}", NodeShape::Rhombus},
    {">", "]", NodeShape::Asymmetric},
};

// Bytes from 0x80 up count as id characters, which keeps UTF-8 ids whole. The cast comes first
// because std::isalnum is undefined for negative char values.
bool is_id_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

std::string clean_label(std::string_view text)
{
    text = trim(text);
    text = unquote(text);
    // A lone backtick is both front and back; the size check keeps it as text.
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`')
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

// Filled in stages: parse_link sets the line, the heads, the length and any inline text, then
// finish_link raises the length to at least 1 and lets a "|text|" replace the label.
struct Link {
    LineKind line = LineKind::Solid;
    EdgeEnd start = EdgeEnd::None;
    EdgeEnd end = EdgeEnd::None;
    std::string label;
    int length = 1;
};

// Reads one chain from one line, adding to the caller's chart as it goes. It holds references to
// the line, the stack and the index, so it must not outlive them. On an error, nodes and edges
// already added stay in the chart.
class StatementParser {
public:
    StatementParser(Flowchart& chart, const SourceLine& line, const std::vector<int>& subgraph_stack,
        std::unordered_map<std::string, int>& node_index)
        : chart_(chart),
          line_(line),
          text_(line.text),
          subgraph_stack_(subgraph_stack),
          node_index_(node_index)
    {
    }

    // Parses one chain statement starting at pos_; stops at ';' or the end.
    tl::expected<void, ParseError> parse_chain(std::size_t& pos)
    {
        pos_ = pos;
        auto group = parse_group();
        if (!group)
            return tl::unexpected(group.error());
        while (true) {
            skip_spaces();
            if (at_end() || peek() == ';')
                break;
            const auto link_start = pos_;
            auto link = parse_link();
            if (!link)
                return tl::unexpected(link.error());
            // parse_link treats "no link here" as a normal result; it becomes an error here
            // because text other than ';' is still left.
            if (!*link)
                return fail(link_start, "Expected a link such as \"-->\" or the end of the statement");
            skip_spaces();
            auto next = parse_group();
            if (!next)
                return tl::unexpected(next.error());
            // Every source is joined to every target: "A & B --> C & D" gives A-C, A-D, B-C, B-D
            // in that order. The order matters, since linkStyle numbers refer to positions in
            // chart_.edges.
            for (const int from : *group) {
                for (const int to : *next) {
                    FlowEdge edge;
                    edge.from = from;
                    edge.to = to;
                    edge.line = (*link)->line;
                    edge.start = (*link)->start;
                    edge.end = (*link)->end;
                    edge.label = (*link)->label;
                    edge.length = (*link)->length;
                    chart_.edges.push_back(std::move(edge));
                }
            }
            // The targets become the sources of the next link, so "A --> B --> C" gives A-B and
            // B-C.
            group = std::move(next);
        }
        // The caller's position moves only on success. A successful chain has read at least one
        // id, so the loop in parse_line makes progress each time.
        pos = pos_;
        return {};
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    // Yields '\0' past the end, so callers can look ahead without a bounds check of their own.
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    // substr throws if pos_ is beyond the size, so code that moves pos_ must step only over
    // characters it has already seen.
    bool looking_at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

    void skip_spaces()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t'))
            ++pos_;
    }

    tl::unexpected<ParseError> fail(std::size_t offset, std::string message) const
    {
        return tl::unexpected(error_at(line_, offset, std::move(message)));
    }

    // Reads one or more nodes joined by '&' and returns their positions in chart_.nodes. A node
    // must follow each '&', so "A &" at the end of a line is an error.
    tl::expected<std::vector<int>, ParseError> parse_group()
    {
        std::vector<int> group;
        while (true) {
            skip_spaces();
            auto node = parse_node();
            if (!node)
                return tl::unexpected(node.error());
            group.push_back(*node);
            skip_spaces();
            if (peek() != '&')
                return group;
            ++pos_;
        }
    }

    // Returns an empty view, without moving, when no id starts here; callers turn that into their
    // own error. In "a-->b" the first dash is followed by another dash, so the id ends at "a".
    std::string_view read_id()
    {
        const auto start = pos_;
        while (!at_end()) {
            const char c = peek();
            // A dash belongs to an id only between id characters ("my-node").
            if (is_id_char(c) || (c == '-' && pos_ > start && is_id_char(peek(1)) && peek(1) != 'o' && peek(1) != 'x'))
                ++pos_;
            else
                break;
        }
        return text_.substr(start, pos_ - start);
    }

    tl::expected<int, ParseError> parse_node()
    {
        const auto id = read_id();
        if (id.empty()) {
            if (at_end())
                return fail(pos_, "Expected a node id at the end of the statement");
            return fail(pos_, std::string("Expected a node id, found \"") + peek() + "\"");
        }
        // An index is kept instead of a reference because node_for can grow chart_.nodes and move
        // its elements.
        const int index = node_for(id);
        // A row whose close is not found is passed over and later rows still get a try. "[/path]"
        // has neither "/]" nor "\]", so it falls through to the plain "[" row and becomes a Rect
        // labelled "/path".
        for (const auto& syntax : shape_syntax) {
            if (!looking_at(syntax.open))
                continue;
            const auto open_at = pos_;
            auto label_end = find_close(pos_ + syntax.open.size(), syntax.close);
            if (!label_end)
                continue;
            auto& node = chart_.nodes[index];
            // A later mention with a shape replaces the shape and label, while a bare mention
            // leaves them alone: after "A[One]", "A" keeps "One" and "A[Two]" changes it.
            node.shape = syntax.shape;
            node.label =
                clean_label(text_.substr(open_at + syntax.open.size(), *label_end - open_at - syntax.open.size()));
            pos_ = *label_end + syntax.close.size();
            break;
        }
        // Without this check, a leftover opener would be reported by parse_chain as a missing
        // link, which hides the cause.
        if (peek() == '(' || peek() == '[' || peek() == '{')
            return fail(
                pos_, std::string("Unclosed \"") + peek() + "\" in the text of node \"" + std::string(id) + "\"");
        if (looking_at(":::")) {
            pos_ += 3;
            const auto name = read_id();
            if (name.empty())
                return fail(pos_, "Expected a class name after \":::\"");
            chart_.nodes[index].classes.emplace_back(name);
        }
        return index;
    }

    // Finds where a node's text ends: the close token, skipping a quoted text.
    std::optional<std::size_t> find_close(std::size_t from, std::string_view close) const
    {
        std::size_t i = from;
        while (i < text_.size() && text_[i] == ' ')
            ++i;
        // In ["a ] b"] the search for the close starts behind the second quote, so the inner
        // bracket stays part of the text.
        if (i < text_.size() && text_[i] == '"') {
            const auto quote_end = text_.find('"', i + 1);
            if (quote_end == std::string_view::npos)
                return std::nullopt;
            i = quote_end + 1;
        } else {
            i = from;
        }
        const auto found = text_.find(close, i);
        if (found == std::string_view::npos)
            return std::nullopt;
        // "[/text/]" and "[/text\]" share an opener: the nearest close wins.
        const std::string_view other = close == "/]" ? "\\]" : close == "\\]" ? "/]" : "";
        // In "A[/a\] --> B[/b/]" the "/]" row finds its close only in B, but "\]" comes earlier,
        // so the row is refused and the Trapezoid row takes A.
        if (!other.empty()) {
            const auto other_found = text_.find(other, i);
            if (other_found != std::string_view::npos && other_found < found)
                return std::nullopt;
        }
        return found;
    }

    int node_for(std::string_view id)
    {
        // The candidate index is the current node count, which is where push_back puts a new node.
        // For a known id try_emplace changes nothing and the old index is used.
        auto [it, inserted] = node_index_.try_emplace(std::string(id), static_cast<int>(chart_.nodes.size()));
        if (inserted) {
            FlowNode node;
            node.id = std::string(id);
            node.label = node.id;
            chart_.nodes.push_back(std::move(node));
        }
        // Each mention inside a subgraph moves the node into the innermost open one, so the last
        // such mention decides. A mention outside any subgraph leaves the membership as it was.
        if (!subgraph_stack_.empty())
            chart_.nodes[it->second].subgraph = subgraph_stack_.back();
        return it->second;
    }

    static EdgeEnd head_of(char c)
    {
        return c == '>' || c == '<' ? EdgeEnd::Arrow
            : c == 'o'              ? EdgeEnd::Circle
            : c == 'x'              ? EdgeEnd::Cross
                                    : EdgeEnd::None;
    }

    // Tells whether a closing head stands at this position. The end of the text after 'o' or 'x'
    // counts as a blank, so the letter is then still a head.
    bool is_end_head(std::size_t at) const
    {
        if (at >= text_.size())
            return false;
        const char c = text_[at];
        if (c == '>')
            return true;
        if (c != 'o' && c != 'x')
            return false;
        // "--o" and "--x" are heads unless they start a node id ("--oven").
        const char next = at + 1 < text_.size() ? text_[at + 1] : ' ';
        return !is_id_char(next);
    }

    std::size_t run_of(char c, std::size_t at) const
    {
        std::size_t n = 0;
        while (at + n < text_.size() && text_[at + n] == c)
            ++n;
        return n;
    }

    // Parses the body of a link from pos_: returns the link, or nothing when
    // no link starts here.
    tl::expected<std::optional<Link>, ParseError> parse_link()
    {
        Link link;
        const auto start = pos_;
        // The letters 'o' and 'x' count as a head only when a line character follows. After a bare
        // id they need a blank before them, as in "A x--x B", because read_id would otherwise take
        // the letter into the id.
        if (peek() == '<'
            || ((peek() == 'o' || peek() == 'x') && (peek(1) == '-' || peek(1) == '=' || peek(1) == '.'))) {
            link.start = head_of(peek());
            ++pos_;
        }
        if (looking_at("~~~")) {
            // The whole run of tildes is consumed, but length stays 1 however many there are.
            pos_ += run_of('~', pos_);
            link.line = LineKind::Invisible;
            link.end = EdgeEnd::None;
            link.start = EdgeEnd::None;
            return finish_link(link);
        }
        if (peek() == '-' && peek(1) == '.') {
            link.line = LineKind::Dotted;
            ++pos_;
            // The dots give the length: "-.->" has one and length 1, "-..->" has two and length 2.
            const auto dots = run_of('.', pos_);
            pos_ += dots;
            if (peek() == '-') {
                ++pos_;
                link.length = static_cast<int>(dots);
            } else {
                // "-. text .->"
                auto label_end = text_.find(".-", pos_);
                if (label_end == std::string_view::npos)
                    return fail(start, "Unclosed dotted link text, expected \".->\" or \".-\"");
                link.label = clean_label(text_.substr(pos_, label_end - pos_));
                pos_ = label_end;
                const auto closing_dots = run_of('.', pos_);
                // The extra one steps over the dash behind the dots, so that pos_ stands where a
                // head may follow.
                pos_ += closing_dots + 1;
                link.length = static_cast<int>(closing_dots);
            }
            if (is_end_head(pos_))
                link.end = head_of(text_[pos_++]);
            return finish_link(link);
        }
        const char body = peek();
        if (body != '-' && body != '=') {
            // A start head may already have been consumed, so the cursor goes back before
            // reporting that no link starts here.
            pos_ = start;
            return std::optional<Link>{};
        }
        link.line = body == '=' ? LineKind::Thick : LineKind::Solid;
        auto run = run_of(body, pos_);
        if (run < 2) {
            pos_ = start;
            return std::optional<Link>{};
        }
        pos_ += run;
        // Exactly two characters, no head and then a blank open an inline text. "---" has a run of
        // 3 and "--o" followed by a blank has a head, so both are complete links.
        if (run == 2 && !is_end_head(pos_) && (peek() == ' ' || peek() == '\t')) {
            // "-- text -->" or "== text ==>"
            const std::string closing(2, body);
            const auto label_end = text_.find(closing, pos_);
            if (label_end == std::string_view::npos)
                return fail(start, "Unclosed link text, expected \"" + closing + ">\" or \"" + closing + "-\"");
            link.label = clean_label(text_.substr(pos_, label_end - pos_));
            pos_ = label_end;
            // The closing run replaces the opening one for the length: "-- text --->" closes with
            // three dashes and a head, which gives 2.
            run = run_of(body, pos_);
            pos_ += run;
        }
        // A head stands in for one line character, so "-->" (2 - 1) and "---" (3 - 2) both have
        // length 1, and "--->" and "----" both have length 2.
        if (is_end_head(pos_)) {
            link.end = head_of(text_[pos_++]);
            link.length = static_cast<int>(run) - 1;
        } else {
            link.length = static_cast<int>(run) - 2;
        }
        return finish_link(link);
    }

    // Shared end of all link forms: fixes the length and reads an optional "|text|", which wins
    // over an inline text.
    tl::expected<std::optional<Link>, ParseError> finish_link(Link link)
    {
        // "A--B" has two dashes and no head, which gives 0 and is raised to 1 here.
        link.length = std::max(1, link.length);
        skip_spaces();
        if (peek() == '|') {
            auto search_from = pos_ + 1;
            while (search_from < text_.size() && text_[search_from] == ' ')
                ++search_from;
            // A quoted text may itself contain '|', as in |"a|b"|, so the search for the closing
            // bar starts behind the second quote. If the quote is not closed, the next bar ends
            // the text.
            if (search_from < text_.size() && text_[search_from] == '"') {
                const auto quote_end = text_.find('"', search_from + 1);
                if (quote_end != std::string_view::npos)
                    search_from = quote_end + 1;
            }
            const auto close = text_.find('|', search_from);
            if (close == std::string_view::npos)
                return fail(pos_, "Unclosed \"|\" around the link text");
            link.label = clean_label(text_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
        }
        return std::optional<Link>{std::move(link)};
    }

    Flowchart& chart_;
    const SourceLine& line_;
    // A cursor offset into this view is also the offset that fail passes on with line_.
    std::string_view text_;
    const std::vector<int>& subgraph_stack_;
    std::unordered_map<std::string, int>& node_index_;
    std::size_t pos_ = 0;
};

// Empty pieces are dropped, and the names are copied so that they can outlive the line.
std::vector<std::string> split_names(std::string_view text)
{
    std::vector<std::string> names;
    for (const auto name : split_list(text)) {
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

// Splits "first rest" at the first blank.
std::pair<std::string_view, std::string_view> split_word(std::string_view text)
{
    text = trim(text);
    const auto blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos)
        return {text, {}};
    // Both parts are views into the given text, with no copy; parse_header relies on this to
    // compute offsets.
    return {text.substr(0, blank), trim(text.substr(blank))};
}

// Serves for a single parse: the members collect state from all lines and parse moves the chart
// out at the end.
class FlowchartParser {
public:
    tl::expected<Flowchart, ParseError> parse(const std::vector<SourceLine>& lines)
    {
        // Must come before lines.front(), which is undefined on an empty vector.
        if (lines.empty())
            return tl::unexpected(ParseError{1, 1, "Empty diagram"});
        if (auto header = parse_header(lines.front()); !header)
            return tl::unexpected(header.error());
        if (auto parsed = parse_statements(lines, [this](const SourceLine& line) { return parse_line(line); }); !parsed)
            return tl::unexpected(parsed.error());
        // The top of the stack is the innermost open subgraph, so that is the one named in the
        // error.
        if (!stack_.empty())
            return tl::unexpected(
                unclosed_at_end(lines, "Subgraph \"" + chart_.subgraphs[stack_.back()].id + "\"", "end"));
        // Styles go first because they find nodes through node_index_, whose positions are no
        // longer valid once resolve_subgraph_links has dropped nodes.
        apply_styles();
        resolve_subgraph_links();
        return std::move(chart_);
    }

private:
    // Reads the direction after the first word and any statement that follows a ';' on the same
    // line. With no direction given, the chart keeps its default.
    tl::expected<void, ParseError> parse_header(const SourceLine& line)
    {
        const auto rest = split_word(line.text).second;
        const auto semicolon = rest.find(';');
        std::string_view direction = trim(rest.substr(0, semicolon));
        if (!direction.empty()) {
            const auto parsed = parse_rank_direction(direction);
            if (!parsed) {
                return tl::unexpected(error_at(line, static_cast<std::size_t>(direction.data() - line.text.data()),
                    "Unknown direction \"" + std::string(direction) + "\", expected TB, TD, BT, LR or RL"));
            }
            chart_.direction = *parsed;
        }
        if (semicolon != std::string_view::npos) {
            SourceLine tail = line;
            // In "graph TD; A-->B" the rest starts at 6 and the ';' is at 2 within it, so the tail
            // starts at offset 9. Its first column is moved along so that errors still point into
            // the source line.
            const auto offset = static_cast<std::size_t>(rest.data() - line.text.data()) + semicolon + 1;
            tail.text = line.text.substr(offset);
            tail.first_column = line.column_at(offset);
            if (!trim(tail.text).empty())
                return parse_line(tail);
        }
        return {};
    }

    // Splits a line at ';' and looks for a keyword at the start of each statement. A keyword
    // statement ends the loop, since it takes what is left of the line.
    tl::expected<void, ParseError> parse_line(const SourceLine& line)
    {
        std::size_t pos = 0;
        const auto text = line.text;
        while (pos < text.size()) {
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ';'))
                ++pos;
            if (pos >= text.size())
                break;
            if (auto handled = parse_keyword_statement(line, pos); !handled)
                return tl::unexpected(handled.error());
            else if (*handled)
                return {};
            StatementParser statement(chart_, line, stack_, node_index_);
            if (auto result = statement.parse_chain(pos); !result)
                return result;
        }
        return {};
    }

    // Statements that take the rest of the line. Returns true when handled.
    tl::expected<bool, ParseError> parse_keyword_statement(const SourceLine& line, std::size_t pos)
    {
        const auto text = line.text.substr(pos);
        const auto rest_of = [&](std::string_view word) { return trim(text.substr(word.size())); };
        if (starts_with_word(text, "subgraph")) {
            // Checked before the push, so 64 subgraphs may be open at once and the next is
            // refused.
            if (stack_.size() >= max_nesting)
                return tl::unexpected(error_at(line, pos, "Subgraphs are nested too deeply"));
            open_subgraph(rest_of("subgraph"));
            return true;
        }
        // Only semicolons may follow, so "end --> A" is not taken as a close but read as a chain
        // with a node called "end".
        if (starts_with_word(text, "end") && trim(text.substr(3)).find_first_not_of(';') == std::string_view::npos) {
            if (stack_.empty())
                return tl::unexpected(error_at(line, pos, "\"end\" without an open subgraph"));
            stack_.pop_back();
            return true;
        }
        if (starts_with_word(text, "direction")) {
            // Subgraphs take their direction from the whole chart in this layout.
            const auto word = rest_of("direction");
            const auto direction = parse_rank_direction(word);
            // The offset skips the nine letters of the keyword and one blank.
            if (!direction)
                return tl::unexpected(error_at(line, pos + 10, "Unknown direction \"" + std::string(word) + "\""));
            if (stack_.empty())
                chart_.direction = *direction;
            return true;
        }
        if (starts_with_word(text, "classDef")) {
            auto [names, rules] = split_word(rest_of("classDef"));
            if (names.empty())
                return tl::unexpected(error_at(line, pos + 8, "Expected a class name after \"classDef\""));
            // One definition can serve several classes, and a repeated classDef adds to the rules
            // already held for the name.
            for (const auto& name : split_names(names))
                chart_.class_defs[name].merge(parse_style_rules(rules));
            return true;
        }
        if (starts_with_word(text, "class")) {
            auto [ids, name] = split_word(rest_of("class"));
            if (ids.empty() || name.empty())
                return tl::unexpected(error_at(line, pos + 5, "Expected node ids and a class name after \"class\""));
            // Kept for apply_styles, because the nodes may be declared on later lines. A ';' ends
            // the class name.
            for (const auto& id : split_names(ids))
                pending_classes_.emplace_back(id, std::string(trim(std::string_view(name).substr(0, name.find(';')))));
            return true;
        }
        if (starts_with_word(text, "style")) {
            auto [id, rules] = split_word(rest_of("style"));
            if (id.empty())
                return tl::unexpected(error_at(line, pos + 5, "Expected a node id after \"style\""));
            pending_styles_.emplace_back(std::string(id), parse_style_rules(rules));
            return true;
        }
        if (starts_with_word(text, "linkStyle")) {
            auto [which, rules] = split_word(rest_of("linkStyle"));
            pending_link_styles_.emplace_back(std::string(which), parse_style_rules(rules));
            return true;
        }
        // Interaction is not available in a picture.
        if (starts_with_word(text, "click"))
            return true;
        return false;
    }

    // Accepts "id [Title]" or a bare title that doubles as the id, then makes the new subgraph the
    // innermost open one.
    void open_subgraph(std::string_view spec)
    {
        Subgraph sub;
        sub.parent = stack_.empty() ? -1 : stack_.back();
        const auto bracket = spec.find('[');
        if (bracket != std::string_view::npos && spec.ends_with("]")) {
            sub.id = std::string(trim(spec.substr(0, bracket)));
            // Taking off 2 accounts for both brackets: in "one [Title]" the bracket is at 4 and
            // the size is 11, which leaves the 5 characters of "Title".
            sub.title = clean_label(spec.substr(bracket + 1, spec.size() - bracket - 2));
        } else {
            sub.title = clean_label(spec);
            sub.id = sub.title;
        }
        // A spec such as "[Title]" has no id, so one is made from the position: the first subgraph
        // becomes "subgraph0".
        if (sub.id.empty())
            sub.id = "subgraph" + std::to_string(chart_.subgraphs.size());
        // The size before push_back is the new subgraph's index. Parents are therefore stored
        // before their children.
        stack_.push_back(static_cast<int>(chart_.subgraphs.size()));
        chart_.subgraphs.push_back(std::move(sub));
    }

    // Links that name a subgraph attach to its frame rather than to a node.
    void resolve_subgraph_links()
    {
        std::unordered_map<std::string, int> subgraph_by_id;
        // emplace keeps the first entry, so when two subgraphs share an id, links go to the
        // earlier one.
        for (std::size_t i = 0; i < chart_.subgraphs.size(); ++i)
            subgraph_by_id.emplace(chart_.subgraphs[i].id, static_cast<int>(i));
        std::vector<int> as_subgraph(chart_.nodes.size(), -1);
        for (std::size_t i = 0; i < chart_.nodes.size(); ++i) {
            const auto it = subgraph_by_id.find(chart_.nodes[i].id);
            // The chain parser has made an ordinary node for the name. It is treated as the
            // subgraph only if that subgraph holds a node; otherwise it stays a node.
            if (it != subgraph_by_id.end() && has_member(it->second))
                as_subgraph[i] = it->second;
        }
        bool any = false;
        for (auto& edge : chart_.edges) {
            if (as_subgraph[edge.from] >= 0) {
                edge.from_subgraph = as_subgraph[edge.from];
                any = true;
            }
            if (as_subgraph[edge.to] >= 0) {
                edge.to_subgraph = as_subgraph[edge.to];
                any = true;
            }
        }
        if (!any)
            return;
        // Drop the stand-in nodes and renumber.
        std::vector<int> new_index(chart_.nodes.size(), -1);
        std::vector<FlowNode> kept;
        for (std::size_t i = 0; i < chart_.nodes.size(); ++i) {
            if (as_subgraph[i] >= 0)
                continue;
            // With nodes A, S and B, where S stands for a subgraph, the new positions are 0, -1
            // and 1.
            new_index[i] = static_cast<int>(kept.size());
            kept.push_back(std::move(chart_.nodes[i]));
        }
        chart_.nodes = std::move(kept);
        for (auto& edge : chart_.edges) {
            // An end on a subgraph gets -1 as its node index, so code that reads edges must test
            // from_subgraph and to_subgraph before indexing nodes.
            edge.from = edge.from_subgraph >= 0 ? -1 : new_index[edge.from];
            edge.to = edge.to_subgraph >= 0 ? -1 : new_index[edge.to];
        }
    }

    // Walks from each node up through the parents, so a node in a nested subgraph also counts for
    // the outer ones. The walk ends at parent -1.
    bool has_member(int subgraph) const
    {
        for (const auto& node : chart_.nodes) {
            for (int s = node.subgraph; s >= 0; s = chart_.subgraphs[s].parent) {
                if (s == subgraph)
                    return true;
            }
        }
        return false;
    }

    void apply_styles()
    {
        // Runs before the merge below, which reads node.classes. Ids that match no node are
        // ignored.
        for (const auto& [id, name] : pending_classes_) {
            if (const auto it = node_index_.find(id); it != node_index_.end())
                chart_.nodes[it->second].classes.push_back(name);
        }
        // Merges the "default" class first, then the node's own classes in the order they were
        // added. Names without a classDef add nothing.
        for (auto& node : chart_.nodes) {
            StyleRules style;
            if (const auto it = chart_.class_defs.find("default"); it != chart_.class_defs.end())
                style.merge(it->second);
            for (const auto& name : node.classes) {
                if (const auto it = chart_.class_defs.find(name); it != chart_.class_defs.end())
                    style.merge(it->second);
            }
            node.style = style;
        }
        // Has to follow the loop above, which overwrites node.style and would discard these rules.
        for (const auto& [id, rules] : pending_styles_) {
            if (const auto it = node_index_.find(id); it != node_index_.end())
                chart_.nodes[it->second].style.merge(rules);
        }
        for (const auto& [which, rules] : pending_link_styles_) {
            if (which == "default") {
                for (auto& edge : chart_.edges)
                    edge.style.merge(rules);
                continue;
            }
            // Numbers count edges from 0 in the order parse_chain added them, so "0,2" styles the
            // first and third. Numbers past the last edge are ignored.
            for (const auto& number : split_names(which)) {
                const auto index = static_cast<std::size_t>(std::strtoul(number.c_str(), nullptr, 10));
                if (index < chart_.edges.size())
                    chart_.edges[index].style.merge(rules);
            }
        }
    }

    Flowchart chart_;
    std::vector<int> stack_;
    // Maps a node id to its position in chart_.nodes and is shared by all statements, so that an
    // id names the same node on every line.
    std::unordered_map<std::string, int> node_index_;
    // The three pending lists are vectors so that entries are applied in the order they were
    // written.
    std::vector<std::pair<std::string, std::string>> pending_classes_;
    std::vector<std::pair<std::string, StyleRules>> pending_styles_;
    std::vector<std::pair<std::string, StyleRules>> pending_link_styles_;
};

} // namespace

tl::expected<Flowchart, ParseError> parse_flowchart(const std::vector<SourceLine>& lines)
{
    return FlowchartParser().parse(lines);
}

} // namespace scrivlet::mermaid
