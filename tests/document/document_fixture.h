#pragma once

#include "src/document/factory/document_factory.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/notification_stack.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace scrivlet::test {

inline std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Text documents opened from files of a temporary profile, their editors
// typed into inside a shown window.
class DocumentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(900, 600);
        window_.show();
    }

    std::unique_ptr<TextDocument> open(const std::string& name, std::string_view bytes, Settings settings = {})
    {
        const auto path = profile_.root() / "docs" / name;
        write_bytes(path, bytes);
        auto loaded = read_text_file(path);
        EXPECT_TRUE(loaded.has_value());
        DocumentSource source;
        source.loaded = &*loaded;
        source.settings = std::move(settings);
        // The factory makes a text or a table by the name; both are texts.
        return std::unique_ptr<TextDocument>(make_document(std::move(source)).release()->text_document());
    }

    void type(TextDocument& view, const QString& text)
    {
        view.editor()->setParent(&window_);
        view.editor()->show();
        view.editor()->setFocus();
        QTest::keyClicks(view.editor(), text);
    }

    QStringList notices() { return kit::NotificationStack::for_window(&window_)->visible_texts(); }

    QWidget window_;
    // Declared last, so it is torn down first, before the window.
    test::TemporaryProfile profile_{"document"};
};

} // namespace scrivlet::test
