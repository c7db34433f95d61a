/*
 * Turns the typed errors of the lower layers into texts for the user, keeping no state. The
 * overloads call one another down the chain of causes: recovery and bulk errors lead to engine
 * errors, these to I/O errors, and an I/O error with an errno ends in system_error(). The switches
 * over enums have no default, so a compiler that checks them can report an enumerator without a
 * case. The return after such a switch gives a value without a case an empty text or the error's
 * own message.
 */
#include "src/document/error_texts/error_texts.h"

#include "engine/errors.h"
#include "engine/recovery/recovery_point.h"
#include "src/io/file/read_text_file.h"
#include "src/io/large_file/error.h"
#include "src/platform/local_socket.h"
#include "src/text/find/find_pattern.h"
#include "src/text/format/format_error.h"
#include "src/text/large_edit/edit_model.h"
#include "src/util/atomic_write.h"
#include "src/util/openable_path.h"

#include <cerrno>

#include <fmt/format.h>

namespace scrivlet::error_texts {

// Expects a plain errno value, which is what the other overloads pass on from their errors.
std::string system_error(int error_number)
{
    switch (error_number) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES: return "没有访问权限";
    case EPERM: return "不允许此操作";
    case ENOSPC: return "磁盘空间不足";
    case EDQUOT: return "超出磁盘配额";
    case EROFS: return "文件系统为只读";
    case EIO: return "读写设备时出错";
    case EEXIST: return "文件已存在";
    case ENOTDIR: return "路径中有一部分不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case ENAMETOOLONG: return "文件名过长";
    case ELOOP: return "符号链接层数过多";
    case EBUSY: return "文件正被占用";
    case ETXTBSY: return "文件正被执行，无法写入";
    // One is the limit of the process, the other that of the whole system; the user reads the same
    // words for both.
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENOMEM: return "内存不足";
    case EFBIG: return "文件过大";
    case EXDEV: return "不能跨文件系统移动";
    case ENOTEMPTY: return "文件夹不为空";
    case EINVAL: return "参数无效";
    // On Linux EWOULDBLOCK has the same value, so a case of its own would be a duplicate and not
    // compile.
    case EAGAIN: return "资源暂时不可用";
    case ENXIO: return "设备或地址不存在";
    case ENODEV: return "设备不存在";
    case ECONNREFUSED: return "连接被拒绝";
    case ETIMEDOUT: return "操作超时";
    case EINTR: return "操作被中断";
    case ESTALE: return "网络文件句柄已失效";
    default: break;
    }
    // An unnamed value such as 9999 gives "系统错误（代码 9999）", so the number can still be looked up.
    return "系统错误（代码 " + std::to_string(error_number) + "）";
}

std::string text(const WriteError& error)
{
    switch (error.kind) {
    // The error number is read for this kind only; the others have fixed texts.
    case WriteError::Kind::System: return system_error(error.error_number);
    case WriteError::Kind::NotWritable: return "目标不是可写的普通文件";
    case WriteError::Kind::NoTemporaryName: return "too many temporary files exist";
    case WriteError::Kind::NoWritablePlace: return "没有可写的位置";
    case WriteError::Kind::Changed: return "文件已被其他程序修改";
    }
    return {};
}

std::string text(OpenRefusal refusal)
{
    switch (refusal) {
    // The same words as for ENOENT in system_error(), so a missing file reads alike whichever
    // check finds it.
    case OpenRefusal::Missing: return "文件或文件夹不存在";
    case OpenRefusal::NotRegular: return "不是普通文件或文件夹";
    case OpenRefusal::PseudoFile: return "这是系统生成的伪文件，不能作为文档打开";
    }
    return {};
}

std::string text(const LoadError& error)
{
    using Kind = LoadError::Kind;
    switch (error.kind()) {
    // The prefix names the failed action and the rest the reason: ENOENT gives "读取文件失败：文件或文件夹不存在".
    // Binary and TooLarge go without it, as their sentences are complete.
    case Kind::System: return "读取文件失败：" + system_error(error.error_number());
    case Kind::NotRegular: return "读取文件失败：不是普通文件";
    case Kind::PseudoFile: return "读取文件失败：" + text(OpenRefusal::PseudoFile);
    case Kind::Binary: return "这是一个二进制文件，无法作为文本打开";
    case Kind::TooLarge: return fmt::format("文件过大（{} MB），已拒绝打开", error.mib());
    }
    return {};
}

std::string text(const large_file::Error& error)
{
    using large_file::Failure;
    switch (error.failure) {
    // Uses the error code's own message instead of system_error(), so the wording and language are
    // those of its category.
    case Failure::System: return error.code.message();
    case Failure::FileChanged: return "文件已被其他程序修改，操作已停止";
    case Failure::ReadFailed: return "读取文件失败";
    case Failure::LineTooLong: return "行过长，无法显示";
    // Says that reading is still going on, unlike the failures around it.
    case Failure::Deferred: return "正在读取…";
    case Failure::SpillTruncated: return "读取排序临时文件失败";
    case Failure::Cancelled: return "已取消";
    case Failure::IndexNotReady: return "行索引未就绪";
    case Failure::NotUtf8: return "仅支持 UTF-8 文本，无法安全写回该编码";
    case Failure::HasNul: return "文本含 NUL，无法安全按 UTF-8 写回";
    case Failure::NotWritable: return "目标不是可写的普通文件";
    case Failure::NotMappable: return "该文件不支持 mmap，无法流式操作";
    case Failure::EmptyQuery: return "查找内容为空";
    case Failure::OpenFailed: return "无法打开文件: " + error.detail;
    case Failure::MetadataFailed: return "无法读取文件元数据";
    case Failure::LineOutOfRange: return fmt::format("行号越界：{} >= {}", error.line, error.count);
    case Failure::LineNotFound: return fmt::format("行索引精化越界：line {}", error.line);
    }
    return {};
}

std::string text(const format::FormatError& error)
{
    using Kind = format::FormatError::Kind;
    switch (error.kind) {
    case Kind::Unsupported: return "该格式暂不支持格式化";
    case Kind::ParseFailed: return error.language + " 解析失败：" + error.detail;
    case Kind::HasComments: return error.language + " 含注释，格式化会丢失注释，已取消";
    case Kind::MultipleDocuments: return "多文档 YAML 暂不支持格式化";
    // The unit of `limit` depends on the kind: nodes here, nesting levels for TooDeep and
    // megabytes for TooLarge.
    case Kind::TooManyNodes: return fmt::format("YAML 节点超过 {} 个，无法格式化", error.limit);
    case Kind::TooDeep: return fmt::format("嵌套超过 {} 层，无法格式化", error.limit);
    case Kind::TooLarge: return fmt::format("格式化结果超过 {} MB，无法格式化", error.limit);
    case Kind::OutputFailed: return "YAML 输出失败：" + error.detail;
    case Kind::Cancelled: return "已取消";
    // The detail is already the whole text, while ParseFailed and OutputFailed put words before
    // theirs.
    case Kind::Verbatim: return error.detail;
    }
    return {};
}

std::string text(const platform::SocketError& error)
{
    // The code's value is read as an errno, whatever its category. A "bind" refused with EACCES
    // gives "bind: 没有访问权限".
    return std::string(error.operation) + ": " + system_error(error.code.value());
}

std::string text(const engine::IoError& error)
{
    // Zero means that no system call gave a reason. The errno comes first, so even invalid data
    // reads as the system error if it carries one.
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
    // The expected version comes first, then the current one; swapping them would still compile
    // but mislead the user.
    case Code::StaleVersion: return fmt::format("文档版本已变化（期望 {}，当前 {}）", error.first(), error.second());
    case Code::InvalidRange:
        // Start, end and length in this order: 10, 20 and 15 give "字节范围 10..20 超出长度 15".
        return fmt::format("字节范围 {}..{} 超出长度 {}", error.first(), error.second(), error.third());
    case Code::Overflow: return "文档长度或版本号已超出可表示范围";
    case Code::InvalidUtf8Source: return "编辑要求源文件是有效的 UTF-8";
    case Code::NotCharBoundary: return fmt::format("字节位置 {} 落在 UTF-8 字符内部", error.first());
    case Code::SplitsCrlf: return fmt::format("编辑切断了 CRLF 换行（字节 {}）", error.first());
    case Code::NotOrdinaryFile: return "需要普通文件（不支持符号链接）";
    case Code::BackingFileChanged: return "原件已被外部修改；请重新打开原件，差异仍保留";
    case Code::SaveTargetChanged: return "保存目标已变化，或不再指向已打开的文件";
    case Code::SaveRefused: return "只读或不支持的文件模式不可普通保存";
    // The new content is already in the file at this point, so the text asks for a reopen instead
    // of reporting a save that wrote nothing.
    case Code::BaselineRefreshFailed: {
        const auto& cause = error.io_error();
        // Does not go through the IoError overload, which would describe invalid data as a damaged
        // recovery point; here the cause's own message is used.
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
    // An error of this kind must carry its engine error, since the pointer is dereferenced
    // untested.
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
    // Open and Replay must have a cause set, while System and WriterThread read the system code
    // instead.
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
    // Leaves the recovery part of the status bar empty, since recovery_status() passes this text
    // on.
    case State::None: return {};
    case State::Restored: return "已恢复差异";
    case State::Pending: return "差异待写入";
    case State::Written: return "差异已写入";
    case State::WriterGone: return "差异写入服务已中断";
    // This state must come with a cause. One that ends in ENOSPC gives "恢复点未更新：磁盘空间不足".
    case State::NotUpdated: return "恢复点未更新：" + text(*note.cause);
    }
    return {};
}

std::string text(find::PatternError)
{
    // Whether it does not compile or the engine gave up, the user can only change the pattern.
    return "正则表达式无效";
}

std::string text(const large_editor::EditError& error)
{
    using Code = large_editor::EditErrorCode;
    switch (error.code) {
    // The number comes from the model, so this text follows a change of the limit.
    case Code::TooManySelections: return fmt::format("单次最多 {} 个选区", large_editor::EditModel::max_selections);
    case Code::InvalidRange: return "编辑范围无效";
    // The sizes in this text, in OutsideWindow and in CopyTooLarge are written out, so a changed
    // limit needs its text changed by hand.
    case Code::TransactionTooLarge: return "单次同步编辑：合计插入和合计删除各限 1 MiB；整笔未执行";
    case Code::Misaligned: return "编辑范围未对齐字素边界；整笔未执行";
    case Code::OutsideWindow: return "字素边界超出当前 32 KiB 窗口，不能在此定位";
    case Code::NoBoundary: return "无法定位字素";
    case Code::InvalidUtf8: return fmt::format("字节 {} 附近不是有效 UTF-8", error.offset);
    case Code::Segmenter: return error.detail;
    case Code::Read: {
        const engine::EngineError& cause = *error.engine;
        // The code is tested first, so io_error() is asked only of an I/O error. An unexpected end
        // of file gets its own words; other causes go through the EngineError overload.
        const bool ended =
            cause.code() == engine::EngineErrorCode::Io && cause.io_error().kind == engine::IoErrorKind::UnexpectedEof;
        return ended ? "读取编辑窗口时遇到意外 EOF" : text(cause);
    }
    case Code::CompositionOutsideSelection: return "多选输入法不支持扩展到原选区之外的重转换";
    case Code::CompositionTooLong: return "输入法组合文本过长";
    case Code::CompositionWindow: return "输入法替换范围超出组合窗口";
    // Like Read, needs the engine error to be set.
    case Code::History: return text(*error.engine);
    case Code::HistoryOutOfStep: return "引擎撤销历史与视口不一致";
    case Code::CopyTooLarge: return "复制/剪切合计限 1 MiB；未更改剪贴板或文档";
    }
    return {};
}

} // namespace scrivlet::error_texts
