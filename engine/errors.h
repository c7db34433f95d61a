#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace scrivlet::engine {

enum class IoErrorKind : std::uint8_t {
    Other,
    NotFound,
    PermissionDenied,
    AlreadyExists,
    WouldBlock,
    InvalidData,
    UnexpectedEof,
    WriteZero,
};

// An I/O failure: its kind and its English text, for the log; the user reads
// the program's words for it (src/document/error_texts).
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;
    // The errno value behind a failure the system reported; 0 otherwise.
    int system_error = 0;

    static IoError from(std::error_code code);
    static IoError from_errno(int error_number);
    static IoError invalid_checkpoint();
    static IoError lock_poisoned();
    static IoError changed_during_publication();
    static IoError unexpected_eof();
};

enum class EngineErrorCode : std::uint8_t {
    Io = 0,
    StaleVersion = 1,
    InvalidRange = 2,
    Overflow = 3,
    InvalidUtf8Source = 4,
    NotCharBoundary = 5,
    SplitsCrlf = 6,
    NotOrdinaryFile = 7,
    BackingFileChanged = 8,
    SaveTargetChanged = 9,
    SaveRefused = 10,
    BaselineRefreshFailed = 11,
};

// The error of every document, storage and saving operation.
class EngineError {
public:
    static EngineError io(IoError error);
    static EngineError io(std::error_code code) { return io(IoError::from(code)); }
    static EngineError stale_version(std::uint64_t expected, std::uint64_t current);
    static EngineError invalid_range(std::uint64_t start, std::uint64_t end, std::uint64_t len);
    static EngineError overflow() { return EngineError(EngineErrorCode::Overflow); }
    static EngineError invalid_utf8_source() { return EngineError(EngineErrorCode::InvalidUtf8Source); }
    static EngineError not_char_boundary(std::uint64_t offset);
    static EngineError splits_crlf(std::uint64_t offset);
    static EngineError not_ordinary_file() { return EngineError(EngineErrorCode::NotOrdinaryFile); }
    static EngineError backing_file_changed() { return EngineError(EngineErrorCode::BackingFileChanged); }
    static EngineError save_target_changed() { return EngineError(EngineErrorCode::SaveTargetChanged); }
    static EngineError save_refused() { return EngineError(EngineErrorCode::SaveRefused); }
    static EngineError baseline_refresh_failed(IoError cause);

    EngineErrorCode code() const { return code_; }
    // Payload numbers in the order of the variant's fields.
    std::uint64_t first() const { return values_[0]; }
    std::uint64_t second() const { return values_[1]; }
    std::uint64_t third() const { return values_[2]; }
    // The inner I/O error of Io and BaselineRefreshFailed.
    const IoError& io_error() const { return io_; }

    // The English text, for the log and for tests.
    std::string message() const;

    bool operator==(const EngineError& other) const;

private:
    explicit EngineError(EngineErrorCode code) : code_(code) {}

    EngineErrorCode code_;
    std::uint64_t values_[3] = {0, 0, 0};
    IoError io_;
};

enum class BulkErrorCode : std::uint8_t {
    Engine = 0, // shares codes 0 to 11 with EngineError
    Io = 12,
    Cancelled = 13,
    ForeignSnapshot = 14,
    ScratchLimit = 15,
    InvalidLimit = 16,
    InvalidPattern = 17,
};

// The error of bulk jobs; an EngineError converts without change of code.
class BulkError {
public:
    // Implicit: every engine error is also a bulk error, with its own code.
    BulkError(EngineError error);
    static BulkError io(IoError error);
    static BulkError cancelled() { return BulkError(BulkErrorCode::Cancelled); }
    static BulkError foreign_snapshot() { return BulkError(BulkErrorCode::ForeignSnapshot); }
    static BulkError scratch_limit() { return BulkError(BulkErrorCode::ScratchLimit); }
    static BulkError invalid_limit(std::string limit);
    static BulkError invalid_pattern(std::string compiler_message);

    BulkErrorCode kind() const { return kind_; }
    // The numeric code: the engine error's own code for Engine.
    std::uint8_t code() const;
    const IoError& io_error() const { return io_; }
    // The engine error of Engine; null for the others.
    const EngineError* engine_error() const { return engine_ ? &*engine_ : nullptr; }
    const std::string& text() const { return text_; }

    std::string message() const;

private:
    explicit BulkError(BulkErrorCode kind) : kind_(kind) {}

    BulkErrorCode kind_;
    std::optional<EngineError> engine_;
    IoError io_;
    std::string text_;
};

} // namespace scrivlet::engine
