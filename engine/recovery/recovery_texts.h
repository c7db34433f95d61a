/*
 * Fixed message constants for the states and failures of a recovery point.
 */
#pragma once

#include <string_view>

// The texts of recovery points shown to the user.
namespace scrivlet::engine::recovery_texts {

inline constexpr std::string_view restored = "已恢复差异";
inline constexpr std::string_view pending = "差异待写入";
inline constexpr std::string_view written = "差异已写入";
inline constexpr std::string_view writer_gone = "差异写入服务已中断";
// This text ends in a colon, as do the next two, so a cause can follow it directly.
inline constexpr std::string_view not_updated = "恢复点未更新：";
inline constexpr std::string_view lock_failed = "无法独占该文档的恢复点：";
// Tells the user that document and differences are both kept, so a failed replay must delete
// neither.
inline constexpr std::string_view replay_failed = "无法恢复未合并的差异，原件和差异均已保留：";
inline constexpr std::string_view lock_would_block = "lock acquisition failed because the operation would block";
inline constexpr std::string_view lock_io_error = "lock acquisition failed due to I/O error";

} // namespace scrivlet::engine::recovery_texts
