/*
 * Checks how parse_log_filter splits a comma-separated spec into a default level, levels for
 * single targets and a list of the pieces it rejects.
 */
#include "src/main/log_filter.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using spdlog::level::level_enum;

TEST(LogFilter, WithoutValidDirectivesOnlyErrorsPass)
{
    for (const char* spec : {"", " , ", "verbose", "tray=loud", "=info", "a b=info"}) {
        const LogFilter filter = parse_log_filter(spec);
        EXPECT_EQ(filter.default_level, level_enum::err) << spec;
        EXPECT_TRUE(filter.target_levels.empty()) << spec;
    }
    // Rejected pieces are kept in the order given.
    EXPECT_EQ(parse_log_filter("verbose,tray=loud").rejected, (std::vector<std::string>{"verbose", "tray=loud"}));
}

TEST(LogFilter, LevelsAndTargetsWithLevels)
{
    EXPECT_EQ(parse_log_filter("info").default_level, level_enum::info);
    EXPECT_EQ(parse_log_filter("WARN").default_level, level_enum::warn);
    // Numbers do not follow spdlog's own values, in which 5 is critical and trace is 0.
    EXPECT_EQ(parse_log_filter("5").default_level, level_enum::trace);
    EXPECT_EQ(parse_log_filter("off").default_level, level_enum::off);

    // Blanks around a piece are ignored, and the bad third piece does not spoil the others: debug
    // stays the default, and tray and qt get their own levels.
    const LogFilter mixed = parse_log_filter("debug, tray=trace ,bogus, qt=off");
    EXPECT_EQ(mixed.default_level, level_enum::debug);
    EXPECT_EQ(mixed.target_levels.at("tray"), level_enum::trace);
    EXPECT_EQ(mixed.target_levels.at("qt"), level_enum::off);
    EXPECT_EQ(mixed.rejected, std::vector<std::string>{"bogus"});

    // Target directives alone silence every other target.
    const LogFilter targets_only = parse_log_filter("scrivlet=info");
    EXPECT_EQ(targets_only.default_level, level_enum::off);
    EXPECT_EQ(targets_only.target_levels.at("scrivlet"), level_enum::info);
}
