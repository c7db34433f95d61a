/*
 * Supplies the setup shared by tests of a large-file document: a private temporary folder, a shown
 * window and a document that holds no file yet. A test writes a file into the folder, hands its
 * path to install() or install_indexed(), and then waits on the document's state while background
 * jobs do the work. Teardown drops the document and lets those jobs end before it deletes the
 * window and the folder.
 */
#include "tests/document/large_view/large_fixture.h"

#include "src/io/large_file/large_file.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"

#include "tests/support/qt_test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace scrivlet::test {

void LargeViewModelTest::SetUp()
{
    static int counter = 0;
    // The process id keeps test processes that run at once apart, and the counter does so for
    // tests within one process.
    root_ =
        fs::temp_directory_path() / ("scrivlet-large-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_);
    window_ = std::make_unique<QWidget>();
    window_->resize(800, 870);
    window_->show();
    document_ = std::make_unique<large_view::LargeViewModel>();
}

void LargeViewModelTest::TearDown()
{
    document_.reset();
    kit::wait_for_background_work();
    window_.reset();
    pump_events(10);
    fs::remove_all(root_);
}

fs::path LargeViewModelTest::write_file(const std::string& name, std::string_view bytes)
{
    fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

fs::path LargeViewModelTest::numbered_file(const std::string& name, std::uint64_t size)
{
    std::string text;
    // The last line may overrun the asked size by up to 12 bytes, since each line is 13 long: a
    // size of 20 gives 26 bytes.
    text.reserve(size + 16);
    char line[32];
    for (std::uint64_t n = 0; text.size() < size; ++n) {
        std::snprintf(line, sizeof line, "line %07llu\n", static_cast<unsigned long long>(n));
        text += line;
    }
    return write_file(name, text);
}

void LargeViewModelTest::install(
    const fs::path& path, large_file::DecodeLimits limits, large_file::MappedFile::Access access)
{
    auto mapped = large_file::MappedFile::open(path, access);
    ASSERT_TRUE(mapped) << int(mapped.error().failure);
    document_->install(std::make_shared<large_file::SharedLargeFile>(std::move(*mapped), limits));
}

void LargeViewModelTest::install_indexed(const fs::path& path)
{
    install(path);
    // Waits for the exact line starts; until then rows and line counts are estimates.
    ASSERT_TRUE(wait_until([&] { return document_->index_ready(); }));
}

bool LargeViewModelTest::wait_for_search()
{
    return wait_until([&] { return !document_->search_running(); });
}

bool LargeViewModelTest::wait_for_notice(const QString& text)
{
    return wait_until([&] { return notices().contains(text); });
}

QStringList LargeViewModelTest::notices() const
{
    return kit::NotificationStack::for_window(window_.get())->visible_texts();
}

} // namespace scrivlet::test
