// Spaces, phantoms, overlaps, raised boxes and rules.
#include "libs/texmath/commands/command_table.h"

namespace scrivlet::texmath {

void add_spacing_commands(CommandTable& table)
{
    // Control symbols are keyed by the bare character: "\," is found under "," and a backslash
    // followed by a space under " ". Commands that take a length, such as \hspace, share the
    // handler with the fixed spaces.
    add_commands(table,
        {",", ":", ">", ";", "!", " ", "space", "nobreakspace", "thinspace", "medspace", "thickspace", "negthinspace",
            "negmedspace", "negthickspace", "quad", "qquad", "enspace", "enskip", "hspace", "kern", "hskip", "mkern",
            "mskip", "mspace"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.space(n); });
    add_commands(table, {"phantom", "hphantom", "vphantom"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            // The first flag is false only for \vphantom, the second only for \hphantom, so
            // \phantom has both set.
            return Node{PhantomNode{p.parse_argument(n), n != "vphantom", n != "hphantom"}};
        });
    add_commands(table, {"smash"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        SmashNode smash;
        // Without an option SmashNode's defaults stand. With one, both flags are overwritten: [t]
        // sets top and clears bottom.
        if (auto which = p.read_raw_optional()) {
            smash.top = which->find('t') != std::string::npos;
            smash.bottom = which->find('b') != std::string::npos;
        }
        smash.body = p.parse_argument(n);
        return Node{std::move(smash)};
    });
    add_commands(table, {"rlap", "llap", "clap", "mathrlap", "mathllap", "mathclap"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            // Testing the suffix covers the \math… forms too: \mathrlap gives 1, \llap gives -1,
            // and \clap falls through to 0.
            const int side = n.ends_with("rlap") ? 1 : n.ends_with("llap") ? -1 : 0;
            return Node{LapNode{p.parse_argument(n), side}};
        });
    add_commands(table, {"strut", "mathstrut"}, [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> {
        NodeList body;
        // An undrawn parenthesis supplies the size. The flags are those of \vphantom, so \strut
        // equals \vphantom{(}.
        body.push_back(Node{CharNode{'(', AtomClass::Open}});
        return Node{PhantomNode{std::move(body), false, true}};
    });
    add_commands(table, {"raisebox"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        bool mu = false;
        // The length precedes the text in the source, so it is read first.
        const float amount = p.parse_dimension(n, mu);
        NodeList body;
        body.push_back(p.text(n, MathVariant::Roman));
        return Node{RaiseNode{std::move(body), amount, false}};
    });
    // Shares RaiseNode with \raisebox, but with no amount and the last flag set.
    add_commands(table, {"vcenter"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{RaiseNode{p.parse_argument(n), 0, true}};
    });
    add_commands(table, {"rule"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        bool mu = false;
        RuleNode r;
        // The optional part is raw text, so it needs parse_dimension_text, while width and height
        // are read by the parser. Without brackets, raise keeps its default.
        if (auto raise = p.read_raw_optional())
            r.raise = parse_dimension_text(*raise, n, mu);
        r.width = p.parse_dimension(n, mu);
        r.height = p.parse_dimension(n, mu);
        return Node{r};
    });
}

} // namespace scrivlet::texmath
