#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::bench {

// The load average of the last minute: how busy the machine was around a
// figure.
double load_average();

// Runs a program (no shell) with its standard output sent to `output`, in
// the C locale; its wall time in seconds, or a negative value when it could
// not run or failed. Output goes to a file because some tools stop at the
// first match when they see it is /dev/null.
double time_command(const std::vector<std::string>& argv, const std::filesystem::path& output);

// Runs a command line through sh, as time_command does.
double time_shell(const std::string& command, const std::filesystem::path& output);

std::string shell_quote(std::string_view text);

// Makes the next read of `path` come from the disk by dropping the file's
// pages, and only those: dropping the whole cache of a busy machine makes
// every other process read its files again at once, and whichever run came
// first after the drop paid for that, not for reading the file.
void drop_file_pages(const std::filesystem::path& path);

// Removes a file and waits until the file system has freed its blocks: a
// removed gigabyte is given back to the disk by the next sync, which would
// otherwise fall into whichever timed job syncs next (`cp` + `sync`, a save).
void remove_settled(const std::filesystem::path& path);

} // namespace scrivlet::bench
