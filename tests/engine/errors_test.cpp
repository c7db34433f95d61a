#include "engine/errors.h"

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

struct Translation {
    std::string english;
    std::string chinese;
};

TEST(EngineErrors, DisplayTextsAndTheirTranslations)
{
    const Translation cases[] = {
        {EngineError::stale_version(3, 5).message(), "文档版本已变化（期望 3，当前 5）"},
        {EngineError::invalid_range(10, 4, 8).message(), "字节范围 10..4 超出长度 8"},
        {EngineError::overflow().message(), "文档长度或版本号已超出可表示范围"},
        {EngineError::invalid_utf8_source().message(), "编辑要求源文件是有效的 UTF-8"},
        {EngineError::not_char_boundary(7).message(), "字节位置 7 落在 UTF-8 字符内部"},
        {EngineError::splits_crlf(2).message(), "编辑切断了 CRLF 换行（字节 2）"},
        {EngineError::not_ordinary_file().message(), "需要普通文件（不支持符号链接）"},
        {EngineError::backing_file_changed().message(), "原件已被外部修改；请重新打开原件，差异仍保留"},
        {EngineError::save_target_changed().message(), "保存目标已变化，或不再指向已打开的文件"},
        {EngineError::save_refused().message(), "只读或不支持的文件模式不可普通保存"},
        {EngineError::baseline_refresh_failed(IoError::changed_during_publication()).message(),
            "替换已写入，但保存基线刷新失败；请重新打开：data length or modification time changed during publication"},
        {EngineError::io(IoError::invalid_checkpoint()).message(), "恢复点内容已损坏或不是本程序写入的"},
        {BulkError::cancelled().message(), "批量任务已取消"},
        {BulkError::foreign_snapshot().message(), "批量快照属于其他文档"},
        {BulkError::scratch_limit().message(), "批量处理超出临时磁盘限额"},
        {BulkError::invalid_limit("regex state table").message(), "批量参数无效：regex state table"},
        {BulkError::invalid_pattern("unbalanced (").message(), "搜索表达式无效或不支持：unbalanced ("},
    };
    for (const auto& test : cases)
        EXPECT_EQ(localize_engine_error(test.english), test.chinese) << test.english;

    EXPECT_EQ(EngineError::stale_version(3, 5).message(), "stale document version 3; current version is 5");
    EXPECT_EQ(EngineError::invalid_range(10, 4, 8).message(), "byte range 10..4 is invalid for length 8");
}

TEST(EngineErrors, UnknownTextsPassThrough)
{
    for (const char* text : {"", "Permission denied", "backing file lock poisoned",
             "data length or modification time changed during publication", "stale document version 3",
             "byte range 1..2", "byte offset 1 is inside"}) {
        EXPECT_EQ(localize_engine_error(text), text);
    }
}

TEST(EngineErrors, BulkErrorsShareTheEngineCodes)
{
    const BulkError wrapped = EngineError::splits_crlf(4);
    EXPECT_EQ(wrapped.code(), 6);
    EXPECT_EQ(wrapped.message(), "visible edit splits CRLF at byte 4");
    EXPECT_EQ(BulkError::io(IoError::from_errno(2)).code(), 12);
    EXPECT_EQ(BulkError::invalid_pattern("x").code(), 17);
}

} // namespace
} // namespace scrivlet::engine
