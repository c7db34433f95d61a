#include "src/platform/durable_file.h"

#include "src/platform/durable_steps.h"
#include "src/platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace scrivlet::platform {

std::string error_text(int error_number)
{
    // The user reads these in the program's own language; the number stays
    // for errors the table does not name.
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
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENOMEM: return "内存不足";
    case EFBIG: return "文件过大";
    case EXDEV: return "不能跨文件系统移动";
    case ENOTEMPTY: return "文件夹不为空";
    case EINVAL: return "参数无效";
    case EAGAIN: return "资源暂时不可用";
    case ENXIO: return "设备或地址不存在";
    case ENODEV: return "设备不存在";
    case ECONNREFUSED: return "连接被拒绝";
    case ETIMEDOUT: return "操作超时";
    case EINTR: return "操作被中断";
    case ESTALE: return "网络文件句柄已失效";
    default: break;
    }
    return "系统错误（代码 " + std::to_string(error_number) + "）";
}

IoResult flush_file(int fd)
{
    if (sync_descriptor(fd) != 0)
        return tl::unexpected("fsync: " + error_text(errno));
    return {};
}

IoResult flush_directory(const std::filesystem::path& directory)
{
    const auto folder = directory.empty() ? std::filesystem::path(".") : directory;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return tl::unexpected("open folder: " + error_text(errno));
    return flush_file(fd.get());
}

IoResult rename_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (move_replacing(from.c_str(), to.c_str()) != 0)
        return tl::unexpected("rename: " + error_text(errno));
    return flush_directory(to.parent_path());
}

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (move_not_replacing(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Filesystems without RENAME_NOREPLACE: a hard link fails when the
    // target exists, which gives the same guarantee.
    if (link_not_replacing(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

IoResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (const int error = move_no_replace(from, to); error != 0)
        return tl::unexpected("rename: " + error_text(error));
    return flush_directory(to.parent_path());
}

} // namespace scrivlet::platform
