#pragma once

#include <string>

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

std::string text(const engine::IoError& error);
std::string text(const engine::EngineError& error);
std::string text(const engine::BulkError& error);
std::string text(const engine::RecoveryOpenError& error);
// Empty for a recovery point with nothing to say.
std::string text(const engine::RecoveryNote& note);

} // namespace scrivlet::error_texts
