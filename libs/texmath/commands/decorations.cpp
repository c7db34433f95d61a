// Lines, braces, frames, strike-outs and colours around material.
#include "libs/texmath/commands/command_table.h"

namespace scrivlet::texmath {

// Handlers consume the parser's input as they go, so the order of parse calls has to follow the
// order of arguments in the source.
void add_decorations_commands(CommandTable& table)
{
    add_commands(table, {"overline", "underline", "underbar", "overlinesegment", "underlinesegment"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            return Node{BarNode{n.starts_with("over"), p.parse_argument(n)}};
        });
    add_commands(
        table, {"overbrace", "underbrace"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            // U+23DE is the curly bracket that lies above its material, U+23DF the one below.
            const bool over = n == "overbrace";
            return Node{BraceNode{over ? char32_t{0x23DE} : char32_t{0x23DF}, over, p.parse_argument(n)}};
        });
    add_commands(table, {"boxed"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        return Node{BoxedNode{p.parse_argument(n)}};
    });
    // Goes through text() in roman where \boxed uses parse_argument, so the single text node is
    // wrapped in a list to fit the same BoxedNode.
    add_commands(table, {"fbox"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        NodeList body;
        body.push_back(p.text(n, MathVariant::Roman));
        return Node{BoxedNode{std::move(body)}};
    });
    add_commands(table, {"cancel", "bcancel", "xcancel", "sout"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            // \xcancel sets both forward and backward, so one node carries both strokes; \sout
            // sets strike alone.
            CancelNode c;
            c.forward = n == "cancel" || n == "xcancel";
            c.backward = n == "bcancel" || n == "xcancel";
            c.strike = n == "sout";
            c.body = p.parse_argument(n);
            return Node{std::move(c)};
        });
    add_commands(table, {"color"},
        [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> { return p.color_switch(n); });
    add_commands(table, {"textcolor"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
        const Rgba color = p.color_argument(n);
        return Node{ColorNode{color, p.parse_argument(n)}};
    });
    add_commands(
        table, {"colorbox", "fcolorbox"}, [](CommandParser& p, std::string_view n, NodeList&) -> std::optional<Node> {
            BoxedNode b;
            // \fcolorbox{red}{yellow}{x} reads frame, then background, then text. \colorbox has no
            // frame argument, so the frame is switched off and its first colour is the background.
            if (n == "fcolorbox")
                b.frame = p.color_argument(n);
            else
                b.framed = false;
            b.background = p.color_argument(n);
            b.body.push_back(p.text(n, MathVariant::Roman));
            return Node{std::move(b)};
        });
}

} // namespace scrivlet::texmath
