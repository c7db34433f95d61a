/*
 * Builds the engine's three layers of error values and their English texts. A system error code
 * becomes an IoError, which an EngineError can carry as its cause, and an EngineError can in turn
 * be wrapped whole in a BulkError. The factories fill only the payload their code needs and leave
 * the rest at its defaults. The message functions read the payload back by code, so a factory and
 * its message case must agree on the order of the values.
 */
#include "engine/errors.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace scrivlet::engine {
namespace {

// Comparing against std::errc conditions, not raw numbers, lets codes of different categories
// match as long as their category maps them to the same condition. A code that matches none of
// them becomes Other, and its text is still kept by the caller.
IoErrorKind kind_of(std::error_code code)
{
    if (code == std::errc::no_such_file_or_directory)
        return IoErrorKind::NotFound;
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return IoErrorKind::PermissionDenied;
    if (code == std::errc::file_exists)
        return IoErrorKind::AlreadyExists;
    // POSIX allows these two to be different numbers, so both are tested.
    if (code == std::errc::operation_would_block || code == std::errc::resource_unavailable_try_again)
        return IoErrorKind::WouldBlock;
    return IoErrorKind::Other;
}

} // namespace

IoError IoError::from(std::error_code code)
{
    // Only values of these two categories are kept as errno numbers. A code from another category
    // would put an unrelated number into system_error, so 0 is stored for it.
    const bool from_system = code.category() == std::system_category() || code.category() == std::generic_category();
    return {kind_of(code), code.message(), from_system ? code.value() : 0};
}

IoError IoError::from_errno(int error_number)
{
    return from(std::error_code(error_number, std::system_category()));
}

IoError IoError::invalid_checkpoint()
{
    // The omitted third member keeps its default of 0, since no system call reported this failure.
    return {IoErrorKind::InvalidData, "invalid Scrivlet checkpoint"};
}

IoError IoError::lock_poisoned()
{
    return {IoErrorKind::Other, "backing file lock poisoned"};
}

IoError IoError::changed_during_publication()
{
    return {IoErrorKind::Other, "data length or modification time changed during publication"};
}

IoError IoError::unexpected_eof()
{
    return {IoErrorKind::UnexpectedEof, "failed to fill whole buffer"};
}

EngineError EngineError::io(IoError error)
{
    EngineError result(EngineErrorCode::Io);
    result.io_ = std::move(error);
    return result;
}

EngineError EngineError::stale_version(std::uint64_t expected, std::uint64_t current)
{
    EngineError result(EngineErrorCode::StaleVersion);
    // The order matters to readers of first() and second() as well as to message(): the version
    // the caller expected comes first, the current one second.
    result.values_[0] = expected;
    result.values_[1] = current;
    return result;
}

EngineError EngineError::invalid_range(std::uint64_t start, std::uint64_t end, std::uint64_t len)
{
    EngineError result(EngineErrorCode::InvalidRange);
    result.values_[0] = start;
    result.values_[1] = end;
    result.values_[2] = len;
    return result;
}

EngineError EngineError::not_char_boundary(std::uint64_t offset)
{
    EngineError result(EngineErrorCode::NotCharBoundary);
    result.values_[0] = offset;
    return result;
}

EngineError EngineError::splits_crlf(std::uint64_t offset)
{
    EngineError result(EngineErrorCode::SplitsCrlf);
    result.values_[0] = offset;
    return result;
}

EngineError EngineError::baseline_refresh_failed(IoError cause)
{
    EngineError result(EngineErrorCode::BaselineRefreshFailed);
    result.io_ = std::move(cause);
    return result;
}

// Two errors are equal when code, all three numbers, and the kind and text of the I/O error match.
// The errno value is left out, so failures differing only in system_error compare equal.
// RecoveryNote's defaulted comparison relies on this operator.
bool EngineError::operator==(const EngineError& other) const
{
    return code_ == other.code_ && values_[0] == other.values_[0] && values_[1] == other.values_[1]
        && values_[2] == other.values_[2] && io_.kind == other.io_.kind && io_.message == other.io_.message;
}

std::string EngineError::message() const
{
    // There is no default case, so a compiler that checks enum switches can report a new code
    // without a text. The empty string after the switch is reached only by a value outside the
    // enumerators.
    switch (code_) {
    case EngineErrorCode::Io: return io_.message;
    case EngineErrorCode::StaleVersion:
        return fmt::format("stale document version {}; current version is {}", values_[0], values_[1]);
    case EngineErrorCode::InvalidRange:
        return fmt::format("byte range {}..{} is invalid for length {}", values_[0], values_[1], values_[2]);
    case EngineErrorCode::Overflow: return "document, append offset or revision would overflow u64";
    case EngineErrorCode::InvalidUtf8Source: return "edit requires a valid UTF-8 source";
    case EngineErrorCode::NotCharBoundary: return fmt::format("byte offset {} is inside a UTF-8 scalar", values_[0]);
    case EngineErrorCode::SplitsCrlf: return fmt::format("visible edit splits CRLF at byte {}", values_[0]);
    case EngineErrorCode::NotOrdinaryFile: return "expected an ordinary, non-symlink file";
    case EngineErrorCode::BackingFileChanged:
        return "original backing file changed; reopen instead of using these pieces";
    case EngineErrorCode::SaveTargetChanged: return "save target has changed or no longer identifies the opened file";
    case EngineErrorCode::SaveRefused: return "ordinary save refused for a read-only or unsupported file mode";
    case EngineErrorCode::BaselineRefreshFailed:
        // The cause's own text is appended, because this error carries an IoError just as Io does.
        return "replacement was published but the save baseline could not be refreshed; reopen: " + io_.message;
    }
    return {};
}

// This is the only constructor that fills engine_, and it sets the kind to Engine with it.
// message() depends on that pairing when it dereferences engine_ without a test.
BulkError::BulkError(EngineError error) : kind_(BulkErrorCode::Engine), engine_(std::move(error))
{
}

BulkError BulkError::io(IoError error)
{
    BulkError result(BulkErrorCode::Io);
    result.io_ = std::move(error);
    return result;
}

BulkError BulkError::invalid_limit(std::string limit)
{
    BulkError result(BulkErrorCode::InvalidLimit);
    result.text_ = std::move(limit);
    return result;
}

BulkError BulkError::invalid_pattern(std::string compiler_message)
{
    BulkError result(BulkErrorCode::InvalidPattern);
    result.text_ = std::move(compiler_message);
    return result;
}

std::uint8_t BulkError::code() const
{
    // The wrapped error's code passes through unchanged: a stale version yields 1, while Cancelled
    // yields 13. The ranges 0 to 11 and 12 to 17 must stay apart for the number to be unambiguous.
    return engine_ ? std::uint8_t(engine_->code()) : std::uint8_t(kind_);
}

std::string BulkError::message() const
{
    switch (kind_) {
    case BulkErrorCode::Engine: return engine_->message();
    case BulkErrorCode::Io: return io_.message;
    case BulkErrorCode::Cancelled: return "bulk job cancelled";
    case BulkErrorCode::ForeignSnapshot: return "bulk snapshot belongs to another document";
    case BulkErrorCode::ScratchLimit: return "bulk scratch disk limit exceeded";
    case BulkErrorCode::InvalidLimit: return "invalid bulk limit: " + text_;
    case BulkErrorCode::InvalidPattern: return "invalid or unsupported search pattern: " + text_;
    }
    return {};
}

} // namespace scrivlet::engine
