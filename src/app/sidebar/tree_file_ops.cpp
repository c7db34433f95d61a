/*
 * Creates, renames and deletes entries on disk for the folder tree and reports failures as text
 * for the user. A typed name passes through usable_name() first, then a test for an existing
 * entry, then a system operation that refuses to replace one. That last refusal is the one that
 * counts, since another process can add an entry after the test. No state is kept between calls.
 */
#include "src/app/sidebar/tree_file_ops.h"

#include "src/document/error_texts/error_texts.h"
#include "src/platform/durable_file.h"
#include "src/platform/unique_fd.h"
#include "src/util/unicode_class.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace scrivlet::sidebar {
namespace {

constexpr const char* bad_create_name = "名称不能为空或包含路径分隔符";
constexpr const char* create_exists = "同名条目已存在";
constexpr const char* bad_rename_name = "文件名不能为空或包含路径分隔符";
constexpr const char* rename_exists = "同名文件已存在";

// The trimmed name, or none when it is empty or could leave its folder.
std::optional<std::string> usable_name(std::string_view typed)
{
    std::string name(trim_white_space(typed));
    // The length of 3 is given explicitly because the third character is a NUL, at which a plain
    // literal would end.
    if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    return name;
}

bool exists_following_links(const fs::path& path)
{
    struct stat info {};
    // Every failure of stat() counts as absent, so a dangling link passes this test and is refused
    // later by the creating call.
    return ::stat(path.c_str(), &info) == 0;
}

// 0 on success, else the errno of the failure.
int create_on_disk(const fs::path& target, TreeCreateKind kind)
{
    // The modes are upper limits that the umask reduces: with 022, a folder gets 0755 and a file
    // 0644.
    if (kind == TreeCreateKind::Folder)
        return ::mkdir(target.c_str(), 0777) == 0 ? 0 : errno;
    // Exclusive: an entry of that name, a dangling link included, is refused.
    const platform::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    return fd ? 0 : errno;
}

} // namespace

tl::expected<fs::path, std::string> create_tree_entry(
    const fs::path& folder, std::string_view typed_name, TreeCreateKind kind)
{
    const auto name = usable_name(typed_name);
    if (!name)
        return tl::unexpected(std::string(bad_create_name));
    const fs::path target = folder / *name;
    if (exists_following_links(target))
        return tl::unexpected(std::string(create_exists));
    if (const int failure = create_on_disk(target, kind); failure != 0) {
        // An entry that appeared after the test, or a dangling link, gets the same text as one
        // found by the test.
        if (failure == EEXIST)
            return tl::unexpected(std::string(create_exists));
        return tl::unexpected(error_texts::system_error(failure));
    }
    return target;
}

tl::expected<std::optional<fs::path>, std::string> rename_tree_entry(const fs::path& path, std::string_view typed_name)
{
    const auto name = usable_name(typed_name);
    if (!name)
        return tl::unexpected(std::string(bad_rename_name));
    // Only the last component is replaced: /p/a.txt with the typed name b.txt becomes /p/b.txt.
    fs::path target = path;
    if (path.has_filename())
        target.replace_filename(*name);
    else
        target /= *name;
    // This comes before the existence test, which would find the entry itself and refuse its own
    // name as taken.
    if (target == path)
        return std::optional<fs::path>();
    if (exists_following_links(target))
        return tl::unexpected(std::string(rename_exists));
    if (const auto renamed = platform::rename_no_replace(path, target); !renamed) {
        if (renamed.error() == std::errc::file_exists) // appeared since the test above
            return tl::unexpected(std::string(rename_exists));
        return tl::unexpected(error_texts::system_error(renamed.error().value()));
    }
    return std::optional<fs::path>(target);
}

tl::expected<void, std::string> delete_tree_entry(const fs::path& path, bool is_dir)
{
    std::error_code error;
    if (is_dir) {
        // Descends into real folders only: a link inside goes as a link.
        fs::remove_all(path, error);
        // Some of the contents may already be gone when an error is reported.
        if (error)
            return tl::unexpected(error.message());
        return {};
    }
    // unlink() does not remove folders, so is_dir has to be true for a real one. For a link it
    // removes the link and leaves the target.
    if (::unlink(path.c_str()) != 0)
        return tl::unexpected(error_texts::system_error(errno));
    return {};
}

bool is_real_folder(const fs::path& path)
{
    std::error_code error;
    // symlink_status() does not follow a link in the last component. A missing path has another
    // type, so the answer is false and no exception is thrown.
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

} // namespace scrivlet::sidebar
