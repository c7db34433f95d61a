/*
 * Runs the jobs that rewrite a file in place or copy it, and checks what is on disk afterwards.
 * The usual path is to write a file into a TempFolder, start the job through run or run_stream_op,
 * or through indexed and save_copy_task, and then compare the result, the target's bytes and the
 * folder. A failed job must leave the target as it found it, apart from what the test itself did
 * to it, and leftovers must find no temporary. Stops and changes in mid-job are made from the
 * progress callback. The last test kills the writer instead.
 */
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/io/large_file/ops.h"

#include "tests/io/large_file/test_files.h"
#include "tests/support/kill_at_random.h"

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sys/stat.h>

namespace scrivlet::large_file {
namespace {

using testing::TempFolder;

// One file's content before and after an operation. The count is what the job reports: matches
// replaced or lines dropped, and 0 for a sort.
struct OpCase {
    const char* name;
    StreamOp op;
    std::string query;
    std::string replacement;
    std::string input;
    std::string output;
    std::uint64_t count;
};

std::vector<std::filesystem::path> leftovers(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".scrivlet-"))
            found.push_back(entry.path());
    }
    return found;
}

// Builds a job that nothing can stop, as the empty stop token has no source behind it. It has no
// progress callback and no expected version either, so tests that need those call run_stream_op
// themselves.
Result<std::uint64_t> run(const std::filesystem::path& target, StreamOp op, std::string query = {},
    std::string replacement = {}, const StreamLimits& limits = {})
{
    return run_stream_op(StreamJob{target, std::move(query), std::move(replacement), {}, op}, limits);
}

TEST(OpsTest, WritesBackByteForByte)
{
    // A filler of 1 MiB, cut short to place a match over that offset. With 3 bytes cut, NEEDLE has
    // three bytes before the 1 MiB mark and three after it; with 1 byte cut, the first three-byte
    // character has one before and two after.
    const std::string window(1 << 20, 'w');
    // Matches are taken from the left and do not overlap: in "aaa" the query "aa" matches at 0 and
    // the last 'a' stays, giving "ba" and a count of 1. A '\r' belongs to its line, so "a" and
    // "a\r" are different lines and sort as "a", "a\r", "ab". A missing final break stays missing,
    // whichever line ends up last.
    const OpCase cases[] = {
        {"sort", StreamOp::SortLines, "", "", "b\na\n", "a\nb\n", 0},
        {"sort_no_final_break", StreamOp::SortLines, "", "", "b\na", "a\nb", 0},
        {"sort_empty_line_first", StreamOp::SortLines, "", "", "b\n\na\n", "\na\nb\n", 0},
        {"sort_prefix_first", StreamOp::SortLines, "", "", "ab\na\r\na\n", "a\na\r\nab\n", 0},
        {"sort_keeps_bom", StreamOp::SortLines, "", "",
            "\xEF\xBB\xBF"
            "b\na\n",
            "\xEF\xBB\xBF"
            "a\nb\n",
            0},
        {"dedup", StreamOp::DedupLines, "", "", "a\nb\na\n", "a\nb\n", 1},
        {"dedup_cr_differs", StreamOp::DedupLines, "", "", "a\r\na", "a\r\na", 0},
        {"dedup_keeps_first", StreamOp::DedupLines, "", "", "c\na\nc\nb\na\nc", "c\na\nb", 3},
        {"replace", StreamOp::ReplaceAll, "aa", "b", "aaa", "ba", 1},
        {"replace_grows", StreamOp::ReplaceAll, "\n", "\r\n", "x\ny\n", "x\r\ny\r\n", 2},
        {"replace_across_window", StreamOp::ReplaceAll, "NEEDLE", "-", window.substr(3) + "NEEDLE" + "z",
            window.substr(3) + "-z", 1},
        {"replace_character_across_window", StreamOp::ReplaceAll, "中", "z", window.substr(1) + "中中",
            window.substr(1) + "zz", 2},
        {"replace_every_byte_over_blocks", StreamOp::ReplaceAll, "w", "v", "w" + window + window + "w",
            "v" + std::string(2 << 20, 'v') + "v", (2 << 20) + 2},
        {"replace_keeps_bom", StreamOp::ReplaceAll, "a", "b",
            "\xEF\xBB\xBF"
            "aa",
            "\xEF\xBB\xBF"
            "bb",
            2},
        {"replace_empty_file", StreamOp::ReplaceAll, "a", "b", "", "", 0},
        {"sort_empty_file", StreamOp::SortLines, "", "", "", "", 0},
        {"dedup_empty_file", StreamOp::DedupLines, "", "", "", "", 0},
    };
    TempFolder folder;
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.write(c.name, c.input);
        const auto count = run(path, c.op, c.query, c.replacement);
        ASSERT_TRUE(count) << int(count.error().failure);
        EXPECT_EQ(*count, c.count);
        EXPECT_EQ(testing::read_file(path), c.output);
    }
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

// Beyond the memory limit lines are sorted by an external merge; the result
// must be what the in-memory sort gives.
TEST(OpsTest, ExternalMergeMatchesTheInMemorySort)
{
    std::mt19937 random(11);
    std::string text;
    // At most 24 different lines occur: 4 letters, 3 lengths, 2 endings. Deduplicating therefore
    // drops at least 4976 of the 5000, and equal lines are spread over the whole text.
    for (int i = 0; i < 5000; ++i) {
        text += std::string(1 + random() % 3, static_cast<char>('a' + random() % 4));
        text += random() % 7 == 0 ? "\r\n" : "\n";
    }
    TempFolder folder;
    const StreamLimits tiny{24 * 100};
    for (const StreamOp op : {StreamOp::SortLines, StreamOp::DedupLines}) {
        const auto in_memory = folder.write("memory", text);
        const auto merged = folder.write("merged", text);
        const auto memory_count = run(in_memory, op);
        const auto merged_count = run(merged, op, {}, {}, tiny);
        ASSERT_TRUE(memory_count && merged_count);
        EXPECT_EQ(*memory_count, *merged_count);
        EXPECT_EQ(testing::read_file(merged), testing::read_file(in_memory));
    }
    std::vector<std::string> lines;
    // Splits at '\n' alone, so a '\r' stays in its line and takes part in the order. The text ends
    // in '\n', so find has a match on each round.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::stable_sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& line : lines)
        sorted += line + "\n";
    // Comparing the two sorts with each other would miss a mistake they share, so the merged
    // result is also held against an order made here.
    const auto path = folder.write("check", text);
    ASSERT_TRUE(run(path, StreamOp::SortLines, {}, {}, tiny));
    EXPECT_EQ(testing::read_file(path), sorted);
}

TEST(OpsTest, RefusesWhatItCannotWriteBackSafely)
{
    TempFolder folder;
    std::string gbk;
    for (int i = 0; i < 50; ++i)
        gbk += "\xD6\xD0\xCE\xC4\xB1\xE0\xC2\xEB\n";
    // Without a mark this is valid UTF-8 full of NUL bytes, so it is refused as HasNul and not as
    // NotUtf8.
    const auto utf16 = folder.write("utf16", testing::utf16(u"ascii text\n", true));
    const auto gbk_file = folder.write("gbk", gbk);
    const auto read_only = folder.write("read_only", "b\na\n");
    ::chmod(read_only.c_str(), 0444);
    const auto link = folder.path() / "link";
    std::filesystem::create_symlink(read_only, link);
    const auto plain = folder.write("plain", "b\na\n");
    // Found only once the first megabyte was written out.
    const auto late_invalid = folder.write("late_invalid", std::string(3 << 20, 'a') + "\xFF");
    const auto late_nul = folder.write("late_nul", std::string(3 << 20, 'a') + '\0');

    struct Refusal {
        std::filesystem::path target;
        StreamOp op;
        std::string query;
        Failure failure;
    };
    const Refusal refusals[] = {
        {plain, StreamOp::ReplaceAll, "", Failure::EmptyQuery},
        {late_invalid, StreamOp::ReplaceAll, "a", Failure::NotUtf8},
        {late_nul, StreamOp::ReplaceAll, "a", Failure::HasNul},
        {utf16, StreamOp::ReplaceAll, "a", Failure::HasNul},
        {gbk_file, StreamOp::ReplaceAll, "a", Failure::NotUtf8},
        {utf16, StreamOp::SortLines, "", Failure::HasNul},
        {gbk_file, StreamOp::SortLines, "", Failure::NotUtf8},
        {read_only, StreamOp::SortLines, "", Failure::NotWritable},
        {link, StreamOp::SortLines, "", Failure::NotWritable},
        {folder.path(), StreamOp::SortLines, "", Failure::NotWritable},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.target.filename().string() + " " + std::to_string(int(refusal.failure)));
        // is_regular_file follows the link, so the bytes compared for it are those of the
        // read-only file it points to. The folder has no bytes to read; its empty string skips the
        // comparison below.
        const std::string before =
            std::filesystem::is_regular_file(refusal.target) ? testing::read_file(refusal.target) : std::string();
        const auto result = run(refusal.target, refusal.op, refusal.query);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().failure, refusal.failure);
        if (!before.empty()) {
            EXPECT_EQ(testing::read_file(refusal.target), before);
        }
    }
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

// What the sniffed head already tells: a byte-order mark of UTF-16 or a
// head that is not UTF-8 cannot be written back; anything else only the
// write-back can tell.
TEST(OpsTest, SomeRefusalsAreCertainFromTheSniffedEncoding)
{
    struct Case {
        TextEncoding sniffed;
        std::uint64_t length;
        bool refused;
    };
    // The UTF-16 file of 2 bytes has room for nothing but its mark and is refused all the same, as
    // 0xFF and 0xFE occur in no UTF-8 text. The legacy file of 0 bytes is not: it holds nothing
    // that could be invalid.
    const Case cases[] = {
        {TextEncoding::with_tag(EncodingTag::Utf16Le), 2, true},
        {TextEncoding::with_tag(EncodingTag::Utf16Be), 100, true},
        {TextEncoding::legacy("GBK"), 100, true},
        {TextEncoding::legacy("windows-1252"), 0, false},
        {TextEncoding::utf8(), 100, false},
        {TextEncoding::with_tag(EncodingTag::Utf8Bom), 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sniffed.display_name()) + " " + std::to_string(c.length));
        const auto refusal = certain_write_back_refusal(c.sniffed, c.length);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(refusal->failure, Failure::NotUtf8);
        }
    }
}

TEST(OpsTest, CancelledJobLeavesTheTargetAlone)
{
    TempFolder folder;
    const auto path = folder.write("text", "b\na\n");
    std::stop_source stop;
    // The stop is already requested when the job starts, so it must end as Cancelled even with
    // only two lines to sort.
    stop.request_stop();
    const auto result = run_stream_op(StreamJob{path, {}, {}, stop.get_token(), StreamOp::SortLines});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, Failure::Cancelled);
    EXPECT_EQ(testing::read_file(path), "b\na\n");

    // A stop requested while the job runs ends every kind of job the same way.
    std::string text;
    // About 2.7 MB, which has to be enough for a progress report before the job is done: the stop
    // below is requested from that report and would otherwise come too late.
    for (int i = 0; i < 300'000; ++i)
        text += "line " + std::to_string(i % 1000) + "\n";
    for (const StreamOp op : {StreamOp::ReplaceAll, StreamOp::SortLines, StreamOp::DedupLines}) {
        SCOPED_TRACE(static_cast<int>(op));
        folder.write("text", text);
        std::stop_source running;
        const auto stopped = run_stream_op(
            StreamJob{path, "line", "row", running.get_token(), op, [&](float) { running.request_stop(); }});
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().failure, Failure::Cancelled);
        EXPECT_EQ(testing::read_file(path), text);
    }
}

// Another program changing the file while the job reads it stops the job:
// the other program's content stays, and nothing is written over it.
TEST(OpsTest, StopsWhenTheFileChangesMeanwhile)
{
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 300'000; ++i)
        text += "line " + std::to_string(i % 1000) + "\n";
    const auto path = folder.write("text", text);
    // Truncating alters the very file the job has open. The rename below leaves that file whole
    // and puts another one under the path, so the bytes the job reads would show it nothing wrong.
    const auto truncate = [&] { ASSERT_EQ(::truncate(path.c_str(), 100), 0); };
    const std::string theirs = "saved by someone else\n";
    const auto replace = [&] { std::filesystem::rename(folder.write("theirs", theirs), path); };
    struct Change {
        const char* name;
        StreamOp op;
        std::function<void()> act;
        std::string after;
    };
    const Change changes[] = {
        {"truncated_during_replace", StreamOp::ReplaceAll, truncate, text.substr(0, 100)},
        {"truncated_during_sort", StreamOp::SortLines, truncate, text.substr(0, 100)},
        {"replaced_during_dedup", StreamOp::DedupLines, replace, theirs},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        folder.write("text", text);
        bool acted = false;
        StreamJob job{path, "line", "row", {}, change.op, [&](float) {
                          // exchange returns the old value, so the change is made at the first
                          // report and not repeated at later ones.
                          if (!std::exchange(acted, true))
                              change.act();
                      }};
        const auto result = run_stream_op(job);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().failure, Failure::FileChanged);
        EXPECT_EQ(testing::read_file(path), change.after);
        EXPECT_TRUE(leftovers(folder.path()).empty());
    }
}

// A job given the version its viewer showed writes nothing over another
// program's change made since; without one it rewrites what is there now.
TEST(OpsTest, RewritesOnlyTheVersionItWasShown)
{
    TempFolder folder;
    const auto path = folder.write("text", "b\na\n");
    const auto append = [&] { std::ofstream(path, std::ios::app) << "c\na\n"; };
    const auto replace = [&] { std::filesystem::rename(folder.write("theirs", "d\nc\n"), path); };
    struct Change {
        const char* name;
        std::function<void()> act;
        std::string theirs;
        std::string rewritten;
    };
    // "b\na\n" and "d\nc\n" are both 4 bytes long, so the size alone cannot reveal the replaced
    // file. The appended one grows to 8 bytes.
    const Change changes[] = {
        {"appended", append, "b\na\nc\na\n", "a\na\nb\nc\n"},
        {"replaced", replace, "d\nc\n", "c\nd\n"},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        folder.write("text", "b\na\n");
        // Has to be taken before the change; afterwards it would describe the other program's
        // version and the job would run.
        const platform::FileStatus shown = testing::open_file(path).opened_status();
        change.act();
        StreamJob job{path, {}, {}, {}, StreamOp::SortLines};
        job.expected_version = shown;
        const auto refused = run_stream_op(job);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().failure, Failure::FileChanged);
        EXPECT_EQ(testing::read_file(path), change.theirs);
        EXPECT_TRUE(leftovers(folder.path()).empty());

        job.expected_version.reset();
        ASSERT_TRUE(run_stream_op(job));
        EXPECT_EQ(testing::read_file(path), change.rewritten);
    }
    // The version shown is the one there: the job runs.
    folder.write("text", "b\na\n");
    StreamJob job{path, {}, {}, {}, StreamOp::SortLines};
    job.expected_version = testing::open_file(path).opened_status();
    ASSERT_TRUE(run_stream_op(job));
    EXPECT_EQ(testing::read_file(path), "a\nb\n");
}

TEST(OpsTest, WriteBackKeepsThePermissions)
{
    TempFolder folder;
    const auto path = folder.write("text", "b\na\n");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(run(path, StreamOp::SortLines));
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type, which st_mode also holds. A write-back that put a new file in
    // place without carrying the mode over would show up here.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

std::unique_ptr<SharedLargeFile> indexed(const std::filesystem::path& path)
{
    auto shared = std::make_unique<SharedLargeFile>(testing::open_file(path));
    // ASSERT returns without a value and so works only in void functions. With EXPECT a failed
    // index is recorded and the caller still gets its object.
    EXPECT_TRUE(build_line_index_task(*shared, {}));
    return shared;
}

TEST(SaveCopyTest, WritesUtf8WithLineFeeds)
{
    TempFolder folder;
    // Unlike a write-back, a copy ends its last line with '\n' even where the source has none.
    // Both sources hold the same three lines, so one expected text serves for CRLF and for UTF-16,
    // whose mark is not copied.
    const std::string expected = "a\xC3\xA9\n\xE4\xB8\x8A\nlast\n";
    const auto crlf = folder.write("crlf", "a\xC3\xA9\r\n\xE4\xB8\x8A\r\nlast");
    const auto utf16 = folder.write("utf16", "\xFF\xFE" + testing::utf16(u"a\u00E9\r\n\u4E0A\nlast", true));
    for (const auto& source : {crlf, utf16}) {
        const auto target = folder.path() / "copy.txt";
        auto shared = indexed(source);
        float last_progress = 0;
        ASSERT_TRUE(save_copy_task(target, *shared, {}, [&](float value) { last_progress = value; }));
        EXPECT_EQ(testing::read_file(target), expected);
        EXPECT_FLOAT_EQ(last_progress, 1.0F);
    }
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

// A file of many CRLF lines, over many copy blocks and line batches, is
// copied with line feeds only, whichever road its encoding takes.
TEST(SaveCopyTest, ALargeCrlfFileIsCopiedWithLineFeeds)
{
    std::string expected;
    std::u16string wide;
    for (int i = 0; i < 150'000; ++i) {
        const std::string line = "line " + std::to_string(i);
        expected += line + "\n";
        // Each char becomes one UTF-16 unit, which is right only because the lines are plain
        // ASCII.
        wide += std::u16string(line.begin(), line.end()) + u"\r\n";
    }
    std::string crlf;
    for (const char c : expected)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    TempFolder folder;
    const std::pair<const char*, std::string> sources[] = {
        {"utf8", crlf},
        {"utf8 with a mark", "\xEF\xBB\xBF" + crlf},
        {"utf16", "\xFF\xFE" + testing::utf16(wide, true)},
    };
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        const auto target = folder.path() / "copy.txt";
        auto shared = indexed(folder.write(name, bytes));
        ASSERT_TRUE(save_copy_task(target, *shared));
        // EXPECT_TRUE on the comparison keeps a failure from printing both texts, which run to
        // megabytes.
        EXPECT_TRUE(testing::read_file(target) == expected);
    }
}

TEST(SaveCopyTest, CopyOntoTheViewedFileKeepsTheViewWorking)
{
    std::string text;
    for (int i = 0; i < 20'000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    TempFolder folder;
    const auto path = folder.write("viewed", text);
    auto shared = indexed(path);
    ASSERT_TRUE(save_copy_task(path, *shared));
    EXPECT_EQ(testing::read_file(path).size(), text.size() - 20'000);
    auto file = shared->lock();
    EXPECT_EQ(*file->lines(19'999, 20'000), "line 19999\n");
}

TEST(SaveCopyTest, FailsWithoutTouchingTheTarget)
{
    TempFolder folder;
    const auto target = folder.write("target", "keep me");
    SharedLargeFile unindexed(testing::open_file(folder.write("source", "x\n")));
    const auto result = save_copy_task(target, unindexed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, Failure::IndexNotReady);

    const auto source = folder.write("shrinks", std::string(200'000, 'x') + "\n");
    auto shared = indexed(source);
    // Cuts the source after it was indexed: the index covers 200,001 bytes and the file has 10.
    // The target's bytes are checked once, after both failures.
    ASSERT_EQ(::truncate(source.c_str(), 10), 0);
    const auto changed = save_copy_task(target, *shared);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().failure, Failure::FileChanged);
    EXPECT_EQ(testing::read_file(target), "keep me");
    EXPECT_TRUE(leftovers(folder.path()).empty());
}

// A UTF-8 file is copied in blocks without decoding, by the kernel where the
// bytes stay as they are (the whole text when the index found it plain); the
// copy must still be what decoding every line gives, at block edges too, and
// also on another file system, where the kernel refuses to copy and the
// bytes are written.
TEST(SaveCopyTest, Utf8CopyEqualsTheDecodedLines)
{
    const std::string block(8 << 20, 'b');
    // Fills the 8192-byte sample with ASCII, so the invalid bytes that follow do not keep the file
    // from being sniffed as UTF-8.
    const std::string sniffed(8192, 'a');
    // The flag is the expected plain_utf8, true here for valid UTF-8 without a '\r'. The filler is
    // cut so that something falls on the 8 MiB edge. With one byte off, '\r' is the last byte
    // before it and '\n' the first after; with two off, the three-byte character straddles it;
    // with three off, that character ends exactly there. With the 3-byte mark and four off, the
    // edge comes after the first byte of the four-byte character.
    const std::vector<std::pair<std::string, bool>> texts = {
        {"a\r\nb\rc\r\r\nd\r", false},
        {"\xEF\xBB\xBFx\r\ny", false},
        {sniffed + "\nbad \xFF\xC3 bytes\r\n\xE4\xB8", false},
        {block.substr(1) + "\r\nnext\n", false},
        {block.substr(2) + "\xE4\xB8\xAD\r\n", false},
        {block.substr(0) + "\r", false},
        {block.substr(3) + "\xE4\xB8\xAD\nnext\n", true},
        {"\xEF\xBB\xBF" + block.substr(4) + "\xF0\x9F\x98\x80 end", true},
    };
    TempFolder folder;
    std::vector<std::filesystem::path> targets = {folder.path() / "copy.txt"};
    std::optional<TempFolder> elsewhere;
    struct stat here {
    }, shm{};
    // Where /dev/shm is missing or on the same device as the folder, the loop below runs with the
    // first target only.
    if (::stat("/dev/shm", &shm) == 0 && ::stat(folder.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
        elsewhere.emplace("/dev/shm");
        targets.push_back(elsewhere->path() / "copy.txt");
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto source = folder.write("source" + std::to_string(i), texts[i].first);
        auto shared = indexed(source);
        EXPECT_EQ(shared->index()->plain_utf8, texts[i].second);
        const std::uint64_t lines = shared->index()->line_count;
        // The locked view is a temporary that is gone at the end of this statement, so the test
        // does not hold it while the copy runs.
        const std::string expected = *shared->lock()->lines(0, lines);
        for (const auto& target : targets) {
            SCOPED_TRACE(target.string() + " " + std::to_string(i));
            ASSERT_TRUE(save_copy_task(target, *shared));
            EXPECT_TRUE(testing::read_file(target) == expected);
        }
    }
}

// Killing a write-back or a copy at any moment leaves the old or the new
// file and no temporary beside it.
TEST(KilledWriterTest, SortAndCopyLeaveTheOldOrTheNewFile)
{
    std::string text;
    std::string sorted_lines;
    std::vector<std::string> lines;
    for (int i = 0; i < 20'000; ++i)
        lines.push_back("line " + std::to_string((i * 7919) % 20'000) + " of a text to sort");
    // Has to be joined before the sort below, which reorders the lines in place.
    for (const auto& line : lines)
        text += line + "\n";
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines)
        sorted_lines += line + "\n";

    TempFolder folder;
    const auto target = folder.path() / "big.txt";
    scrivlet::testing::expect_kill_leaves_old_or_new(
        target, text, sorted_lines, [&] { return run(target, StreamOp::SortLines).has_value(); });

    const auto source = folder.write("source.txt", text);
    auto shared = indexed(source);
    const auto copy = folder.path() / "copy.txt";
    // The source has line feeds only and ends in one, so a finished copy equals it byte for byte.
    // The index is built beforehand, which leaves just the copy itself in the callback.
    scrivlet::testing::expect_kill_leaves_old_or_new(
        copy, "old copy", text, [&] { return save_copy_task(copy, *shared).has_value(); });
}

} // namespace
} // namespace scrivlet::large_file
