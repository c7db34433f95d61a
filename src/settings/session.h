#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/settings/document_modes.h"
#include "src/util/atomic_write.h"

namespace scrivlet {

// One open document as session.json remembers it. The field order is the
// file's key order.
struct SessionDocument {
    std::optional<std::filesystem::path> path; // none: untitled
    // The backup copy's identifier. A file read back yields none when the
    // identifier was not a UUID, so it can never name another file; such a
    // document is restored without its copy and gets a fresh identifier.
    std::optional<std::string> backup_id;
    ViewMode mode = ViewMode::Edit;
    bool dirty = false;
    DocumentKind kind = DocumentKind::Text;
    // Opened in the engine editor; stored under "engine_preview", the key
    // older session files use.
    bool engine_editor = false;

    bool operator==(const SessionDocument&) const = default;
};

struct LoadedSession;

// The open documents in tab order and the active tab, kept in session.json
// of the configuration folder.
struct Session {
    std::vector<SessionDocument> documents;
    // As the shell held it; may be past the end, the shell clamps it.
    std::uint64_t active = 0;

    // Reads `file`, the profile's session.json unless another is given.
    static LoadedSession load(const std::filesystem::path& file);
    static LoadedSession load();

    // Writes `file` (the profile's session.json), replacing it atomically.
    tl::expected<void, WriteError> save(const std::filesystem::path& file) const;
    tl::expected<void, WriteError> save() const;

    bool operator==(const Session&) const = default;
};

struct LoadedSession {
    // None: nothing to restore (no file, or a file that cannot be read).
    std::optional<Session> session;
    // False when session.json existed but could not be read: the backup
    // copies it listed are unknown, so none may be pruned in this run.
    bool backups_prunable = true;
};

std::filesystem::path session_file_path();

// Whether `id` has the 36-character UUID form (8-4-4-4-12 hexadecimal digits).
bool is_backup_id(std::string_view id);

// session.json's strict reading: none for any invalid input.
std::optional<Session> parse_session(std::string_view bytes);

// session.json's text. A path without a UTF-8 form is written as null: the
// entry comes back from its backup copy, untitled, if it had unsaved text.
std::string serialize_session(const Session& session);

// Deletes every "<stem>.md" regular file in `backups_folder` whose stem is
// not one of `live_ids`; every other entry and every failure is left alone.
void prune_backups(const std::filesystem::path& backups_folder, std::span<const std::string> live_ids);

} // namespace scrivlet
