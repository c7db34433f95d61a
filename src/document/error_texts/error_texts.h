#pragma once

#include <cstdint>
#include <string>

namespace scrivlet::platform {
struct SocketError;
} // namespace scrivlet::platform

namespace scrivlet {
struct WriteError;
class LoadError;
enum class OpenRefusal;
} // namespace scrivlet

namespace scrivlet::format {
struct FormatError;
} // namespace scrivlet::format

namespace scrivlet::large_file {
struct Error;
} // namespace scrivlet::large_file

namespace scrivlet::find {
enum class PatternError : std::uint8_t;
} // namespace scrivlet::find

namespace scrivlet::large_editor {
struct EditError;
} // namespace scrivlet::large_editor

namespace scrivlet::engine {
struct IoError;
class EngineError;
class BulkError;
struct RecoveryNote;
struct RecoveryOpenError;
} // namespace scrivlet::engine

// The texts the user reads for what the layers below the documents report as
// typed errors. The lower layers carry a code and the details a text needs;
// only here do they become words.
namespace scrivlet::error_texts {

// The program's words for an errno value; the number stays for values the
// table does not name.
std::string system_error(int error_number);
std::string text(const WriteError& error);
std::string text(const LoadError& error);
std::string text(const format::FormatError& error);
// The large-file view's failures; a read failure's cause is left to the log.
std::string text(const large_file::Error& error);
// The reason in the user's words, for "无法打开 …：{reason}".
std::string text(OpenRefusal refusal);
// "call: text", for the log.
std::string text(const platform::SocketError& error);

std::string text(const engine::IoError& error);
std::string text(const engine::EngineError& error);
std::string text(const engine::BulkError& error);
std::string text(const engine::RecoveryOpenError& error);
// Empty for a recovery point with nothing to say.
std::string text(const engine::RecoveryNote& note);

std::string text(find::PatternError error);
std::string text(const large_editor::EditError& error);

} // namespace scrivlet::error_texts
