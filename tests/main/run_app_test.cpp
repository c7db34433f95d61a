/*
 * Starts the application through run_app with a LaunchRequest and inspects the window it returns:
 * geometry and an empty shell, the language of Qt's own dialogs, and the question raised for a
 * large file. Each test points SCRIVLET_PROFILE_DIR at a directory named after the process id
 * before the call, then deletes the directory and unsets the variable. The environment belongs to
 * the whole process, so these tests must not run at the same time in one process.
 */
#include "src/main/run_app.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "src/app/main_window.h"
#include "src/main/window_bounds.h"
#include "tests/support/qt_test_support.h"

using namespace scrivlet;

TEST(RunApp, OpensTheCentredMainWindowWithTheShell)
{
    const auto profile = std::filesystem::temp_directory_path() / ("scrivlet-run-app-" + std::to_string(::getpid()));
    // Must be set before run_app. The last argument replaces a value already present in the
    // environment, so a developer's own setting does not reach the window under test.
    setenv("SCRIVLET_PROFILE_DIR", profile.c_str(), 1);
    const LaunchRequest request{{}, std::nullopt};
    const auto window = run_app(request);

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Scrivlet"));
    EXPECT_EQ(window->minimumSize(), QSize(800, 520));
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    // The expectation is computed from the screen of the machine running the test, so no display
    // size is assumed.
    const WindowBounds expected = initial_window_bounds(
        WindowBounds{float(display.x()), float(display.y()), float(display.width()), float(display.height())});
    EXPECT_EQ(window->pos(), QPoint(int(expected.x), int(expected.y)));
    // The minimum size wins over a smaller display: on a 640x480 screen the bounds are 640x480,
    // but the window is still 800x520.
    EXPECT_EQ(window->width(), std::max(800, int(expected.width)));
    EXPECT_EQ(window->height(), std::max(520, int(expected.height)));

    auto* main_window = dynamic_cast<MainWindow*>(window.get());
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(main_window->objectName(), QStringLiteral("main-window"));
    EXPECT_EQ(main_window->shell().tab_count(), 0u);
    std::filesystem::remove_all(profile);
    unsetenv("SCRIVLET_PROFILE_DIR");
}

TEST(RunApp, TheToolkitSpeaksChinese)
{
    const auto profile = std::filesystem::temp_directory_path() / ("scrivlet-run-app-zh-" + std::to_string(::getpid()));
    setenv("SCRIVLET_PROFILE_DIR", profile.c_str(), 1);
    const auto window = run_app(LaunchRequest{{}, std::nullopt});

    QFileDialog dialog(window.get(), QStringLiteral("打开文件"));
    // findChild below can only reach widgets that Qt builds itself; a native dialog would have
    // none to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    auto* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(look_in, nullptr);
    const QString label = look_in->text();
    EXPECT_NE(label, QStringLiteral("Look in:"));
    // 0x4E00 is where the main block of CJK ideographs starts. One such character is enough, so
    // the exact wording of the translation may change.
    EXPECT_TRUE(std::any_of(label.begin(), label.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
        << label.toStdString();
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    // translate returns the source text when no installed translator knows it, so English left in
    // the result means that the translation is not loaded.
    const QString overwrite =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
    EXPECT_FALSE(overwrite.contains(QStringLiteral("already exists"))) << overwrite.toStdString();
    std::filesystem::remove_all(profile);
    unsetenv("SCRIVLET_PROFILE_DIR");
}

// A start with a file over 50 MiB shows the window first and its question
// over it, modal to it and centred on it.
TEST(RunApp, TheLargeFileQuestionOfAStartSitsOverTheShownWindow)
{
    const auto profile =
        std::filesystem::temp_directory_path() / ("scrivlet-run-app-big-" + std::to_string(::getpid()));
    std::filesystem::create_directories(profile);
    setenv("SCRIVLET_PROFILE_DIR", profile.c_str(), 1);
    const auto big = profile / "big.log";
    std::ofstream(big) << "text\n";
    // Growing the 5-byte file sets its length to 62,914,560 bytes, past the 50 MiB limit, without
    // the test writing that much data.
    std::filesystem::resize_file(big, 60ull * 1024 * 1024);
    const auto window = run_app(LaunchRequest{{big.string()}, std::nullopt});
    ASSERT_TRUE(window->isVisible());

    QDialog* question = nullptr;
    // The dialog may appear only after run_app has returned. Each poll looks it up afresh, and
    // question stays null until it exists.
    ASSERT_TRUE(scrivlet::test::wait_until([&] {
        question = window->findChild<QDialog*>(QStringLiteral("open-large-file-dialog"));
        return question && question->isVisible();
    }));
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    // Going through window() lets the dialog's parent be a widget nested inside the main window.
    EXPECT_EQ(question->parentWidget()->window(), window.get());
    // The Manhattan length adds both distances: an offset of (10, -25) counts 35 and passes, (30,
    // 20) counts 50 and fails.
    const QPoint offset = question->frameGeometry().center() - window->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 40) << offset.x() << "," << offset.y();
    // Dismisses the question before the directory that holds its file is deleted.
    question->reject();
    std::filesystem::remove_all(profile);
    unsetenv("SCRIVLET_PROFILE_DIR");
}
