#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "src/document/large_editor/status.h"

namespace scrivlet::large_editor {

class EditSession;

// Saves a session's text without holding up the window: a snapshot is
// written beside the file off the UI thread, then published over it on the
// UI thread, where the versions learn which one is saved. A save-as writes
// a copy at once. Neither runs while the input method composes, and one
// in-place save runs at a time.
class BackgroundSave : public QObject {
public:
    // `finished` hears how each in-place save ended: none, or the failure in the user's words.
    using Finished = std::function<void(std::optional<std::string> failure)>;

    BackgroundSave(EditSession& session, Finished finished);
    ~BackgroundSave() override;

    bool saving() const { return saving_; }
    Status start();
    Status save_as(const std::filesystem::path& target);

private:
    struct Result;
    void finish(std::shared_ptr<Result> result);

    EditSession& session_;
    Finished finished_;
    bool saving_ = false;
};

} // namespace scrivlet::large_editor
