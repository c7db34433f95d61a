#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "libs/texmath/draw_list.h"
#include "libs/texmath/symbols.h"

namespace scrivlet::texmath {

struct Node;
using NodeList = std::vector<Node>;

// A character from the math font; `codepoint` already carries its alphabet.
struct CharNode {
    char32_t codepoint = 0;
    AtomClass atom = AtomClass::Ord;
};

// A braced group or a class override (\mathbin{…}, \mathrel{…}).
struct GroupNode {
    NodeList body;
    AtomClass atom = AtomClass::Ord;
};

struct ScriptsNode {
    NodeList base; // zero or one node
    std::optional<NodeList> sup;
    std::optional<NodeList> sub;
};

enum class Level : std::uint8_t { Display, Text, Script, ScriptScript };

struct FractionNode {
    NodeList numerator;
    NodeList denominator;
    bool has_rule = true;
    std::optional<Level> level; // \dfrac, \tfrac
    char32_t left = 0; // \binom's parentheses
    char32_t right = 0;
    std::optional<float> rule_thickness; // em; \genfrac and \above
    bool continued = false; // \cfrac: numerator in display style
};

struct RadicalNode {
    NodeList body;
    std::optional<NodeList> degree;
};

enum class Limits : std::uint8_t { Default, Above, Beside };

// A big operator glyph (\sum) or a named operator in roman (\lim, \operatorname).
struct OperatorNode {
    char32_t codepoint = 0;
    NodeList name;
    bool default_limits = false;
    Limits limits = Limits::Default;
};

struct AccentNode {
    char32_t codepoint = 0;
    bool stretchy = false;
    bool under = false;
    NodeList body;
};

struct BarNode { // \overline, \underline
    bool over = true;
    NodeList body;
};

// \overbrace and friends; their scripts become annotations.
struct BraceNode {
    char32_t codepoint = 0;
    bool over = true;
    NodeList body;
};

struct DelimitedNode { // \left … \middle … \right
    std::vector<char32_t> delimiters; // left, middles…, right
    std::vector<NodeList> parts; // one more than middles
};

struct SizedDelimiterNode { // \big( and friends
    char32_t codepoint = 0;
    float size = 1.2F; // em
    AtomClass atom = AtomClass::Ord;
};

struct SpaceNode {
    float amount = 0;
    bool mu = false; // in math units (1/18 em of the current size)
};

struct TextNode {
    std::u32string text;
    MathVariant variant = MathVariant::Roman;
};

struct StyleNode { // \displaystyle … applies to the rest of the list
    Level level = Level::Display;
};

struct SizeNode { // \large … scales the rest of the list
    float factor = 1.0F;
};

struct RaiseNode { // \raisebox, and \vcenter when centred on the axis
    NodeList body;
    float amount = 0; // em, upwards
    bool center_on_axis = false;
};

struct ChoiceNode { // \mathchoice: one list per style level
    std::vector<NodeList> by_level;
};

struct RuleNode { // \rule
    float width = 0;
    float height = 0;
    float raise = 0;
};

enum class ArrayKind : std::uint8_t { Matrix, Cases, Aligned, Gathered, Array, Substack };

struct ArrayNode {
    ArrayKind kind = ArrayKind::Matrix;
    std::vector<std::vector<NodeList>> rows;
    std::string align; // one of l c r per column
    std::vector<int> vlines; // column boundaries that carry a rule
    std::vector<bool> hline_before; // per row, plus one for after the last
    char32_t left = 0;
    char32_t right = 0;
    bool small = false;
    bool display_cells = false; // darray, dcases
    char default_align = 'c'; // columns beyond `align`
};

struct PhantomNode {
    NodeList body;
    bool keep_width = true;
    bool keep_height = true;
};

struct SmashNode {
    NodeList body;
    bool top = true;
    bool bottom = true;
};

struct LapNode {
    NodeList body;
    int side = 1; // -1 \llap, 0 \clap, 1 \rlap
};

struct BoxedNode { // \boxed, \fbox, \colorbox, \fcolorbox
    NodeList body;
    bool framed = true;
    std::optional<Rgba> frame; // the current colour when empty
    std::optional<Rgba> background; // transparent when empty
};

struct CancelNode {
    NodeList body;
    bool forward = true; // "/" stroke
    bool backward = false; // "\" stroke
    bool strike = false; // horizontal stroke
};

struct ColorNode {
    Rgba color;
    NodeList body;
};

// \overset, \underset, \stackrel and the extensible arrows.
struct StackNode {
    NodeList base;
    std::optional<NodeList> over;
    std::optional<NodeList> under;
    char32_t arrow = 0; // the base is this arrow stretched to the annotations
    AtomClass atom = AtomClass::Ord;
};

struct Node {
    std::variant<CharNode, GroupNode, ScriptsNode, FractionNode, RadicalNode, OperatorNode, AccentNode, BarNode,
        BraceNode, DelimitedNode, SizedDelimiterNode, SpaceNode, TextNode, StyleNode, ArrayNode, PhantomNode, SmashNode,
        LapNode, BoxedNode, CancelNode, ColorNode, StackNode, SizeNode, RaiseNode, ChoiceNode, RuleNode>
        value;
};

} // namespace scrivlet::texmath
