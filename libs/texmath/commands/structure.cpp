// Environments, macros, labels, links and commands that draw nothing.
#include "libs/texmath/commands/command_table.h"

namespace scrivlet::texmath {

// Handlers that return nothing add no node to the formula, but they must still consume the
// arguments that belong to their command.
void add_structure_commands(CommandTable& table)
{
    add_commands(table, {"begin"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.parse_environment(); });
    // Neither parser nor list is touched, so the command simply vanishes and what follows is read
    // as usual.
    add_commands(table, {"nonumber", "notag", "relax", "displaylimits"},
        [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> { return std::nullopt; });
    add_commands(table, {"label"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        // The key is read and dropped; left in the input, it would be typeset as part of the
        // formula.
        p.parse_raw_argument(n);
        return std::nullopt;
    });
    // Ignoring these prefixes means that \global\def is handled as a plain \def.
    add_commands(table, {"nobreak", "allowbreak", "global", "expandafter", "noexpand"},
        [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> { return std::nullopt; });
    // The name is passed on because the forms differ in syntax: \def\a{x} against
    // \newcommand{\a}{x}.
    add_commands(table, {"def", "gdef", "edef", "xdef", "newcommand", "renewcommand", "providecommand", "let"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            p.define_macro(n);
            return std::nullopt;
        });
    add_commands(table, {"tag"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        bool parenthesised = true;
        // The star has to be taken before the argument is read, or it would be met where the label
        // is expected. \tag{1} shows (1), \tag*{1} shows 1.
        if (p.take_star())
            parenthesised = false;
        std::u32string label = p.parse_text_argument(n);
        if (parenthesised)
            label = U"(" + label + U")";
        // A handler returns one node, so the leading space and the label are joined in a group.
        GroupNode g;
        g.body.push_back(Node{SpaceNode{2, false}});
        g.body.push_back(Node{TextNode{std::move(label), MathVariant::Roman}});
        return Node{std::move(g)};
    });
    add_commands(table, {"char"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.character_code(); });
    add_commands(table, {"TeX", "LaTeX", "KaTeX"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.logo(n); });
    add_commands(table, {"href"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        p.read_raw_argument(n); // the address: a static image links nowhere
        // The first argument is already consumed, so this reads the link text, the only part that
        // is drawn.
        return Node{GroupNode{p.parse_argument(n)}};
    });
    add_commands(table, {"htmlId", "htmlClass", "htmlStyle", "htmlData"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            p.read_raw_argument(n); // markup attributes mean nothing in an image
            return Node{GroupNode{p.parse_argument(n)}};
        });
}

} // namespace scrivlet::texmath
