/*
 * Pins the JSON text of the settings, what the parser accepts, and how loading and saving treat
 * the file. Parsing is all or nothing: a fault gives no settings, which loading turns into the
 * defaults. Cases that lose only a part, such as a path without a UTF-8 form or a relative path,
 * are tested apart from the faults. The file tests use the fixture's cleared profile folder, so a
 * test that needs a file there makes the config folder first.
 */
#include "src/settings/settings.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "src/platform/durable_steps.h"
#include "tests/settings/temp_profile.h"
#include "tests/support/durable_publication.h"

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

// Whole floats keep their .0, unset optionals are null, empty containers stay on one line, and no
// newline follows the closing brace. Seventeen fields and two braces make the nineteen lines.
const char* const default_text = "{\n"
                                 "  \"theme\": \"Dark\",\n"
                                 "  \"editor_font_family\": null,\n"
                                 "  \"editor_font_size\": 14.0,\n"
                                 "  \"preview_font_size\": 15.0,\n"
                                 "  \"autosave\": false,\n"
                                 "  \"show_hidden_files\": true,\n"
                                 "  \"close_to_tray\": true,\n"
                                 "  \"open_files_collapsed\": false,\n"
                                 "  \"file_tree_collapsed\": false,\n"
                                 "  \"sidebar_width\": 220.0,\n"
                                 "  \"sidebar_visible\": true,\n"
                                 "  \"last_folder\": null,\n"
                                 "  \"recent_files\": [],\n"
                                 "  \"markdown_mode\": \"Split\",\n"
                                 "  \"html_mode\": \"Split\",\n"
                                 "  \"csv_mode\": \"Edit\",\n"
                                 "  \"keymap\": {}\n"
                                 "}";

} // namespace

TEST(SettingsText, DefaultsAreNineteenLines)
{
    EXPECT_EQ(serialize_settings(Settings{}), default_text);
}

TEST(SettingsText, EveryFieldInDeclarationOrder)
{
    Settings settings;
    settings.theme = ThemeMode::System;
    settings.editor_font_family = "Noto \"Mono\"";
    settings.editor_font_size = 16.5f;
    // 0.1f must come out as 0.1, the short form that reads back as the same float, not as the
    // longer digits of its value widened to double.
    settings.preview_font_size = 0.1f;
    settings.autosave = true;
    settings.show_hidden_files = false;
    settings.close_to_tray = false;
    settings.open_files_collapsed = true;
    settings.file_tree_collapsed = true;
    // A large value switches to exponent form, 1e+13, which the parser has to read back to the
    // same float.
    settings.sidebar_width = 1e13f;
    settings.sidebar_visible = false;
    settings.last_folder = "/home/u/notes";
    // The second path is relative and is still written and parsed; only loading from the file
    // drops such paths.
    settings.recent_files = {"/home/u/a.md", "rel\\b.md"};
    settings.markdown_mode = ViewMode::Preview;
    settings.html_mode = ViewMode::Edit;
    settings.csv_mode = ViewMode::Split;
    // The map sorts by key, so open is written before save whatever the order given here.
    settings.keymap = {{"save", "ctrl-s"}, {"open", "ctrl-o"}};

    const std::string text = serialize_settings(settings);
    EXPECT_EQ(text,
        "{\n"
        "  \"theme\": \"System\",\n"
        "  \"editor_font_family\": \"Noto \\\"Mono\\\"\",\n"
        "  \"editor_font_size\": 16.5,\n"
        "  \"preview_font_size\": 0.1,\n"
        "  \"autosave\": true,\n"
        "  \"show_hidden_files\": false,\n"
        "  \"close_to_tray\": false,\n"
        "  \"open_files_collapsed\": true,\n"
        "  \"file_tree_collapsed\": true,\n"
        "  \"sidebar_width\": 1e+13,\n"
        "  \"sidebar_visible\": false,\n"
        "  \"last_folder\": \"/home/u/notes\",\n"
        "  \"recent_files\": [\n"
        "    \"/home/u/a.md\",\n"
        "    \"rel\\\\b.md\"\n"
        "  ],\n"
        "  \"markdown_mode\": \"Preview\",\n"
        "  \"html_mode\": \"Edit\",\n"
        "  \"csv_mode\": \"Split\",\n"
        "  \"keymap\": {\n"
        "    \"open\": \"ctrl-o\",\n"
        "    \"save\": \"ctrl-s\"\n"
        "  }\n"
        "}");
    EXPECT_EQ(parse_settings(text), settings);
}

TEST(SettingsText, NonFiniteSizesAreWrittenAsTheirDefaults)
{
    // JSON has no NaN or infinity, and the parser refuses the whole text over a NaN, so one bad
    // size would cost all settings at the next load. Each falls back to its own default: 14, 15
    // and 220.
    Settings settings;
    settings.editor_font_size = NAN;
    settings.preview_font_size = INFINITY;
    settings.sidebar_width = -INFINITY;
    EXPECT_EQ(serialize_settings(settings), default_text);
}

TEST(SettingsText, PathsWithoutUtf8FormAreLeftOutAndTheRestIsWritten)
{
    Settings settings;
    settings.theme = ThemeMode::Light;
    // 0xFF occurs nowhere in UTF-8, and 0xC0 0xAF below is an overlong slash, which UTF-8 forbids.
    settings.recent_files = {"/home/u/a.md", "/home/u/\xFF.md", "/home/u/b.md"};
    settings.last_folder = "/\xC0\xAF";
    Settings expected = settings;
    // The list closes up instead of holding a null, which the parser would refuse inside
    // recent_files; last_folder may be null and becomes so.
    expected.recent_files = {"/home/u/a.md", "/home/u/b.md"};
    expected.last_folder.reset();
    EXPECT_EQ(parse_settings(serialize_settings(settings)), expected);
}

TEST(SettingsReading, AcceptsPartialAndAlternativeForms)
{
    EXPECT_EQ(parse_settings("{\"theme\": \"Light\"}")->theme, ThemeMode::Light);
    // An enum value may also be an object with the name as its key and null as its value; any
    // other value there is a fault.
    EXPECT_EQ(parse_settings("{\"theme\": {\"System\": null}}")->theme, ThemeMode::System);
    // Space, tab, carriage return and line feed may surround the object; the form feed among the
    // faults below may not.
    EXPECT_EQ(parse_settings(" \t\r\n{}\r\n"), Settings{});

    const auto integer = parse_settings("{\"editor_font_size\": 16}");
    EXPECT_EQ(integer->editor_font_size, 16.0f);
    // A number given without a fraction is stored as a float, so it is written back as 16.0.
    EXPECT_NE(serialize_settings(*integer).find("\"editor_font_size\": 16.0,"), std::string::npos);
    EXPECT_EQ(parse_settings("{\"sidebar_width\": 2.5e2}")->sidebar_width, 250.0f);
    EXPECT_EQ(parse_settings("{\"preview_font_size\": 0.1}")->preview_font_size, 0.1f);

    // Repeated keys are tolerated where the key is unknown, at the top and inside the skipped
    // value; a repeated known key is a fault.
    const auto unknown =
        parse_settings(R"({"future": {"a": [1, {"b": null}], "a": 2}, "autosave": true, "future": 1})");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->autosave);

    // Positions follow the order of the written fields. A short array is accepted, and the fields
    // after its end keep their defaults, here 15 for the preview size.
    const auto array = parse_settings(R"(["Light", "Mono", 12])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->theme, ThemeMode::Light);
    EXPECT_EQ(array->editor_font_family, "Mono");
    EXPECT_EQ(array->editor_font_size, 12.0f);
    EXPECT_EQ(array->preview_font_size, 15.0f);

    // Within the keymap a repeated key is no fault: the last value wins.
    const auto keymap = parse_settings(R"({"keymap": {"save": "ctrl-s", "save": "ctrl-shift-s"}})");
    ASSERT_TRUE(keymap);
    EXPECT_EQ(keymap->keymap, (std::map<std::string, std::string>{{"save", "ctrl-shift-s"}}));
}

TEST(SettingsReading, AnyFaultDropsTheWholeFile)
{
    // Null is refused where the field is not optional, and names are case-sensitive. The text must
    // be strict JSON: no comments, trailing commas, single quotes, raw tabs in strings, lone
    // surrogates or numbers beyond a double such as 1e400. The last entry has eighteen elements,
    // one more than there are fields.
    const char* const invalid[] = {
        "",
        "   \n",
        "\xEF\xBB\xBF{}",
        "{\"theme\": \"light\"}",
        "{\"theme\": {\"Light\": 1}}",
        "{\"theme\": \"Light\", \"theme\": \"Dark\"}",
        "{\"sidebar_width\": null}",
        "{\"autosave\": 0}",
        "{\"autosave\": \"true\"}",
        "{\"editor_font_family\": 3}",
        "{\"recent_files\": [\"a\", null]}",
        "{\"recent_files\": \"a\"}",
        "{\"keymap\": {\"save\": 1}}",
        "{\"keymap\": []}",
        "{} x",
        "{}{}",
        "{\"autosave\": true,}",
        "{/* note */}",
        "{'autosave': true}",
        "{\"editor_font_size\": NaN}",
        "{\"editor_font_size\": 1e400}",
        "{\"editor_font_family\": \"\xFF\"}",
        "{\"editor_font_family\": \"a\tb\"}",
        "{\"editor_font_family\": \"\\ud800\"}",
        "{\"editor_font_family\": \"\\x41\"}",
        "{\"autosave\": true}\f",
        "\"Dark\"",
        "14",
        "null",
        "[\"Dark\",null,14,15,false,true,true,false,false,220,true,null,[],\"Split\",\"Split\",\"Edit\",{},1]",
    };
    for (const char* text : invalid)
        EXPECT_FALSE(parse_settings(text)) << text;
}

TEST(SettingsReading, DeepNestingInAnUnknownKeyIsRefusedNotCrashed)
{
    // The brackets balance and the key is unknown, so depth alone is the reason for refusal. A
    // parser that called itself for each of the 100000 levels could run out of stack.
    const std::string deep = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(parse_settings(deep));
}

TEST(RecentFiles, SamePathMovesToTheFrontAndTheListIsCapped)
{
    Settings settings;
    settings.remember_recent_file("/n/a.md");
    settings.remember_recent_file("/n/b.md");
    // Paths compare element by element, so the doubled slash makes no difference: this call moves
    // the first entry to the front instead of adding a third. The comparison below holds for
    // either spelling.
    settings.remember_recent_file("/n//a.md");
    ASSERT_EQ(settings.recent_files.size(), 2u);
    EXPECT_EQ(settings.recent_files[0], fs::path("/n//a.md"));
    EXPECT_EQ(settings.recent_files[1], fs::path("/n/b.md"));

    // With the two above, 27 paths compete for 20 places. The newest, 24, is in front and 5 is
    // last; 0 to 4 and both .md files have dropped out.
    for (int i = 0; i < 25; ++i)
        settings.remember_recent_file("/n/" + std::to_string(i));
    ASSERT_EQ(settings.recent_files.size(), 20u);
    EXPECT_EQ(settings.recent_files.front(), fs::path("/n/24"));
    EXPECT_EQ(settings.recent_files.back(), fs::path("/n/5"));
}

using SettingsFileTest = TempProfileTest;

TEST_F(SettingsFileTest, FirstSaveCreatesTheFolderAndLoadReadsItBack)
{
    // No file exists yet, and that gives the defaults just as a faulty file does.
    EXPECT_EQ(Settings::load(), Settings{});
    Settings settings;
    settings.theme = ThemeMode::Light;
    settings.keymap["save"] = "ctrl-s";
    const platform::StepRecorder recorder;
    ASSERT_TRUE(settings.save());
    EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), settings_file_path()));
    EXPECT_EQ(settings_file_path(), root_ / "config" / "settings.json");
    // The file holds exactly the serialized text, with no newline added.
    EXPECT_EQ(read_file(settings_file_path()), serialize_settings(settings));
    EXPECT_EQ(Settings::load(), settings);
}

TEST_F(SettingsFileTest, InvalidFileGivesDefaults)
{
    fs::create_directories(root_ / "config");
    std::ofstream(settings_file_path()) << "{\"theme\": \"light\"}";
    EXPECT_EQ(Settings::load(), Settings{});
}

TEST_F(SettingsFileTest, RelativePathsAreDroppedOnLoading)
{
    fs::create_directories(root_ / "config");
    // The relative paths are valid JSON strings and so no fault: loading removes them and keeps
    // the rest, the theme included. The absolute path stays although no such file was made.
    std::ofstream(settings_file_path())
        << R"({"last_folder": "notes", "recent_files": ["a.md", "/abs/b.md", "./c.md"], "theme": "Light"})";
    const Settings loaded = Settings::load();
    EXPECT_EQ(loaded.last_folder, std::nullopt);
    EXPECT_EQ(loaded.recent_files, (std::vector<fs::path>{"/abs/b.md"}));
    EXPECT_EQ(loaded.theme, ThemeMode::Light);
}

TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileGivesDefaults)
{
    // Makes a folder named settings.json, so the path exists but cannot be read as a file.
    fs::create_directories(settings_file_path());
    EXPECT_EQ(Settings::load(), Settings{});
}
