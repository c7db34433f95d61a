#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::texmath {

// TeX's atom classes; they decide the spacing between neighbours.
enum class AtomClass : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

struct Symbol {
    char32_t codepoint;
    AtomClass atom;
};

// A symbol command by its name without the backslash ("alpha", "leq").
std::optional<Symbol> find_symbol(std::string_view name);

// The class of a character typed directly in math mode.
AtomClass class_of_char(char32_t c);

// A delimiter after \left, \right, \big…: "(" or a command name like "langle".
// U+0000 stands for the empty delimiter ".".
std::optional<char32_t> find_delimiter(std::string_view token, bool is_command);

// Big operators drawn from the font ("sum", "int"); `limits` when scripts go
// above and below in display style.
struct BigOperator {
    char32_t codepoint;
    bool limits;
};
std::optional<BigOperator> find_big_operator(std::string_view name);

// Named operators set in roman ("sin", "lim"); `limits` as for big operators.
struct NamedOperator {
    std::string_view text;
    bool limits;
};
std::optional<NamedOperator> find_named_operator(std::string_view name);

// Relations made of several signs (\coloneq, \dblcolon…).
std::optional<std::u32string_view> find_composite_relation(std::string_view name);

struct AccentSpec {
    char32_t codepoint;
    bool stretchy; // grows with the base (wide accents, arrows, braces)
    bool under;
};
std::optional<AccentSpec> find_accent(std::string_view name);

enum class MathVariant : std::uint8_t {
    Normal, // letters italic, the rest upright
    Roman,
    Bold,
    Italic,
    BoldItalic,
    DoubleStruck,
    Script,
    Fraktur,
    SansSerif,
    Monospace,
};

// The Mathematical Alphanumeric Symbols code point of `c` in `variant`.
char32_t apply_variant(char32_t c, MathVariant variant);

} // namespace scrivlet::texmath
