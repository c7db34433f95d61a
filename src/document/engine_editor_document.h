#pragma once

#include "src/document/document_commands.h"
#include "src/document/document_view.h"
#include "src/kit/executor.h"

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace scrivlet::engine {
struct OpenedRecoveryPoint;
}

namespace scrivlet::large_editor {
class LargeEditor;
enum class LargeEditorCommand : std::uint8_t;
} // namespace scrivlet::large_editor

namespace scrivlet {

// A file of the experiment mode, edited through the engine in the large
// editor. The engine opens it in the background: until then the document
// waits (or, if the open failed, says why and refuses saving), and only
// once open does it hold an editor and a checkpoint link.
class EngineEditorDocument final : public DocumentView,
                                   public FindCommands,
                                   public LineCommands,
                                   public CheckpointCommands {
public:
    EngineEditorDocument(const DocumentSource& source, std::filesystem::path path, QObject* parent = nullptr);
    ~EngineEditorDocument() override;

    DocumentKind kind() const override { return DocumentKind::Large; }
    bool engine_backed() const override { return true; }
    bool composing() const override;
    QWidget* focus_widget() const override;
    QWidget* own_pane(QWidget* /*parent*/) override { return large_editor_widget(); }
    SaveOutcome save() override;
    tl::expected<void, QString> save_to(const std::filesystem::path& path) override;
    DocumentOffers offers() const override { return {false, opened_ != nullptr, false}; }
    // Once open, the large editor runs the find, replace and line commands.
    void open_search() override;
    bool replaces_through_dialog() const override { return !opened_; }
    void open_replace() override;
    void sort_lines() override;
    void dedup_lines() override;
    void save_checkpoint() override { queue_checkpoint(true); }
    void flush_checkpoint() override;
    void stop_checkpoint() override;
    std::optional<BackgroundSaveEnd> background_save_end() const override;
    StatusTexts status_texts() const override;

    // None while the engine opens the file, or after the open failed.
    large_editor::LargeEditor* large_editor() const;
    QWidget* large_editor_widget() const;
    std::string recovery_status() const;

    void install_large_editor(engine::OpenedRecoveryPoint opened);
    void fail_engine_open(const QString& message);
    void queue_checkpoint(bool immediate);

private:
    struct Opened;

    // Runs `command` in the large editor; false while it is not open.
    bool run_in_editor(large_editor::LargeEditorCommand command);
    void on_large_editor_edited();
    void drain_recovery_statuses();

    std::unique_ptr<Opened> opened_;
    kit::Task recovery_status_task_;
};

} // namespace scrivlet
