/*
 * Builds the map from command name to handler once, by letting each family add its entries in
 * turn.
 */
#include "libs/texmath/commands/command_table.h"

namespace scrivlet::texmath {

// Keys are views, so names must outlive the table; emplace keeps the first handler given for a
// name.
void add_commands(CommandTable& table, std::initializer_list<std::string_view> names, CommandHandler handler)
{
    for (std::string_view name : names)
        table.emplace(name, handler);
}

const CommandTable& command_table()
{
    static const CommandTable table = [] {
        CommandTable built;
        add_fractions_commands(built);
        add_fonts_commands(built);
        add_spacing_commands(built);
        add_decorations_commands(built);
        add_operators_commands(built);
        add_structure_commands(built);
        return built;
    }();
    return table;
}

} // namespace scrivlet::texmath
