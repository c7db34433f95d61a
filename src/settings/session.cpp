/*
 * Loads and saves the session as JSON and removes backup copies that no document needs. Loading
 * reads the file, parses it strictly, fills the records through the two field tables and then
 * drops relative paths. Saving walks the same structure with a TextWriter and passes the text to
 * atomic_write. The keys in the tables and those in the writing code form one format and have to
 * change together.
 */
#include "src/settings/session.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "src/settings/profile_file.h"
#include "src/settings/record_fields.h"
#include "src/util/atomic_write.h"
#include "src/util/profile_dirs.h"

namespace scrivlet {
namespace {

using json::Value;

bool read_backup_id(const Value& value, std::optional<std::string>& out)
{
    const std::string* id = value.as_string();
    if (id == nullptr)
        return false;
    // A string that is not an id reads as none and does not fail the record. This is what lets the
    // empty string written for a missing id load again.
    out = is_backup_id(*id) ? std::optional<std::string>(*id) : std::nullopt;
    return true;
}

// Pairs each stored key with the member it fills. The names may differ: "engine_preview" is kept
// in engine_editor.
constexpr std::array<json::Field<SessionDocument>, 6> document_fields = {{
    {"path", false, [](const Value& v, SessionDocument& d) { return json::read_optional_path(v, d.path); }},
    {"backup_id", true, [](const Value& v, SessionDocument& d) { return read_backup_id(v, d.backup_id); }},
    {"mode", true, [](const Value& v, SessionDocument& d) { return json::read_view_mode(v, d.mode); }},
    {"dirty", true, [](const Value& v, SessionDocument& d) { return json::read_bool(v, d.dirty); }},
    {"kind", false,
        [](const Value& v, SessionDocument& d) { return json::read_enum(v, document_kind_from_name, d.kind); }},
    {"engine_preview", false, [](const Value& v, SessionDocument& d) { return json::read_bool(v, d.engine_editor); }},
}};

bool read_documents(const Value& value, std::vector<SessionDocument>& out)
{
    const json::Array* elements = value.as_array();
    if (elements == nullptr)
        return false;
    // Collected in a local list, so out stays untouched when an element fails. One bad element
    // rejects the whole list.
    std::vector<SessionDocument> documents;
    for (const Value& element : *elements) {
        SessionDocument document;
        if (!json::read_record<SessionDocument>(element, document_fields, document))
            return false;
        documents.push_back(std::move(document));
    }
    out = std::move(documents);
    return true;
}

bool read_active(const Value& value, std::uint64_t& out)
{
    const json::Number* number = value.as_number();
    if (number == nullptr)
        return false;
    const auto index = json::to_unsigned(*number);
    if (!index)
        return false;
    // The index is taken as stored, without comparing it with the number of documents.
    out = *index;
    return true;
}

constexpr std::array<json::Field<Session>, 2> session_fields = {{
    {"documents", false, [](const Value& v, Session& s) { return read_documents(v, s.documents); }},
    {"active", false, [](const Value& v, Session& s) { return read_active(v, s.active); }},
}};

void write_document(json::TextWriter& writer, const SessionDocument& document)
{
    writer.begin_object();
    writer.key("path");
    json::write_optional_path(writer, document.path);
    writer.key("backup_id");
    writer.string_value(document.backup_id.value_or(""));
    writer.key("mode");
    writer.string_value(view_mode_name(document.mode));
    writer.key("dirty");
    writer.bool_value(document.dirty);
    writer.key("kind");
    writer.string_value(document_kind_name(document.kind));
    // Written only when set, so other documents carry no such key.
    if (document.engine_editor) {
        writer.key("engine_preview");
        writer.bool_value(true);
    }
    writer.end_object();
}

bool is_stale_backup(const std::filesystem::path& name, std::span<const std::string> live_ids)
{
    const std::string& text = name.native();
    const std::size_t dot = text.rfind('.');
    // Only names ending in ".md" with something before the dot qualify; ".md" alone is left in
    // place.
    if (dot == std::string::npos || dot == 0 || text.compare(dot + 1, std::string::npos, "md") != 0)
        return false;
    const std::string_view stem(text.data(), dot);
    return std::none_of(live_ids.begin(), live_ids.end(), [&](const std::string& id) { return id == stem; });
}

} // namespace

std::filesystem::path session_file_path()
{
    return config_dir() / "session.json";
}

bool is_backup_id(std::string_view id)
{
    if (id.size() != 36)
        return false;
    // Expects hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by hyphens, in either letter
    // case.
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        const bool ok = hyphen_place ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
        if (!ok)
            return false;
    }
    return true;
}

std::optional<Session> parse_session(std::string_view bytes)
{
    const auto document = json::parse_strict(bytes);
    if (!document)
        return std::nullopt;
    Session session;
    if (!json::read_record<Session>(*document, session_fields, session))
        return std::nullopt;
    return session;
}

std::string serialize_session(const Session& session)
{
    json::TextWriter writer;
    writer.begin_object();
    writer.key("documents");
    writer.begin_array();
    for (const SessionDocument& document : session.documents)
        write_document(writer, document);
    writer.end_array();
    writer.key("active");
    writer.unsigned_value(session.active);
    writer.end_object();
    return writer.take();
}

LoadedSession Session::load()
{
    return load(session_file_path());
}

LoadedSession Session::load(const std::filesystem::path& file)
{
    const auto bytes = read_profile_file(file);
    if (!bytes) {
        struct stat info {};
        // lstat does not follow links, so a dangling symbolic link counts as present. errno is
        // consulted only once the call has failed, when it is meaningful.
        const bool absent = ::lstat(file.c_str(), &info) != 0 && errno == ENOENT;
        // The second member is true for a missing file, as for one that parsed, and false when
        // something is there that could not be read.
        return {std::nullopt, absent};
    }
    auto session = parse_session(*bytes);
    const bool readable = session.has_value();
    if (session) {
        // A relative path names a different file in every working folder; the
        // entry's backup copy still brings its text back, untitled.
        for (SessionDocument& document : session->documents) {
            // Only the path is dropped; the entry stays, so the other documents and the active
            // index keep their positions.
            if (document.path && document.path->is_relative()) {
                spdlog::warn("session.json: relative path dropped: {}", document.path->native());
                document.path.reset();
            }
        }
    }
    return {std::move(session), readable};
}

tl::expected<void, WriteError> Session::save() const
{
    return save(session_file_path());
}

tl::expected<void, WriteError> Session::save(const std::filesystem::path& file) const
{
    return atomic_write(file, serialize_session(*this));
}

void prune_backups(const std::filesystem::path& backups_folder, std::span<const std::string> live_ids)
{
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing; the loop just
    // ends, and pruning may stop partway.
    for (std::filesystem::directory_iterator entry(backups_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!is_stale_backup(entry->path().filename(), live_ids))
            continue;
        // unlink, not remove: a folder named like a backup stays.
        ::unlink(entry->path().c_str());
    }
}

} // namespace scrivlet
