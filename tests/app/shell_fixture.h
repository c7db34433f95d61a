#pragma once

#include "src/app/main_window.h"
#include "src/document/text_document.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QDialog;

namespace scrivlet::test {

// Every notification as it is shown: counts stay right however long the
// machine takes before a check, when the toasts themselves may have expired.
class NoticeLog : public QObject {
public:
    NoticeLog();
    ~NoticeLog() override;
    qsizetype times_shown(const QString& text) const { return shown_.count(text); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList shown_;
};

// The text document of a tab; a tab of another kind fails the test.
TextDocument& text_of(DocumentView* document);

// A private profile and documents folder per test, and the main window
// built over them.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    MainWindow& open_window(std::vector<std::filesystem::path> paths = {});
    AppShell& shell() { return window_->shell(); }

    std::filesystem::path docs() const { return root_ / "docs"; }
    std::filesystem::path config() const { return root_ / "profile" / "config"; }

    std::filesystem::path write_file(const std::string& name, std::string_view bytes);
    // A text file of exactly `size` bytes: real text at the start, the rest
    // a hole, so that even gigabytes cost nothing.
    std::filesystem::path sized_file(const std::string& name, std::uint64_t size);
    // The profile's files as the shell left them: each first waits for the
    // writes it queued on the pool.
    std::string read_config(const std::string& name) const;
    nlohmann::json read_json(const std::string& name) const;
    bool config_exists(const std::string& name) const;
    void remove_config(const std::string& name) const;
    void write_settings(const nlohmann::json& settings);

    QStringList notices() const;
    qsizetype times_shown(const QString& text) const { return notice_log_.times_shown(text); }
    QDialog* dialog(const QString& id) const;
    void click_dialog_button(const QString& dialog_id, const QString& button_id);
    std::vector<std::string> tab_titles();
    TextDocument& text_at(std::size_t index) { return text_of(shell().document_at(index)); }
    TextDocument& active_text() { return text_of(shell().active_document()); }

    std::filesystem::path root_;
    NoticeLog notice_log_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace scrivlet::test
