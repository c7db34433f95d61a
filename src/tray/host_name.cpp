/*
 * Derives the tray host's name and the socket path that carries it. The name depends only on the
 * executable path and configuration folder, so separate processes reach the same one without
 * talking to each other. The folder comes from the environment or falls back to a per-user one,
 * and either must pass the same privacy check before it is used.
 */
#include "src/tray/host_name.h"

#include <cstdint>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/document/error_texts/error_texts.h"
#include "src/util/profile_dirs.h"
#include "src/util/utf8.h"

namespace scrivlet::tray {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325;
constexpr std::uint64_t fnv_prime = 0x100000001b3;

void hash_bytes(std::uint64_t& hash, std::string_view bytes)
{
    for (const char byte : bytes) {
        // FNV-1a mixes the byte in before multiplying. Without the cast, a byte from 0x80 up could
        // be sign-extended and flip the upper bits of the hash too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= fnv_prime;
    }
}

std::string executable_path()
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.native();
}

// Owned by this user, a real folder and closed to everyone else.
bool is_private_folder(const fs::path& folder)
{
    struct stat status {};
    // lstat does not follow a link, so a symbolic link to a folder fails the folder test below.
    // Mode 0700 passes; 0750 does not, as 077 covers every group and other bit.
    if (::lstat(folder.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

tl::expected<fs::path, std::string> host_folder(FolderUse use)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime))
        return fs::path(runtime);

    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    const fs::path folder = (error ? fs::path("/tmp") : temporary) / fmt::format("scrivlet-{}", ::geteuid());
    // An existing folder is no error here, since an earlier start may have made it; whose it is
    // gets settled by the check after this.
    if (use == FolderUse::CreateMissing && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return tl::unexpected("cannot create " + folder.native() + ": " + error_texts::system_error(errno));
    // Must follow mkdir, as the name may already belong to someone else. With FolderUse::Existing
    // a missing folder ends here too.
    if (!is_private_folder(folder))
        return tl::unexpected("not a private folder of this user: " + folder.native());
    return folder;
}

} // namespace

std::string tray_host_class_name(std::string_view executable_path, std::string_view config_folder)
{
    std::uint64_t hash = fnv_offset_basis;
    hash_bytes(hash, executable_path);
    hash_bytes(hash, config_folder);
    return fmt::format("ScrivletTrayHost-{:016x}", hash);
}

std::string tray_host_class_name()
{
    return tray_host_class_name(utf8::to_valid(executable_path()), utf8::to_valid(config_dir().native()));
}

tl::expected<fs::path, std::string> tray_host_socket_path(FolderUse use)
{
    return host_folder(use).map([](const fs::path& folder) { return folder / tray_host_class_name(); });
}

} // namespace scrivlet::tray
