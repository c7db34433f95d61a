// Type faces, text inside formulas, styles and sizes.
#include "libs/texmath/commands/command_table.h"

#include <unordered_map>

namespace scrivlet::texmath {

// Handlers here differ in what they consume. The \text… and \math… commands read an argument and
// return a node for it, old switches such as \rm change the parser's current variant and return
// nothing, and style and size commands return a node without reading anything.
void add_fonts_commands(CommandTable& table)
{
    add_commands(table, {"text", "textrm", "textnormal", "textup", "textmd", "mbox", "hbox"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return p.text(n, MathVariant::Roman);
        });
    add_commands(table, {"textbf"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return p.text(n, MathVariant::Bold);
    });
    // \emph asks for italic whatever surrounds it; it does not switch back to upright inside
    // italic text.
    add_commands(table, {"textit", "textsl", "emph"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return p.text(n, MathVariant::Italic);
        });
    add_commands(table, {"textsf"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return p.text(n, MathVariant::SansSerif);
    });
    add_commands(table, {"texttt"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return p.text(n, MathVariant::Monospace);
    });
    // parse_with_variant yields a list, but a handler can return only one node, so the list is
    // wrapped in a GroupNode. The other \math… commands below do the same.
    add_commands(
        table, {"mathrm", "mathup"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return Node{GroupNode{p.parse_with_variant(n, MathVariant::Roman)}};
        });
    add_commands(table, {"mathbf"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::Bold)}};
    });
    add_commands(table, {"mathit"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::Italic)}};
    });
    add_commands(table, {"mathnormal"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::Normal)}};
    });
    // These ask for BoldItalic, while \mathbf asks for plain Bold.
    add_commands(table, {"boldsymbol", "bm", "mathbfit"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return Node{GroupNode{p.parse_with_variant(n, MathVariant::BoldItalic)}};
        });
    add_commands(table, {"mathbb", "Bbb"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::DoubleStruck)}};
    });
    add_commands(
        table, {"mathcal", "mathscr"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return Node{GroupNode{p.parse_with_variant(n, MathVariant::Script)}};
        });
    add_commands(
        table, {"mathfrak", "frak"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return Node{GroupNode{p.parse_with_variant(n, MathVariant::Fraktur)}};
        });
    add_commands(table, {"mathsf", "sf"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        // \sf is a switch without an argument: it sets the variant and adds no node. Falling
        // through to parse_with_variant would take whatever follows as its argument, which is
        // right only for \mathsf.
        if (n == "sf") {
            p.set_variant(MathVariant::SansSerif);
            return std::nullopt;
        }
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::SansSerif)}};
    });
    add_commands(table, {"mathtt", "tt"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        // The same split as for \sf: the short name switches, \mathtt applies to its own argument.
        if (n == "tt") {
            p.set_variant(MathVariant::Monospace);
            return std::nullopt;
        }
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::Monospace)}};
    });
    // Returning nothing tells the caller that there is no node to add; the effect lies wholly in
    // the parser's variant. \bf, \it and \cal work the same way.
    add_commands(table, {"rm"}, [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> {
        p.set_variant(MathVariant::Roman);
        return std::nullopt;
    });
    add_commands(table, {"bf"}, [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> {
        p.set_variant(MathVariant::Bold);
        return std::nullopt;
    });
    add_commands(table, {"it"}, [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> {
        p.set_variant(MathVariant::Italic);
        return std::nullopt;
    });
    add_commands(table, {"cal"}, [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> {
        p.set_variant(MathVariant::Script);
        return std::nullopt;
    });
    // The node carries only the level. The material it applies to is not read here and stays in
    // the surrounding list.
    add_commands(table, {"displaystyle"}, [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> {
        return Node{StyleNode{Level::Display}};
    });
    add_commands(table, {"textstyle"}, [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> {
        return Node{StyleNode{Level::Text}};
    });
    add_commands(table, {"scriptstyle"}, [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> {
        return Node{StyleNode{Level::Script}};
    });
    add_commands(table, {"scriptscriptstyle"}, [](CommandParser&, std::string_view, NodeList&) -> std::optional<Node> {
        return Node{StyleNode{Level::ScriptScript}};
    });
    add_commands(table,
        {"tiny", "scriptsize", "footnotesize", "small", "normalsize", "large", "Large", "LARGE", "huge", "Huge"},
        [](CommandParser&, std::string_view n, NodeList&) -> std::optional<Node> {
            // Keys must match the registered names exactly, as at() throws for a name that is
            // missing here. Case matters: \large is 1.2, \Large is 1.2 squared (1.44) and \LARGE
            // is 1.2 cubed (1.728).
            static const std::unordered_map<std::string_view, float> factors = {{"tiny", 0.5F}, {"scriptsize", 0.7F},
                {"footnotesize", 0.8F}, {"small", 0.9F}, {"normalsize", 1.0F}, {"large", 1.2F}, {"Large", 1.44F},
                {"LARGE", 1.728F}, {"huge", 2.074F}, {"Huge", 2.488F}};
            return Node{SizeNode{factors.at(n)}};
        });
    // The characters go straight into a text node, so nothing between the delimiters becomes
    // formula nodes.
    add_commands(table, {"verb"}, [](CommandParser& p, std::string_view, NodeList&) -> std::optional<Node> {
        return Node{TextNode{p.read_verbatim(), MathVariant::Monospace}};
    });
    add_commands(table, {"mathchoice"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        ChoiceNode c;
        // \mathchoice has one argument each for display, text, script and scriptscript style. All
        // four are read whichever is used later, and appended in source order.
        for (int i = 0; i < 4; ++i)
            c.by_level.push_back(p.parse_argument(n));
        return Node{std::move(c)};
    });
    add_commands(table, {"TextOrMath"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        // The first argument is the text-mode form. It is parsed only to get past it and its nodes
        // are dropped, though an error inside it still throws.
        p.parse_argument(n);
        return Node{GroupNode{p.parse_argument(n)}};
    });
    add_commands(table, {"url"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        // Read as source text, not parsed, so an underscore in an address stays a character
        // instead of starting a subscript.
        const std::string raw = p.read_raw_argument(n);
        return Node{TextNode{std::u32string(raw.begin(), raw.end()), MathVariant::Monospace}};
    });
    add_commands(table, {"bold"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::Bold)}};
    });
    // Gives BoldItalic like \boldsymbol, whereas \bold above gives the same Bold as \mathbf.
    add_commands(table, {"pmb"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{GroupNode{p.parse_with_variant(n, MathVariant::BoldItalic)}};
    });
}

} // namespace scrivlet::texmath
