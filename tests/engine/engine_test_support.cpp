/*
 * Gives the engine tests their folders, files and documents, and ways to look inside the result.
 * Helpers that return a value report trouble by throwing, by a non-fatal failure or in the value
 * itself, because GoogleTest's ASSERT macros need a void function. The two checkpoint helpers form
 * a pair: one writes a file from a document, the other replays it onto a document opened afresh.
 */
#include "tests/engine/engine_test_support.h"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace scrivlet::engine::testing {

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the six X, so it needs a writable string.
    auto pattern = (std::filesystem::temp_directory_path() / "scrivlet-engine-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // Links in the temporary path are resolved, so that paths built from it can be compared with
    // the one a document reports.
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void touch_later(const std::filesystem::path& path, int seconds)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Starts from the file's own times: the access time goes back as it was, and the modification
    // time moves by whole seconds.
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec += seconds;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string document_text(const EngineDocument& document)
{
    std::string text;
    auto read = document.read(0, document.length(), text);
    if (!read)
        ADD_FAILURE() << read.error().message();
    return text;
}

namespace {

::testing::AssertionResult check_node(const TreeNode& node)
{
    if (node.is_leaf()) {
        if (node.level != 0 || node.len == 0 || node.child_count != 0)
            return ::testing::AssertionFailure() << "bad leaf";
        return ::testing::AssertionSuccess();
    }
    // Two or three children per node, and levels that fall by exactly one towards the leaves, put
    // all leaves at the same depth.
    if (node.child_count < 2 || node.child_count > 3)
        return ::testing::AssertionFailure() << "internal node with " << int(node.child_count) << " children";
    std::uint64_t sum = 0;
    for (const auto& child : node.child_list()) {
        if (!child || child->level + 1 != node.level)
            return ::testing::AssertionFailure() << "child level mismatch at level " << int(node.level);
        sum += child->len;
        if (auto inner = check_node(*child); !inner)
            return inner;
    }
    if (sum != node.len)
        return ::testing::AssertionFailure() << "length " << node.len << " but children sum to " << sum;
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult tree_is_balanced(const NodePtr& root)
{
    // No root means an empty document, which counts as balanced.
    return root ? check_node(*root) : ::testing::AssertionSuccess();
}

EngineDocument open_document(const std::filesystem::path& path)
{
    auto document = open_engine_storage(path);
    if (!document)
        throw std::runtime_error(document.error().message());
    return std::move(*document);
}

} // namespace scrivlet::engine::testing

#include "engine/storage/checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

namespace scrivlet::engine::testing {

void write_checkpoint_file(const EngineDocument& document, const std::filesystem::path& path)
{
    auto fingerprint = document_fingerprint(document);
    ASSERT_TRUE(fingerprint) << fingerprint.error().message();
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    // The ranges come from the baseline's tree, not from the current root: copies refer to the
    // base file, which does not hold unsaved edits.
    auto written = write_checkpoint(document, *fingerprint, collect_base_ranges(document.baseline()->root), fd.get());
    ASSERT_TRUE(written) << written.error().message();
}

tl::expected<std::string, EngineError> replayed_text(
    const std::filesystem::path& document_path, const std::filesystem::path& checkpoint)
{
    auto document = open_engine_storage(document_path);
    if (!document)
        return tl::unexpected(document.error());
    platform::UniqueFd fd(::open(checkpoint.c_str(), O_RDONLY | O_CLOEXEC));
    auto root = replay_checkpoint(*document, fd.get());
    if (!root)
        return tl::unexpected(root.error());
    document->install_replayed(*root);
    return document_text(*document);
}

} // namespace scrivlet::engine::testing
