// Fractions, roots and material stacked over or under a base.
#include "libs/texmath/commands/command_table.h"

namespace scrivlet::texmath {

// Names that share a handler are told apart by the parser method, which is why the name is passed
// on.
void add_fractions_commands(CommandTable& table)
{
    add_commands(table, {"frac", "dfrac", "tfrac", "cfrac", "binom", "dbinom", "tbinom"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.fraction(n); });
    add_commands(table, {"sqrt"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        RadicalNode r;
        // The degree stands before the body, so it must be read first: \sqrt[3]{x} gives degree 3
        // and body x, while \sqrt{x} leaves the degree empty.
        r.degree = p.parse_optional_argument();
        r.body = p.parse_argument(n);
        return Node{std::move(r)};
    });
    add_commands(table, {"overset", "underset", "stackrel"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.stack(n); });
    add_commands(table, {"substack"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.substack(); });
    add_commands(table, {"genfrac"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.general_fraction(n); });
}

} // namespace scrivlet::texmath
