/*
 * Pins the exact user-facing wording, mostly Chinese, that error values from the system, file
 * loading and saving, the engine, recovery points, editing and search are turned into. Each test
 * lists error values beside their expected text and passes the list to one shared helper for
 * comparison. The conversions run while the list is being built, so all texts of a test exist
 * before its first comparison. Nothing is shared between tests, so they can run in any order.
 * Because whole strings are compared, a change to one punctuation mark in a message fails here and
 * must be made in both places.
 */
#include "src/document/error_texts/error_texts.h"

#include "engine/errors.h"
#include "engine/recovery/recovery_point.h"
#include "src/io/file/read_text_file.h"
#include "src/platform/local_socket.h"
#include "src/text/find/find_pattern.h"
#include "src/text/large_edit/edit_error.h"
#include "src/util/atomic_write.h"
#include "src/util/openable_path.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace scrivlet::error_texts {
namespace {

using engine::BulkError;
using engine::EngineError;
using engine::IoError;

// One row of a table: `text` is what the conversion returned, `expected` the exact wording wanted,
// punctuation included.
struct Case {
    std::string text;
    std::string expected;
};

// Compares with EXPECT rather than ASSERT, so one wrong message does not hide the rows after it.
// Every failure is reported from the same source line, and the two strings printed by the
// comparison are what identify the row.
void expect_texts(std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

// An errno with known wording is shown without its number, while 9999 has none and falls back to a
// text carrying the code. A socket error keeps the name of the failed call in front of the system
// text. System failures during loading get a "读取文件失败" prefix, which binary and oversized files do
// without, and write errors show the bare reason. The 20 given to `too_large` appears unchanged as
// megabytes.
TEST(ErrorTexts, FilesAndTheSystem)
{
    expect_texts({
        {system_error(ENOENT), "文件或文件夹不存在"},
        {system_error(EMFILE), "打开的文件过多"},
        {system_error(9999), "系统错误（代码 9999）"},
        {text(platform::SocketError{"bind", std::error_code(EACCES, std::system_category())}), "bind: 没有访问权限"},
        {text(WriteError::system(ENOSPC)), "磁盘空间不足"},
        {text(WriteError{WriteError::Kind::NotWritable}), "目标不是可写的普通文件"},
        {text(WriteError{WriteError::Kind::NoWritablePlace}), "没有可写的位置"},
        {text(OpenRefusal::NotRegular), "不是普通文件或文件夹"},
        {text(LoadError::system(EISDIR)), "读取文件失败：这是一个文件夹"},
        {text(LoadError::refused(LoadError::Kind::NotRegular)), "读取文件失败：不是普通文件"},
        {text(LoadError::refused(LoadError::Kind::PseudoFile)), "读取文件失败：这是系统生成的伪文件，不能作为文档打开"},
        {text(LoadError::binary()), "这是一个二进制文件，无法作为文本打开"},
        {text(LoadError::too_large(20)), "文件过大（20 MB），已拒绝打开"},
    });
}

// Numbers appear in the message in the order they were passed: `stale_version(3, 5)` means 3
// expected and 5 current, and `invalid_range(10, 4, 8)` prints the reversed range 10..4 as it
// stands. A failed baseline refresh appends the text of its cause, which stays English when there
// is no translation for it. An engine error wrapped in a `BulkError` must read the same as the
// bare one, and the detail given to `invalid_limit` or `invalid_pattern` is passed through after
// the colon.
TEST(ErrorTexts, EngineErrors)
{
    expect_texts({
        {text(EngineError::stale_version(3, 5)), "文档版本已变化（期望 3，当前 5）"},
        {text(EngineError::invalid_range(10, 4, 8)), "字节范围 10..4 超出长度 8"},
        {text(EngineError::overflow()), "文档长度或版本号已超出可表示范围"},
        {text(EngineError::invalid_utf8_source()), "编辑要求源文件是有效的 UTF-8"},
        {text(EngineError::not_char_boundary(7)), "字节位置 7 落在 UTF-8 字符内部"},
        {text(EngineError::splits_crlf(2)), "编辑切断了 CRLF 换行（字节 2）"},
        {text(EngineError::not_ordinary_file()), "需要普通文件（不支持符号链接）"},
        {text(EngineError::backing_file_changed()), "原件已被外部修改；请重新打开原件，差异仍保留"},
        {text(EngineError::save_target_changed()), "保存目标已变化，或不再指向已打开的文件"},
        {text(EngineError::save_refused()), "只读或不支持的文件模式不可普通保存"},
        {text(EngineError::baseline_refresh_failed(IoError::changed_during_publication())),
            "替换已写入，但保存基线刷新失败；请重新打开：data length or modification time changed during publication"},
        {text(EngineError::baseline_refresh_failed(IoError::from_errno(ENOSPC))),
            "替换已写入，但保存基线刷新失败；请重新打开：磁盘空间不足"},
        {text(EngineError::io(IoError::invalid_checkpoint())), "恢复点内容已损坏或不是本程序写入的"},
        {text(EngineError::io(IoError::from_errno(EACCES))), "没有访问权限"},
        // A failure of the engine's own with no words of ours keeps its text.
        {text(EngineError::io(IoError::lock_poisoned())), "backing file lock poisoned"},
        {text(BulkError(EngineError::splits_crlf(4))), "编辑切断了 CRLF 换行（字节 4）"},
        {text(BulkError::io(IoError::from_errno(ENOENT))), "文件或文件夹不存在"},
        {text(BulkError::cancelled()), "批量任务已取消"},
        {text(BulkError::foreign_snapshot()), "批量快照属于其他文档"},
        {text(BulkError::scratch_limit()), "批量处理超出临时磁盘限额"},
        {text(BulkError::invalid_limit("regex state table")), "批量参数无效：regex state table"},
        {text(BulkError::invalid_pattern("unbalanced (")), "搜索表达式无效或不支持：unbalanced ("},
    });
}

// A default note gives an empty string, so there is nothing to show for it. `NotUpdated` is the
// one state here that appends an engine error. For open errors the step decides which member is
// read: `System` and `LockBusy` use the error code, `Open` and `Replay` the engine error. `Open`
// shows that error bare, while `Replay` puts a sentence in front saying the original and the
// differences are both kept.
TEST(ErrorTexts, RecoveryPoints)
{
    using engine::RecoveryNote;
    using engine::RecoveryState;
    using Step = engine::RecoveryOpenError::Step;
    // EWOULDBLOCK stands for a lock held elsewhere. Under `LockBusy` it ends in a fixed English
    // sentence instead of the usual wording for a system code.
    const std::error_code busy(EWOULDBLOCK, std::system_category());
    expect_texts({
        {text(RecoveryNote{}), ""},
        {text(RecoveryNote{RecoveryState::Restored, {}}), "已恢复差异"},
        {text(RecoveryNote{RecoveryState::Pending, {}}), "差异待写入"},
        {text(RecoveryNote{RecoveryState::Written, {}}), "差异已写入"},
        {text(RecoveryNote{RecoveryState::WriterGone, {}}), "差异写入服务已中断"},
        {text(RecoveryNote{RecoveryState::NotUpdated, EngineError::save_target_changed()}),
            "恢复点未更新：保存目标已变化，或不再指向已打开的文件"},
        {text(engine::RecoveryOpenError{Step::System, std::error_code(ENOENT, std::system_category()), {}}),
            "文件或文件夹不存在"},
        {text(engine::RecoveryOpenError{Step::LockBusy, busy, {}}),
            "无法独占该文档的恢复点：lock acquisition failed because the operation would block"},
        {text(engine::RecoveryOpenError{Step::Open, {}, EngineError::not_ordinary_file()}),
            "需要普通文件（不支持符号链接）"},
        {text(engine::RecoveryOpenError{Step::Replay, {}, EngineError::io(IoError::invalid_checkpoint())}),
            "无法恢复未合并的差异，原件和差异均已保留：恢复点内容已损坏或不是本程序写入的"},
    });
}

// Not every position reaches the user: `OutsideWindow` carries 7 but its text leaves it out, while
// `InvalidUtf8` prints its 2. A read failure normally shows the engine's own text, but an
// unexpected end of file gets wording that mentions the edit window. Both pattern errors share one
// message, so the user cannot tell an invalid expression from one the matcher gave up on.
TEST(ErrorTexts, EditsAndSearches)
{
    using large_editor::EditError;
    using Code = large_editor::EditErrorCode;
    expect_texts({
        {text(EditError{Code::TooManySelections}), "单次最多 256 个选区"},
        {text(EditError{Code::InvalidRange}), "编辑范围无效"},
        {text(EditError{Code::TransactionTooLarge}), "单次同步编辑：合计插入和合计删除各限 1 MiB；整笔未执行"},
        {text(EditError{Code::Misaligned}), "编辑范围未对齐字素边界；整笔未执行"},
        {text(EditError{Code::OutsideWindow, 7}), "字素边界超出当前 32 KiB 窗口，不能在此定位"},
        {text(EditError{Code::NoBoundary}), "无法定位字素"},
        {text(EditError{Code::InvalidUtf8, 2}), "字节 2 附近不是有效 UTF-8"},
        {text(EditError::read(EngineError::io(IoError::unexpected_eof()))), "读取编辑窗口时遇到意外 EOF"},
        {text(EditError::read(EngineError::backing_file_changed())), "原件已被外部修改；请重新打开原件，差异仍保留"},
        {text(find::PatternError::Invalid), "正则表达式无效"},
        {text(find::PatternError::GaveUp), "正则表达式无效"},
    });
}

} // namespace
} // namespace scrivlet::error_texts
