#pragma once

#include "src/kit/code_editor.h"

#include <QWidget>

#include <memory>
#include <string>

// Shown editors holding long lines and long texts, for the tests of the
// editor's pieces and of texts put in by slices.
namespace scrivlet::kit::test {

// Where two texts part, briefly: a failure never prints megabytes.
inline std::string difference(const std::string& got, const std::string& wanted)
{
    if (got == wanted)
        return "same";
    std::size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    const auto around = [at](const std::string& text) {
        const std::size_t from = at > 20 ? at - 20 : 0;
        return "\"" + text.substr(from, 40) + "\"";
    };
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(wanted.size()) + ", first difference at "
        + std::to_string(at) + ": " + around(got) + " vs " + around(wanted);
}

inline std::string long_line(std::size_t bytes, char letter)
{
    std::string line;
    while (line.size() < bytes)
        line += line.size() % 7 == 0 ? std::string("中") : std::string(1, letter);
    return line;
}

// A shown editor, wrapping or not, opened with a long line between two
// short ones.
struct ShownEditor {
    QWidget window;
    CodeEditor* editor = nullptr;
    std::string opened = "intro\n" + long_line(50000, 'a') + "\nend";
};

inline std::unique_ptr<ShownEditor> shown_with_a_long_line(bool wrapped)
{
    auto shown = std::make_unique<ShownEditor>();
    shown->window.resize(500, 300);
    shown->editor = new CodeEditor(&shown->window);
    shown->editor->resize(500, 300);
    shown->editor->set_soft_wrap(wrapped);
    shown->window.show();
    shown->editor->set_initial_value(shown->opened);
    return shown;
}

} // namespace scrivlet::kit::test

#define EXPECT_TEXT(got, wanted) EXPECT_TRUE((got) == (wanted)) << scrivlet::kit::test::difference(got, wanted)
#define ASSERT_TEXT(got, wanted) ASSERT_TRUE((got) == (wanted)) << scrivlet::kit::test::difference(got, wanted)
