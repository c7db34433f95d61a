/*
 * Gives bulk-job tests their input and reads back the result. Text is written to a scratch file
 * and wrapped as a snapshot, a job consumes that snapshot, and a changed result is read from the
 * job's output descriptor. Failed checks here are non-fatal, so the calling test runs on and must
 * expect an empty or partial value.
 */
#include "bulk_test_support.h"

#include <fstream>

#include <gtest/gtest.h>

#include "engine/bulk/bulk_job.h"
#include "engine/storage/sources.h"
#include "src/platform/positioned_io.h"
#include "src/platform/secure_random.h"

namespace scrivlet::engine::testing {

BulkSnapshot snapshot_of(std::string_view text)
{
    auto file = create_scratch_file();
    EXPECT_TRUE(file);
    EXPECT_TRUE(platform::write_all_at(file->get(), 0, text));
    BulkSnapshot snapshot;
    snapshot.token = std::make_shared<DocumentToken>();
    snapshot.copy_file = std::move(*file);
    snapshot.length = text.size();
    return snapshot;
}

std::stop_token stopped_token()
{
    std::stop_source source;
    source.request_stop();
    // The token shares the stop state, so the request stays visible after the source is gone.
    return source.get_token();
}

std::string read_whole(int fd)
{
    std::string out;
    char buffer[65536];
    for (std::uint64_t offset = 0;;) {
        auto got = platform::read_at(fd, offset, buffer);
        EXPECT_TRUE(got);
        // Zero bytes means the end of the file; a failed read returns what was gathered so far.
        if (!got || *got == 0)
            return out;
        out.append(buffer, *got);
        offset += *got;
    }
}

JobText run_on_text(std::string_view text, const BulkRequest& request)
{
    auto output = run_bulk_job(snapshot_of(text), request);
    EXPECT_TRUE(output) << (output ? "" : output.error().message());
    if (!output)
        return {};
    JobText result;
    result.count = output->count;
    result.changed = output->changed;
    result.text = output->changed ? read_whole(output->output.get()) : std::string(text);
    // Also holds an unchanged job to reporting the input's size.
    EXPECT_EQ(result.text.size(), output->output_length);
    return result;
}

ScratchFolder::ScratchFolder()
    : path_(std::filesystem::temp_directory_path() / ("scrivlet-bulk-" + platform::random_alphanumeric(10)))
{
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::write(std::string_view name, std::string_view bytes) const
{
    auto path = path_ / name;
    // The temporary stream closes with this statement, so the bytes are written out before the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

} // namespace scrivlet::engine::testing
