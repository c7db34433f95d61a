#include "src/document/error_texts/error_texts.h"

#include "engine/errors.h"
#include "engine/recovery/recovery_point.h"
#include "src/platform/durable_file.h"

#include <fmt/format.h>

namespace scrivlet::error_texts {

std::string system_error(int error_number)
{
    return platform::error_text(error_number);
}

std::string text(const engine::IoError& error)
{
    if (error.system_error != 0)
        return system_error(error.system_error);
    // The engine's only invalid data is a checkpoint it cannot read.
    if (error.kind == engine::IoErrorKind::InvalidData)
        return "恢复点内容已损坏或不是本程序写入的";
    return error.message;
}

std::string text(const engine::EngineError& error)
{
    using Code = engine::EngineErrorCode;
    switch (error.code()) {
    case Code::Io: return text(error.io_error());
    case Code::StaleVersion: return fmt::format("文档版本已变化（期望 {}，当前 {}）", error.first(), error.second());
    case Code::InvalidRange:
        return fmt::format("字节范围 {}..{} 超出长度 {}", error.first(), error.second(), error.third());
    case Code::Overflow: return "文档长度或版本号已超出可表示范围";
    case Code::InvalidUtf8Source: return "编辑要求源文件是有效的 UTF-8";
    case Code::NotCharBoundary: return fmt::format("字节位置 {} 落在 UTF-8 字符内部", error.first());
    case Code::SplitsCrlf: return fmt::format("编辑切断了 CRLF 换行（字节 {}）", error.first());
    case Code::NotOrdinaryFile: return "需要普通文件（不支持符号链接）";
    case Code::BackingFileChanged: return "原件已被外部修改；请重新打开原件，差异仍保留";
    case Code::SaveTargetChanged: return "保存目标已变化，或不再指向已打开的文件";
    case Code::SaveRefused: return "只读或不支持的文件模式不可普通保存";
    case Code::BaselineRefreshFailed: {
        const auto& cause = error.io_error();
        return "替换已写入，但保存基线刷新失败；请重新打开："
            + (cause.system_error != 0 ? system_error(cause.system_error) : cause.message);
    }
    }
    return error.message();
}

std::string text(const engine::BulkError& error)
{
    using Code = engine::BulkErrorCode;
    switch (error.kind()) {
    case Code::Engine: return text(*error.engine_error());
    case Code::Io: return text(error.io_error());
    case Code::Cancelled: return "批量任务已取消";
    case Code::ForeignSnapshot: return "批量快照属于其他文档";
    case Code::ScratchLimit: return "批量处理超出临时磁盘限额";
    case Code::InvalidLimit: return "批量参数无效：" + error.text();
    case Code::InvalidPattern: return "搜索表达式无效或不支持：" + error.text();
    }
    return error.message();
}

std::string text(const engine::RecoveryOpenError& error)
{
    using Step = engine::RecoveryOpenError::Step;
    switch (error.step) {
    case Step::System: return system_error(error.system.value());
    case Step::LockBusy: return "无法独占该文档的恢复点：lock acquisition failed because the operation would block";
    case Step::LockFailed: return "无法独占该文档的恢复点：lock acquisition failed due to I/O error";
    case Step::Open: return text(*error.cause);
    case Step::Replay: return "无法恢复未合并的差异，原件和差异均已保留：" + text(*error.cause);
    // The library's own text: a thread that cannot start is not a file error.
    case Step::WriterThread: return error.system.message();
    }
    return {};
}

std::string text(const engine::RecoveryNote& note)
{
    using State = engine::RecoveryState;
    switch (note.state) {
    case State::None: return {};
    case State::Restored: return "已恢复差异";
    case State::Pending: return "差异待写入";
    case State::Written: return "差异已写入";
    case State::WriterGone: return "差异写入服务已中断";
    case State::NotUpdated: return "恢复点未更新：" + text(*note.cause);
    }
    return {};
}

} // namespace scrivlet::error_texts
