/*
 * Writes a snapshot of the session's text to a temporary file in the background, then publishes it
 * over the document's file. start takes the snapshot and its version together, so edits made
 * during the write stay out of the file and only the snapshot's version is marked saved. saving_
 * spans the time from start to finish and turns away a second in-place save.
 */
#include "src/document/large_editor/background_save.h"

#include "engine/errors.h"
#include "engine/storage/streamed_save.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/save_refusals.h"
#include "src/kit/executor.h"
#include "src/platform/durable_file.h"
#include "src/text/large_edit/edit_session.h"

namespace scrivlet::large_editor {

// The one message of a save job: the version taken with the snapshot and the
// written temporary file, or the engine's error.
struct BackgroundSave::Result {
    std::uint64_t version = 0;
    tl::expected<engine::PreparedSave, engine::EngineError> prepared;
};

BackgroundSave::BackgroundSave(EditSession& session, Finished finished)
    : session_(session),
      finished_(std::move(finished))
{
}

BackgroundSave::~BackgroundSave() = default;

Status BackgroundSave::start()
{
    if (session_.composition().active())
        return tl::unexpected(std::string(composing_save_refusal));
    if (saving_)
        return tl::unexpected(std::string("正在保存，请稍候"));
    // The worker holds this snapshot and never touches the session, which the user may go on
    // editing.
    auto snapshot = std::make_shared<engine::EngineDocument>(session_.text().document().snapshot());
    const std::uint64_t version = session_.text().version();
    saving_ = true;
    kit::spawn_in_background(
        this,
        [snapshot, version](const std::stop_token&) {
            return std::make_shared<Result>(Result{version, engine::write_in_place_save(*snapshot)});
        },
        [this](std::shared_ptr<Result> result) { finish(std::move(result)); });
    return {};
}

void BackgroundSave::finish(std::shared_ptr<Result> result)
{
    // Cleared before finished_ is called, so the callback may start the next save.
    saving_ = false;
    // A failed write skips publishing and carries its own error on, so both kinds of failure are
    // reported the same way below.
    tl::expected<void, engine::EngineError> published = result->prepared
        ? engine::publish_in_place_save(session_.text().document(), *result->prepared)
        : tl::expected<void, engine::EngineError>(tl::unexpected(result->prepared.error()));
    std::optional<std::string> failure;
    if (published)
        session_.text().mark_saved(result->version);
    else
        failure = error_texts::text(published.error());
    // Drops this reference to the prepared save before the callback runs.
    result.reset();
    finished_(std::move(failure));
}

Status BackgroundSave::save_as(const std::filesystem::path& target)
{
    if (session_.composition().active())
        return tl::unexpected(std::string(composing_save_refusal));
    return in_words(session_.text().save_copy(target));
}

} // namespace scrivlet::large_editor
