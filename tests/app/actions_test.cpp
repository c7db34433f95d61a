/*
 * Checks the action catalogue, action equality, the view mode group of a path and the texts of the
 * status bar. The tests share no fixture. Those for groups, file sizes and language names list
 * inputs with their expected results, so a new case there is one more row or line.
 */
#include "src/app/app_shell.h"
#include "src/app/keymap/actions.h"
#include "src/app/status_text.h"
#include "src/document/factory/document_factory.h"
#include "src/document/text_document.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace scrivlet;

TEST(ActionCatalogue, EveryUnitActionIsBuiltFromItsNameAndTheDataActionsAreNot)
{
    std::set<std::string> names;
    // Each index is cast to an ActionType, so the enumerators must run from 0 without gaps.
    for (std::size_t i = 0; i < action_type_count; ++i) {
        const auto type = static_cast<ActionType>(i);
        const std::string_view name = action_name(type);
        ASSERT_TRUE(name.starts_with("glyph_desk::")) << name;
        names.insert(std::string(name));
        const auto built = build_action(name);
        // These two carry data that a name alone cannot supply, so building them must give
        // nothing. The checks after this read through `built` and have to be skipped.
        if (type == ActionType::TabCloseAction || type == ActionType::TabFileAction) {
            EXPECT_FALSE(built) << name;
            continue;
        }
        ASSERT_TRUE(built) << name;
        EXPECT_EQ(built->type(), type);
        EXPECT_EQ(built->name(), name);
    }
    // The set drops repeats, so two actions sharing a name would lower the count. Adding an action
    // means raising this number.
    EXPECT_EQ(names.size(), 34u);
    EXPECT_FALSE(build_action("glyph_desk::Nothing"));
    EXPECT_FALSE(build_action("NewFile"));
}

TEST(ActionCatalogue, EqualityComparesTypeThenData)
{
    EXPECT_EQ(Action(ActionType::SaveFile), Action(ActionType::SaveFile));
    EXPECT_NE(Action(ActionType::SaveFile), Action(ActionType::SaveFileAs));
    // A plain CloseTab and a TabCloseAction differ by type, whatever data the second one holds.
    EXPECT_NE(Action(ActionType::CloseTab), Action(TabCloseAction{0, CloseScope::This}));

    EXPECT_EQ(Action(TabCloseAction{3, CloseScope::Right}), Action(TabCloseAction{3, CloseScope::Right}));
    EXPECT_NE(Action(TabCloseAction{3, CloseScope::Right}), Action(TabCloseAction{3, CloseScope::Left}));
    EXPECT_NE(Action(TabCloseAction{3, CloseScope::Right}), Action(TabCloseAction{4, CloseScope::Right}));

    // A doubled "/" or an inner "." does not make another file, but a different operation or
    // letter case does.
    EXPECT_EQ(Action(TabFileAction{"/notes/a.md", TabFileOp::Rename}),
        Action(TabFileAction{"/notes//a.md", TabFileOp::Rename}));
    EXPECT_EQ(Action(TabFileAction{"/notes/a.md", TabFileOp::Rename}),
        Action(TabFileAction{"/notes/./a.md", TabFileOp::Rename}));
    EXPECT_NE(Action(TabFileAction{"/notes/a.md", TabFileOp::Rename}),
        Action(TabFileAction{"/notes/a.md", TabFileOp::Delete}));
    EXPECT_NE(Action(TabFileAction{"/notes/a.md", TabFileOp::Rename}),
        Action(TabFileAction{"/notes/A.md", TabFileOp::Rename}));
}

TEST(ViewModeGroup, FollowsKindAndExtension)
{
    struct Case {
        std::optional<std::filesystem::path> path;
        std::optional<std::string> group;
    };
    // No path at all counts as markdown, and upper-case extensions count like lower-case ones.
    // ".md" is a name with no extension in std::filesystem's terms, so it is expected to have no
    // group.
    const Case cases[] = {
        {std::nullopt, "markdown"},
        {"a.md", "markdown"},
        {"a.MARKDOWN", "markdown"},
        {"page.htm", "html"},
        {"page.HTML", "html"},
        {"notes.txt", std::nullopt},
        {".md", std::nullopt},
        {"table.csv", "csv"},
        {"photo.png", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_mode_group(c.path), c.group) << (c.path ? c.path->string() : "untitled");
}

TEST(StatusText, FileSizesRoundToEvenInBinaryUnits)
{
    // 1280 bytes are 1.25 KB and 1792 are 1.75 KB, both ties, which go to the even digit: 1.2 and
    // 1.8. One byte short of 1 MB still reads "1024.0 KB", so the unit is chosen before rounding.
    // GB values carry two decimals.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},
        {1792, "1.8 KB"},
        {2048, "2.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.00 GB"},
        {27917287424, "26.00 GB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(format_file_size(size), text) << size;
}

TEST(StatusText, LanguageNames)
{
    EXPECT_EQ(language_display_name("rust"), "Rust");
    EXPECT_EQ(language_display_name("make"), "Makefile");
    EXPECT_EQ(language_display_name("cpp"), "C++");
    EXPECT_EQ(language_display_name("zig"), "Zig");
    EXPECT_EQ(language_display_name("restructuredtext"), "reST");
    EXPECT_EQ(language_display_name("plaintext"), "纯文本");
    // This id is expected to show the same label as "plaintext", not its own name.
    EXPECT_EQ(language_display_name("brainfuck"), "纯文本");
}
