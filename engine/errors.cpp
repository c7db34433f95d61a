#include "engine/errors.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "src/platform/durable_file.h"

namespace scrivlet::engine {
namespace {

IoErrorKind kind_of(std::error_code code)
{
    if (code == std::errc::no_such_file_or_directory)
        return IoErrorKind::NotFound;
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return IoErrorKind::PermissionDenied;
    if (code == std::errc::file_exists)
        return IoErrorKind::AlreadyExists;
    if (code == std::errc::operation_would_block || code == std::errc::resource_unavailable_try_again)
        return IoErrorKind::WouldBlock;
    return IoErrorKind::Other;
}

struct WholeText {
    std::string_view english;
    std::string_view chinese;
};

constexpr std::array<WholeText, 10> whole_texts{{
    {"bulk job cancelled", "批量任务已取消"},
    {"invalid Scrivlet checkpoint", "恢复点内容已损坏或不是本程序写入的"},
    {"bulk scratch disk limit exceeded", "批量处理超出临时磁盘限额"},
    {"edit requires a valid UTF-8 source", "编辑要求源文件是有效的 UTF-8"},
    {"expected an ordinary, non-symlink file", "需要普通文件（不支持符号链接）"},
    {"bulk snapshot belongs to another document", "批量快照属于其他文档"},
    {"document, append offset or revision would overflow u64", "文档长度或版本号已超出可表示范围"},
    {"ordinary save refused for a read-only or unsupported file mode", "只读或不支持的文件模式不可普通保存"},
    {"save target has changed or no longer identifies the opened file", "保存目标已变化，或不再指向已打开的文件"},
    {"original backing file changed; reopen instead of using these pieces",
        "原件已被外部修改；请重新打开原件，差异仍保留"},
}};

constexpr std::string_view refresh_prefix =
    "replacement was published but the save baseline could not be refreshed; reopen: ";

// "prefix A separator B" → chinese with A and B; nothing when the shape differs.
std::optional<std::string> localize_two(std::string_view text, std::string_view prefix, std::string_view separator,
    std::string_view before, std::string_view middle, std::string_view after)
{
    if (!text.starts_with(prefix))
        return std::nullopt;
    const auto rest = text.substr(prefix.size());
    const auto at = rest.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    return fmt::format("{}{}{}{}{}", before, rest.substr(0, at), middle, rest.substr(at + separator.size()), after);
}

std::optional<std::string> localize_one(std::string_view text, std::string_view prefix, std::string_view suffix,
    std::string_view before, std::string_view after)
{
    if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() < prefix.size() + suffix.size())
        return std::nullopt;
    const auto inner = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return fmt::format("{}{}{}", before, inner, after);
}

} // namespace

IoError IoError::from(std::error_code code)
{
    const bool from_system = code.category() == std::system_category() || code.category() == std::generic_category();
    return {kind_of(code), code.message(), from_system ? code.value() : 0};
}

IoError IoError::from_errno(int error_number)
{
    return from(std::error_code(error_number, std::system_category()));
}

IoError IoError::invalid_checkpoint()
{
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

bool EngineError::operator==(const EngineError& other) const
{
    return code_ == other.code_ && values_[0] == other.values_[0] && values_[1] == other.values_[1]
        && values_[2] == other.values_[2] && io_.kind == other.io_.kind && io_.message == other.io_.message;
}

std::string EngineError::message() const
{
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
    case EngineErrorCode::BaselineRefreshFailed: return std::string(refresh_prefix) + io_.message;
    }
    return {};
}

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

std::string localize_engine_error(std::string_view text)
{
    for (const auto& entry : whole_texts) {
        if (text == entry.english)
            return std::string(entry.chinese);
    }
    if (auto stale = localize_two(
            text, "stale document version ", "; current version is ", "文档版本已变化（期望 ", "，当前 ", "）"))
        return *stale;
    if (auto refresh = localize_one(text, refresh_prefix, "", "替换已写入，但保存基线刷新失败；请重新打开：", ""))
        return *refresh;
    if (auto scalar =
            localize_one(text, "byte offset ", " is inside a UTF-8 scalar", "字节位置 ", " 落在 UTF-8 字符内部"))
        return *scalar;
    if (auto crlf = localize_one(text, "visible edit splits CRLF at byte ", "", "编辑切断了 CRLF 换行（字节 ", "）"))
        return *crlf;
    if (auto range = localize_two(text, "byte range ", " is invalid for length ", "字节范围 ", " 超出长度 ", ""))
        return *range;
    if (auto limit = localize_one(text, "invalid bulk limit: ", "", "批量参数无效：", ""))
        return *limit;
    if (auto pattern =
            localize_one(text, "invalid or unsupported search pattern: ", "", "搜索表达式无效或不支持：", ""))
        return *pattern;
    return std::string(text);
}

namespace {

std::optional<std::string> system_text(const IoError& error)
{
    if (error.system_error == 0)
        return std::nullopt;
    return platform::error_text(error.system_error);
}

} // namespace

std::string localize_engine_error(const EngineError& error)
{
    const auto system = system_text(error.io_error());
    if (system && error.code() == EngineErrorCode::Io)
        return *system;
    if (system && error.code() == EngineErrorCode::BaselineRefreshFailed)
        return "替换已写入，但保存基线刷新失败；请重新打开：" + *system;
    return localize_engine_error(error.message());
}

std::string localize_engine_error(const BulkError& error)
{
    if (error.kind() == BulkErrorCode::Io) {
        if (const auto system = system_text(error.io_error()))
            return *system;
    }
    if (const auto* engine = error.engine_error())
        return localize_engine_error(*engine);
    return localize_engine_error(error.message());
}

} // namespace scrivlet::engine
