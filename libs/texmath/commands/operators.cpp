// Delimiters, operators, atom classes, negation and arrows.
#include "libs/texmath/commands/command_table.h"

#include <unordered_map>

namespace scrivlet::texmath {

// Apart from \mathop and the atom classes, these handlers only forward to a parser method that
// reads the arguments itself.
void add_operators_commands(CommandTable& table)
{
    // Only \left is registered here; parse_left_right takes over from that point.
    add_commands(table, {"left"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.parse_left_right(); });
    // Size and side are both spelled in the name, so \Biggl and \biggr share this handler and
    // sized_delimiter gets the name to tell them apart.
    add_commands(table,
        {"big", "Big", "bigg", "Bigg", "bigl", "Bigl", "biggl", "Biggl", "bigr", "Bigr", "biggr", "Biggr", "bigm",
            "Bigm", "biggm", "Biggm"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.sized_delimiter(n); });
    add_commands(table,
        {"xrightarrow", "xleftarrow", "xRightarrow", "xLeftarrow", "xleftrightarrow", "xLeftrightarrow", "xmapsto",
            "xhookrightarrow", "xhookleftarrow", "xrightharpoonup", "xrightharpoondown", "xleftharpoonup",
            "xleftharpoondown", "xrightleftharpoons", "xleftrightharpoons", "xtwoheadrightarrow", "xtwoheadleftarrow",
            "xlongequal", "xtofrom", "xrightleftarrows"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.extensible_arrow(n); });
    add_commands(table, {"operatorname", "operatornamewithlimits"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.named_operator(n); });
    // Turns any material into an operator: the argument's nodes become its name. default_limits is
    // set because TeX puts the scripts of a \mathop above and below it in display style.
    add_commands(table, {"mathop"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        OperatorNode op;
        op.name = p.parse_argument(n);
        op.default_limits = true;
        return Node{std::move(op)};
    });
    add_commands(table, {"mathord", "mathbin", "mathrel", "mathopen", "mathclose", "mathpunct", "mathinner"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            // The commands differ only in the class given to the group. A name added to the list
            // above needs an entry here too, since at() throws for an unknown key.
            static const std::unordered_map<std::string_view, AtomClass> classes = {{"mathord", AtomClass::Ord},
                {"mathbin", AtomClass::Bin}, {"mathrel", AtomClass::Rel}, {"mathopen", AtomClass::Open},
                {"mathclose", AtomClass::Close}, {"mathpunct", AtomClass::Punct}, {"mathinner", AtomClass::Inner}};
            return Node{GroupNode{p.parse_argument(n), classes.at(n)}};
        });
    add_commands(table, {"not"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.negation(); });
    add_commands(table, {"bmod", "pmod", "pod", "mod"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.modulo(n); });
    // The character itself is passed, so no name is needed: U+27FA is the long double arrow
    // pointing both ways, U+27F9 points right and U+27F8 left.
    add_commands(table, {"iff"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.spaced_arrow(0x27FA); });
    add_commands(table, {"implies"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.spaced_arrow(0x27F9); });
    add_commands(table, {"impliedby"},
        [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> { return p.spaced_arrow(0x27F8); });
    // Lookup is case-sensitive, so \bra and \Bra are separate entries and bra_ket sees which one
    // was written.
    add_commands(table, {"bra", "ket", "braket", "Bra", "Ket"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.bra_ket(n); });
    add_commands(table, {"varliminf", "varlimsup", "varinjlim", "varprojlim"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.decorated_limit(n); });
}

} // namespace scrivlet::texmath
