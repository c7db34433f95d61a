#include "src/kit/code_editor.h"
#include "src/kit/code_editor/text_loader.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <vector>

// The opening text held until it goes in, and its document filled on
// another thread.
using namespace scrivlet::kit;

namespace {

std::string lines_of(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "line " + std::to_string(text.size()) + " 中文\n";
    return text;
}

} // namespace

// A long text is put into a document on another thread, whose word comes
// on the UI thread; a short one goes in as it is, with no word to wait for.
TEST(TextLoader, ALongTextIsFilledIntoADocumentAndAShortOneIsNot)
{
    CodeEditor editor;
    for (const std::size_t bytes : {TextLoader::prepared_text_bytes - 100, TextLoader::prepared_text_bytes + 100}) {
        const bool long_text = bytes >= TextLoader::prepared_text_bytes;
        const std::string text = lines_of(bytes);
        TextLoader loader;
        QObject receiver;
        int words = 0;
        loader.hold(
            text, [&editor] { return editor.prepare_text(); }, &receiver, [&words] { ++words; });
        ASSERT_TRUE(loader.holding());
        EXPECT_EQ(*loader.text(), text);
        if (long_text) {
            ASSERT_TRUE(scrivlet::test::wait_until([&words] { return words == 1; }));
        }
        // Only a text whose document was waited for goes in at the word.
        EXPECT_FALSE(loader.ready(true));
        EXPECT_TRUE(loader.ready(false));

        TextLoader::Taken taken = loader.take();
        EXPECT_FALSE(loader.holding());
        EXPECT_EQ(loader.text(), nullptr);
        EXPECT_EQ(*taken.text, text);
        EXPECT_EQ(static_cast<bool>(taken.document), long_text) << bytes;
        if (taken.document) {
            editor.take_prepared_text(std::move(taken.document));
            EXPECT_EQ(editor.text_utf8(), text);
        }
        EXPECT_EQ(words, long_text ? 1 : 0);
    }
}

// A text held after another replaces it, and brings no document of the
// text before.
TEST(TextLoader, ATextHeldAfterAnotherReplacesItWhole)
{
    CodeEditor editor;
    TextLoader loader;
    QObject receiver;
    int words = 0;
    loader.hold(
        lines_of(TextLoader::prepared_text_bytes), [&editor] { return editor.prepare_text(); }, &receiver,
        [&words] { ++words; });
    ASSERT_TRUE(scrivlet::test::wait_until([&words] { return words == 1; }));
    loader.hold(
        "short", [&editor] { return editor.prepare_text(); }, &receiver, [&words] { ++words; });
    TextLoader::Taken taken = loader.take();
    EXPECT_EQ(*taken.text, "short");
    EXPECT_FALSE(taken.document);
}

// Work for the opening text waits while one is held, in order, and runs at
// once when none is.
TEST(TextLoader, WorkForTheOpeningTextWaitsForIt)
{
    TextLoader loader;
    std::vector<int> ran;
    loader.after_opening([&ran] { ran.push_back(0); });
    EXPECT_EQ(ran, std::vector<int>{0});

    QObject receiver;
    loader.hold(
        "text", [] { return PreparedText(); }, &receiver, [] {});
    loader.after_opening([&ran] { ran.push_back(1); });
    loader.after_opening([&ran] { ran.push_back(2); });
    EXPECT_EQ(ran, std::vector<int>{0});
    TextLoader::Taken taken = loader.take();
    for (auto& work : taken.after_opening)
        work();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    loader.after_opening([&ran] { ran.push_back(3); });
    EXPECT_EQ(ran.back(), 3);
}
