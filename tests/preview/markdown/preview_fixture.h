/*
 * Gives a preview test one folder on disk, one shown window and one render cache. SetUp makes the
 * folder and points the profile variable at it; open writes a document below docs, reads it back
 * and returns a view built on the shared cache. TearDown ends background work before the folder
 * goes away. A derived class with its own SetUp or TearDown has to call these too.
 */
#pragma once

#include "src/document/document_view.h"
#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/preview/render_cache.h"
#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace scrivlet::test {

// Documents in a private folder with their own profile, inside one window.
class PreviewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart. Tests of one process
        // reuse the path, so leftovers are removed first.
        root_ = std::filesystem::temp_directory_path() / ("scrivlet-preview-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "docs" / "assets");
        setenv("SCRIVLET_PROFILE_DIR", root_.c_str(), 1);
        window_.resize(900, 700);
        window_.show();
    }
    void TearDown() override
    {
        // Work still on the pool writes into the profile: it ends first.
        kit::wait_for_background_work();
        unsetenv("SCRIVLET_PROFILE_DIR");
        std::filesystem::remove_all(root_);
    }

    void write(const std::filesystem::path& path, std::string_view bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::unique_ptr<TextDocument> open(const std::string& name, std::string_view text, Settings settings = {})
    {
        const auto path = root_ / "docs" / name;
        write(path, text);
        auto loaded = read_text_file(path);
        EXPECT_TRUE(loaded.has_value());
        DocumentSource source;
        source.loaded = &*loaded;
        source.mode = ViewMode::Split;
        source.render_cache = cache_;
        source.settings = std::move(settings);
        auto view = std::make_unique<TextDocument>(std::move(source));
        // The outline may still be pending when the constructor returns; waiting here lets a test
        // follow anchors at once.
        EXPECT_TRUE(wait_until([&] { return !view->outline_pending(); }));
        return view;
    }

    QStringList notices() { return kit::NotificationStack::for_window(&window_)->visible_texts(); }

    std::filesystem::path root_;
    QWidget window_;
    std::shared_ptr<preview::PreviewRenderCache> cache_ = preview::PreviewRenderCache::create();
};

} // namespace scrivlet::test
