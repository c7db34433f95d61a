#pragma once

#include "src/io/file/text_encoding.h"
#include "src/kit/executor.h"
#include "src/util/atomic_write.h"
#include "src/util/text_snapshot.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace scrivlet {

// The document's own file as an autosave writes it.
struct AutosaveTarget {
    std::filesystem::path path;
    TextEncoding encoding;
    bool crlf = false;
    // The version of the file the document last read or wrote: a file that
    // changed since is never autosaved over.
    std::optional<platform::FileStatus> seen;
};

// The backup copy of one document's text and the autosave that goes with
// it. The writes run off the UI thread so that typing never waits on the
// disk. Writes and removals each take a ticket when asked for and run under
// a gate; one that finds a newer ticket carried out does nothing, so the
// newest wish for the copy always wins, and a late write never brings back
// a copy that was removed.
class BackupWriter {
public:
    // Work is tied to `owner`: once it is gone, no result comes back.
    BackupWriter(QObject* owner, std::filesystem::path folder);
    // A write under way finishes first, so whoever removes the copy
    // afterwards removes it for good.
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // Later writes go into `folder`; a copy already written stays.
    void set_folder(std::filesystem::path folder) { folder_ = std::move(folder); }
    const std::filesystem::path& folder() const { return folder_; }

    // Runs `pass` once typing has paused, in place of one not yet run.
    void schedule(std::function<void()> pass);
    // Writes `text` as the copy named `backup_id`, then, with `autosave`,
    // the file itself; the copy goes once the file holds the text.
    // `autosaved` gets the text and the file as written, on the UI thread.
    // Failures are reported to the user, a success after a failure too.
    void write(TextSnapshot text, const std::string& backup_id, std::optional<AutosaveTarget> autosave,
        std::function<void(TextSnapshot, platform::FileStatus)> autosaved);
    // Cancels the scheduled pass and writes not yet started, and waits for
    // a write under way.
    void settle();
    // The file as the last autosave wrote it, until taken: the version the
    // next save compares the file with, also when the autosave's own report
    // never came back.
    std::optional<platform::FileStatus> take_autosaved_version();
    // Removes the copy now, after a write under way.
    void discard(const std::string& backup_id);
    // The same without waiting: the copy goes once a write under way is done.
    void discard_later(const std::string& backup_id);
    // Writes `text` as the copy now, after a write under way, unless the
    // copy on disk already holds these very bytes; no write scheduled
    // earlier replaces it afterwards. `held` is the document's own snapshot,
    // kept in place of a copy of `text` when the two are equal.
    tl::expected<void, WriteError> keep_now(const std::string& backup_id, std::string text, TextSnapshot held);

private:
    struct Gate;

    QObject* owner_;
    std::filesystem::path folder_;
    kit::TaskSlot pass_slot_;
    kit::TaskSlot write_slot_;
    std::shared_ptr<Gate> gate_;
    std::uint64_t tickets_ = 0;
};

} // namespace scrivlet
