/*
 * Turns HTML text into a tree of nodes and the rules of its style elements. Tokens are pulled one
 * at a time and fed to a builder whose stack of open elements takes new content at its top; an
 * element that can hold content joins its parent only when it closes. It is hashed at that moment,
 * so hashes are worked out from the leaves up. Style text is then gathered from the finished tree
 * and split into rules, and the body's font size is looked up in them. Last, the children of the
 * body, or of the root without one, are moved into the result.
 */
#include "src/markup/html/html_parser.h"

#include "src/markup/html/css_style.h"
#include "src/markup/html/html_tokenizer.h"
#include "src/util/hash_mix.h"
#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace scrivlet::html {
namespace {

constexpr std::array<std::string_view, 14> void_elements = {
    "br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input", "param", "track", "source"};

constexpr std::array<std::string_view, 38> block_tags = {"p", "div", "pre", "nav", "h1", "h2", "h3", "h4", "h5", "h6",
    "ul", "ol", "li", "tr", "th", "td", "hr", "dl", "dt", "dd", "main", "form", "table", "thead", "tbody", "aside",
    "header", "footer", "figure", "legend", "section", "article", "details", "summary", "address", "fieldset",
    "blockquote", "figcaption"};

// The white space that HTML collapses: a no-break or an ideographic space
// is a character of the text.
bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The "#" keeps text apart from elements: the tokenizer accepts no tag name that starts with it,
// so a page cannot forge a "#text" node.
HtmlNode text_node(std::string text)
{
    HtmlNode node;
    node.name = "#text";
    node.text = std::move(text);
    return node;
}

// Sets the hash of a node whose content is complete, from its children's.
void seal(HtmlNode& node)
{
    // Ancestors are left out of the hash, so equal content hashes alike wherever it stands in the
    // tree. Element children were sealed when they closed; only texts still need it here.
    std::uint64_t hash = hash_mix(hash_mix(0, node.name), node.text);
    for (const auto& [name, value] : node.attributes)
        hash = hash_mix(hash_mix(hash, name), value);
    for (HtmlNode& child : node.children) {
        // Texts can still grow until their parent is complete.
        if (child.is_text())
            seal(child);
        hash = hash_mix(hash, child.content_hash);
    }
    // The two flags take separate bits, depth 1 and rows 2, so a node capped both ways mixes in 3
    // and differs from a complete node with the same content.
    node.content_hash = hash_mix(hash, std::uint64_t{node.depth_capped} | std::uint64_t{node.rows_capped} << 1);
}

// An element whose end tag HTML lets a page leave out ends where a start
// tag that cannot sit inside it begins: a cell at the next cell or row, a
// row at the next row, a list item at the next item, a paragraph at the
// next block. `closes` are the open elements such a start tag ends, looked
// for from the innermost outwards, never past one of `within`.
struct ImpliedEnd {
    std::span<const std::string_view> closes;
    std::span<const std::string_view> within;
};

bool among(std::string_view name, std::span<const std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The order of the tests matters: td, tr, li, dt and others are block tags too, and would end only
// a paragraph if is_block_tag were asked first. Tags that end nothing, such as "span", give
// nullopt.
std::optional<ImpliedEnd> implied_end(std::string_view tag)
{
    // These arrays are static because the returned spans point into them and are used after the
    // call has ended.
    static constexpr std::array<std::string_view, 2> cells = {"td", "th"};
    static constexpr std::array<std::string_view, 3> row_parts = {"tr", "td", "th"};
    static constexpr std::array<std::string_view, 6> group_parts = {"tbody", "thead", "tfoot", "tr", "td", "th"};
    static constexpr std::array<std::string_view, 5> in_row = {"tr", "table", "tbody", "thead", "tfoot"};
    static constexpr std::array<std::string_view, 4> in_group = {"table", "tbody", "thead", "tfoot"};
    static constexpr std::array<std::string_view, 1> in_table = {"table"};
    static constexpr std::array<std::string_view, 1> items = {"li"};
    static constexpr std::array<std::string_view, 5> in_list = {"ul", "ol", "table", "td", "th"};
    static constexpr std::array<std::string_view, 2> terms = {"dt", "dd"};
    static constexpr std::array<std::string_view, 4> in_definitions = {"dl", "table", "td", "th"};
    static constexpr std::array<std::string_view, 1> paragraph = {"p"};
    static constexpr std::array<std::string_view, 4> in_cell = {"table", "td", "th", "button"};
    if (among(tag, cells))
        return ImpliedEnd{cells, in_row};
    if (tag == "tr")
        return ImpliedEnd{row_parts, in_group};
    if (tag == "tbody" || tag == "thead" || tag == "tfoot")
        return ImpliedEnd{group_parts, in_table};
    if (tag == "li")
        return ImpliedEnd{items, in_list};
    if (among(tag, terms))
        return ImpliedEnd{terms, in_definitions};
    if (is_block_tag(tag))
        return ImpliedEnd{paragraph, in_cell};
    return std::nullopt;
}

// The tree under construction: the root and the stack of open elements.
class TreeBuilder {
public:
    // Adds an element below the innermost open one. Attribute values are moved out of the token,
    // so the caller must not use them afterwards.
    void start_tag(HtmlToken& token)
    {
        HtmlNode node;
        node.name = ascii_lower(token.name);
        // This comes first because it can change which element is the parent. It also frees places
        // on the stack, so a long row of unclosed cells does not count towards the depth limit.
        if (const auto implied = implied_end(node.name))
            end_implied(*implied);
        // Void elements never go on the stack, so they are kept even at the depth limit, as
        // children of the deepest open element.
        const bool void_element = is_void_element(node.name);
        // Checked before anything is copied: a document of deeply nested
        // tags would otherwise copy the whole open stack for every one.
        if (!void_element && open_.size() >= max_html_depth) {
            current().depth_capped = true;
            return;
        }
        for (auto& [name, value] : token.attributes)
            node.attributes.emplace_back(ascii_lower(name), std::move(value));
        // Siblings share this one chain by pointer instead of each holding a copy of the names
        // above them.
        node.ancestors = open_chain_.empty() ? nullptr : open_chain_.back();
        if (void_element) {
            // A void element has no content to wait for, so it is sealed and attached at once. A
            // later end tag for it finds nothing on the stack and is ignored.
            seal(node);
            current().children.push_back(std::move(node));
            return;
        }
        if (node.name == "tr") {
            HtmlNode& group = current();
            // Earlier rows have closed by now and stand among the group's children, so with 500 of
            // them there the 501st is dropped. A row of a table nested in a dropped row is dropped
            // whatever its own count.
            node.dropped =
                group.dropped || std::count_if(group.children.begin(), group.children.end(), [](const HtmlNode& child) {
                    return child.name == "tr";
                }) >= static_cast<std::ptrdiff_t>(max_html_table_rows);
            // Once set, the mark stays, and it has to be set before the group is sealed because
            // the hash includes it.
            group.rows_capped = group.rows_capped || node.dropped;
        } else if (!open_.empty() && open_.back().dropped) {
            // Content of a dropped row is dropped as well, so each inner element is freed when it
            // closes and does not pile up until the row ends.
            node.dropped = true;
        }
        // The link copies the name, so it must be made before the node is moved away. The two
        // stacks grow and shrink together, one chain for each open element.
        open_chain_.push_back(std::make_shared<const OpenElement>(OpenElement{node.name, node.ancestors}));
        open_.push_back(std::move(node));
    }

    // Closes the nearest open element of that name and whatever is still open inside it. An end
    // tag that matches nothing open has no effect.
    void end_tag(std::string_view raw_name)
    {
        const std::string name = ascii_lower(raw_name);
        const auto found =
            std::find_if(open_.rbegin(), open_.rend(), [&](const HtmlNode& node) { return node.name == name; });
        if (found == open_.rend())
            return;
        // Turns the reverse position into an index: with html, body and p open, a match on p lies
        // 3 from the end of the reverse range and gives index 2, html gives 0.
        close_at(static_cast<std::size_t>(open_.rend() - found) - 1);
    }

    void end_implied(const ImpliedEnd& implied)
    {
        // The outermost one before the bound: a new row ends the row and
        // its cell alike.
        std::optional<std::size_t> outermost;
        // With table, tbody, tr and td open, a new "tr" passes td (index 3) and tr (index 2) and
        // stops at tbody, so the close begins at index 2. A table nested in a cell stops the
        // search at itself, which keeps the outer row open.
        for (std::size_t i = open_.size(); i-- > 0 && !among(open_[i].name, implied.within);) {
            if (among(open_[i].name, implied.closes))
                outermost = i;
        }
        if (outermost)
            close_at(*outermost);
    }

    // Closes the open element at `index` of the stack.
    void close_at(std::size_t index)
    {
        // Elements left open inside end with it, each in its parent.
        while (open_.size() > index) {
            // Taken off the stack before current() is asked, which then names the parent and not
            // the element being closed.
            HtmlNode closed = std::move(open_.back());
            open_.pop_back();
            open_chain_.pop_back();
            // A dropped element is destroyed here without reaching its parent, and so needs no
            // hash.
            if (closed.dropped)
                continue;
            seal(closed);
            current().children.push_back(std::move(closed));
        }
    }

    // Text next to text joins it, so that a run of references or comments
    // makes one node.
    void append_text(std::string text)
    {
        // Skipped comments leave no node behind, so "a<!-- x -->b" becomes the one text "ab". This
        // is also why a text is hashed only with its parent.
        auto& children = current().children;
        if (!children.empty() && children.back().is_text())
            children.back().text += text;
        else
            children.push_back(text_node(std::move(text)));
    }

    // Closes what the page left open and hands over the tree. Call it once, as the last step,
    // since the root is moved out.
    HtmlNode finish()
    {
        if (!open_.empty())
            close_at(0);
        seal(root_);
        return std::move(root_);
    }

private:
    HtmlNode& current() { return open_.empty() ? root_ : open_.back(); }

    HtmlNode root_{"#root", {}, {}, {}, {}};
    std::vector<HtmlNode> open_;
    // The chain of each open element, itself included.
    std::vector<std::shared_ptr<const OpenElement>> open_chain_;
};

// Runs until the input ends or the tokenizer reports an error; both finish the tree the same way,
// so a broken page keeps what came before the break.
HtmlNode build_tree(std::string_view text)
{
    HtmlTokenizer tokenizer(text);
    TreeBuilder tree;
    for (;;) {
        HtmlToken token = tokenizer.next();
        switch (token.kind) {
        case HtmlToken::Kind::StartTag: tree.start_tag(token); break;
        case HtmlToken::Kind::EndTag: tree.end_tag(token.name); break;
        case HtmlToken::Kind::Text:
        case HtmlToken::Kind::CData:
            // An element such as <script></script> yields an empty text, which would otherwise
            // become a node of its own.
            if (!token.text.empty())
                tree.append_text(std::move(token.text));
            break;
        case HtmlToken::Kind::Ignored: break;
        case HtmlToken::Kind::End:
        case HtmlToken::Kind::Error: return tree.finish();
        }
    }
}

// Only a selector that is exactly "body" counts, not "html body" or "BODY". A body rule that gives
// no size does not end the search; the next one is tried.
std::optional<float> body_font_size(const std::vector<CssRule>& rules)
{
    for (const CssRule& rule : rules) {
        const bool for_body = std::any_of(rule.selectors.begin(), rule.selectors.end(),
            [](const std::string& selector) { return trim_ascii(selector) == "body"; });
        if (!for_body)
            continue;
        if (auto size = scan_css_font_declarations(rule.declarations, 16.0F))
            return size;
    }
    return std::nullopt;
}

// A comment is replaced by nothing, so the text on both sides joins up. One that is never closed
// swallows the rest of the sheet.
std::string strip_css_comments(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find("/*", pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, open - pos));
        // Searched from the opening itself, so "/*/" is a whole comment.
        const std::size_t close = text.find("*/", open + 1);
        if (close == std::string_view::npos)
            return out;
        pos = close + 2;
    }
}

// Calls `visit` for each piece, empty ones included: "a,b," gives "a", "b" and "". The pieces are
// views into `text`, and a return inside `visit` skips just that piece.
template <typename Visit>
void split_each(std::string_view text, char separator, Visit visit)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        visit(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

} // namespace

// The result is a view into `text` and lives no longer than it does. Blank input gives an empty
// view.
std::string_view trim_ascii(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Matches exactly, so the name must already be lower-cased, as start_tag does; the same holds for
// is_block_tag.
bool is_void_element(std::string_view name)
{
    return std::find(void_elements.begin(), void_elements.end(), name) != void_elements.end();
}

bool is_block_tag(std::string_view name)
{
    return std::find(block_tags.begin(), block_tags.end(), name) != block_tags.end();
}

namespace {

// A template so that parse_html gets a list it can move from while find_body_node gets a const
// one. Only "html" elements are entered, so a body inside a div is not found, and an "html"
// without a body does not end the search.
template <typename Nodes>
Nodes* find_body(Nodes& nodes)
{
    for (auto& node : nodes) {
        if (node.name == "body")
            return &node.children;
        if (node.name == "html")
            if (auto* body = find_body(node.children))
                return body;
    }
    return nullptr;
}

} // namespace

const std::vector<HtmlNode>* find_body_node(const std::vector<HtmlNode>& nodes)
{
    return find_body(nodes);
}

// Recurses once per level, which the parser's depth limit keeps bounded.
std::string collect_text_content(const HtmlNode& node)
{
    std::string text = node.is_text() ? node.text : std::string();
    for (const HtmlNode& child : node.children)
        text += collect_text_content(child);
    return text;
}

void collect_style_text(const HtmlNode& node, std::string& buffer)
{
    if (node.name == "style") {
        buffer += collect_text_content(node);
        buffer += '\n';
    }
    for (const HtmlNode& child : node.children)
        collect_style_text(child, buffer);
}

std::string collapse_whitespace(std::string_view text, bool drop_leading)
{
    std::string out;
    out.reserve(text.size());
    // Starting as if already inside a run is what drops leading space: "  a \n b" gives "a b", or
    // " a b" when `drop_leading` is false. A trailing run still leaves one space.
    bool in_space = drop_leading;
    for (const char c : text) {
        if (is_html_space(c)) {
            if (!in_space)
                out += ' ';
            in_space = true;
            continue;
        }
        in_space = false;
        out += c;
    }
    return out;
}

// Cuts the sheet at each "}" and each piece at its first "{". "h1, H2 { Color: red }" gives the
// selectors "h1" and "H2" and the pair "color", "red". A last rule without its "}" is still read;
// pieces without "{" or without a selector are skipped.
std::vector<CssRule> parse_style_sheet(std::string_view text)
{
    const std::string sheet = strip_css_comments(text);
    std::vector<CssRule> rules;
    split_each(sheet, '}', [&](std::string_view piece) {
        const std::size_t brace = piece.find('{');
        if (brace == std::string_view::npos)
            return;
        CssRule rule;
        split_each(piece.substr(0, brace), ',', [&](std::string_view selector) {
            selector = trim_ascii(selector);
            if (!selector.empty())
                rule.selectors.emplace_back(selector);
        });
        if (rule.selectors.empty())
            return;
        for (auto& [property, value] : split_style_attribute(piece.substr(brace + 1)))
            if (!property.empty())
                rule.declarations.emplace_back(ascii_lower(property), std::move(value));
        rules.push_back(std::move(rule));
    });
    return rules;
}

HtmlDocument parse_html(std::string_view text)
{
    // Styles are collected from the whole tree, head included, so this must be done before the
    // body's children are moved out.
    HtmlNode root = build_tree(text);
    std::string style_text;
    collect_style_text(root, style_text);

    HtmlDocument document;
    document.rules = parse_style_sheet(style_text);
    document.body_font_size = body_font_size(document.rules);
    // The rest of the tree goes with the root.
    if (auto* body = find_body(root.children))
        document.nodes = std::move(*body);
    else
        document.nodes = std::move(root.children);
    return document;
}

std::vector<std::string> HtmlNode::ancestor_names() const
{
    // The chain runs from the nearest element outwards, so each name goes in at the front.
    std::vector<std::string> names;
    for (const OpenElement* open = ancestors.get(); open; open = open->outer.get())
        names.insert(names.begin(), open->name);
    return names;
}

// Stored names are lower-cased, so `wanted` must be too. The pointer refers into this node, and is
// null when the attribute is absent.
const std::string* HtmlNode::attribute(std::string_view wanted) const
{
    for (const auto& [name, value] : attributes)
        if (name == wanted)
            return &value;
    return nullptr;
}

} // namespace scrivlet::html
