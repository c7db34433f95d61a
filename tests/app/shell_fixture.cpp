/*
 * Gives each test a temporary root of its own, builds the main window over it and offers helpers
 * to make files, answer dialogs and read back what the shell wrote. SetUp points the environment
 * at that root, so it has to run before open_window creates the window. The config helpers wait
 * for background work before they touch the disk. TearDown drops the window, waits for the pool
 * and only then deletes the root. Meanwhile an application-wide event filter records notifications
 * as they appear.
 */
#include "tests/app/shell_fixture.h"

#include "src/document/document_view.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"

#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace scrivlet::test {

NoticeLog::NoticeLog()
{
    // The filter sits on the application object, so a QApplication must exist before a fixture
    // holding this log is constructed.
    qApp->installEventFilter(this);
}

NoticeLog::~NoticeLog()
{
    qApp->removeEventFilter(this);
}

bool NoticeLog::eventFilter(QObject* watched, QEvent* event)
{
    // The text is taken at the moment of showing, and the same label shown twice adds two entries.
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("notification")) {
        if (const auto* toast = qobject_cast<const QLabel*>(watched))
            shown_.append(toast->text());
    }
    // False lets the event go on to its receiver; true would swallow it.
    return false;
}

void ShellTest::SetUp()
{
    // The process id keeps parallel runs apart and the counter the tests within one run: the
    // second test of process 4711 gets scrivlet-app-4711-2.
    static int counter = 0;
    root_ =
        fs::temp_directory_path() / ("scrivlet-app-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_ / "docs");
    fs::create_directories(root_ / "runtime");
    setenv("SCRIVLET_PROFILE_DIR", (root_ / "profile").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
}

void ShellTest::TearDown()
{
    window_.reset();
    // A session write still on the pool must end before its folder goes.
    kit::wait_for_background_work();
    pump_events(10);
    unsetenv("SCRIVLET_PROFILE_DIR");
    fs::remove_all(root_);
}

MainWindow& ShellTest::open_window(std::vector<fs::path> paths)
{
    // A program starts after the last one's session write on the pool.
    kit::wait_for_background_work();
    // The returned reference lasts until the next call or TearDown, since either destroys this
    // window.
    window_ = create_main_window({std::move(paths), std::nullopt});
    window_->show();
    QApplication::setActiveWindow(window_.get());
    window_->render();
    return *window_;
}

fs::path ShellTest::write_file(const std::string& name, std::string_view bytes)
{
    fs::path path = docs() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

fs::path ShellTest::sized_file(const std::string& name, std::uint64_t size)
{
    // Text past the first 8 KiB, where the binary test looks.
    std::string head;
    // Every 80th byte is a newline. The cap of 9000 passes 8192, and a smaller size yields just
    // that many bytes.
    while (head.size() < std::min<std::uint64_t>(size, 9000))
        head += head.size() % 80 == 79 ? '\n' : 'a';
    fs::path path = write_file(name, head);
    fs::resize_file(path, size);
    return path;
}

std::string ShellTest::read_config(const std::string& name) const
{
    kit::wait_for_background_work();
    return read_file(config() / name);
}

nlohmann::json ShellTest::read_json(const std::string& name) const
{
    const std::string text = read_config(name);
    // Empty text becomes a null value, because parsing it would throw.
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

bool ShellTest::config_exists(const std::string& name) const
{
    kit::wait_for_background_work();
    return fs::exists(config() / name);
}

void ShellTest::remove_config(const std::string& name) const
{
    kit::wait_for_background_work();
    fs::remove(config() / name);
}

void ShellTest::write_settings(const nlohmann::json& settings)
{
    kit::wait_for_background_work();
    fs::create_directories(config());
    std::ofstream(config() / "settings.json", std::ios::binary) << settings.dump(2);
}

QStringList ShellTest::notices() const
{
    return kit::NotificationStack::for_window(window_.get())->visible_texts();
}

QDialog* ShellTest::dialog(const QString& id) const
{
    // A closed dialog can still be a child under the same id, so only a visible one counts.
    for (QDialog* candidate : window_->findChildren<QDialog*>(id)) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

void ShellTest::click_dialog_button(const QString& dialog_id, const QString& button_id)
{
    QDialog* shown = dialog(dialog_id);
    // A failed assertion returns from this helper only; the caller runs on with the failure
    // recorded.
    ASSERT_NE(shown, nullptr) << dialog_id.toStdString();
    auto* button = shown->findChild<QPushButton*>(button_id);
    ASSERT_NE(button, nullptr) << button_id.toStdString();
    button->click();
    pump_events(10);
}

TextDocument& text_of(DocumentView* document)
{
    TextDocument* text = document ? document->text_document() : nullptr;
    if (!text)
        throw std::logic_error("the tab holds no text document");
    return *text;
}

std::vector<std::string> ShellTest::tab_titles()
{
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < shell().tab_count(); ++i)
        titles.push_back(shell().document_at(i)->file().title());
    return titles;
}

} // namespace scrivlet::test
