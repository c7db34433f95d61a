#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "libs/texmath/ast.h"
#include "libs/texmath/draw_list.h"

namespace scrivlet::texmath {

// What a command's handler may ask of the parser that met the command. The
// parser reports errors by throwing, so handlers simply return their node.
class CommandParser {
public:
    // Arguments after the command.
    virtual NodeList parse_argument(std::string_view command) = 0;
    virtual std::optional<NodeList> parse_optional_argument() = 0;
    // Raw text of a braced argument, spaces and non-ASCII dropped.
    virtual std::string parse_raw_argument(std::string_view command) = 0;
    virtual std::u32string parse_text_argument(std::string_view command) = 0;
    virtual NodeList parse_with_variant(std::string_view command, MathVariant variant) = 0;
    virtual float parse_dimension(std::string_view command, bool& mu) = 0;
    // The source text of a braced argument, kept as written.
    virtual std::string read_raw_argument(std::string_view command) = 0;
    virtual std::optional<std::string> read_raw_optional() = 0;
    virtual std::u32string read_verbatim() = 0;
    // Takes a '*' that follows the command, if there is one.
    virtual bool take_star() = 0;
    virtual void set_variant(MathVariant variant) = 0;
    virtual void define_macro(std::string_view command) = 0;

    // Constructs that read arguments of their own.
    virtual Node fraction(std::string_view name) = 0;
    virtual Node general_fraction(std::string_view name) = 0;
    virtual Node sized_delimiter(std::string_view name) = 0;
    virtual Node parse_left_right() = 0;
    virtual Node parse_environment() = 0;
    virtual Node text(std::string_view name, MathVariant variant) = 0;
    virtual Node stack(std::string_view name) = 0;
    virtual Node substack() = 0;
    virtual Node extensible_arrow(std::string_view name) = 0;
    virtual Node named_operator(std::string_view name) = 0;
    virtual Node decorated_limit(std::string_view name) = 0;
    virtual Node spaced_arrow(char32_t arrow) = 0;
    virtual Node modulo(std::string_view name) = 0;
    virtual Node negation() = 0;
    virtual Node color_switch(std::string_view name) = 0;
    virtual Rgba color_argument(std::string_view name) = 0;
    virtual Node character_code() = 0;
    virtual Node bra_ket(std::string_view name) = 0;
    virtual Node logo(std::string_view name) = 0;
    virtual Node space(std::string_view name) = 0;

protected:
    ~CommandParser() = default;
};

// A length such as "2pt" or "-3mu"; `mu` tells whether it was in math units.
float parse_dimension_text(std::string_view raw, std::string_view command, bool& mu);

// A handler returns the node the command stands for, or nothing when it only
// changes the parser's state.
using CommandHandler = std::optional<Node> (*)(CommandParser& parser, std::string_view name, NodeList& list);
using CommandTable = std::unordered_map<std::string_view, CommandHandler>;

void add_commands(CommandTable& table, std::initializer_list<std::string_view> names, CommandHandler handler);

// One family of commands each, in files of their own.
void add_fractions_commands(CommandTable& table);
void add_fonts_commands(CommandTable& table);
void add_spacing_commands(CommandTable& table);
void add_decorations_commands(CommandTable& table);
void add_operators_commands(CommandTable& table);
void add_structure_commands(CommandTable& table);

// Every command with a handler of its own; symbols, accents and operators
// without arguments come from the symbol tables instead.
const CommandTable& command_table();

} // namespace scrivlet::texmath
