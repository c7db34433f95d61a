#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace scrivlet {

// The documents whose derived view (preview, table) is being built, kept
// in the profile so that a run that crashed or hung while building one
// lets the next run open that document without it. A clean end removes
// the file. Keys are "path:" + the file's path or "backup:" + a backup id.
class OpeningMarker {
public:
    explicit OpeningMarker(std::filesystem::path file) : file_(std::move(file)) {}

    // The keys a run left behind when it did not end cleanly.
    std::set<std::string> left_behind() const;
    void forget_left_behind() const;

    void begin(const std::string& key);
    void end(const std::string& key);
    // A clean end: nothing this process began is opening any more.
    void clear();

private:
    void write() const;

    std::filesystem::path file_;
    std::set<std::string> opening_;
};

std::string opening_key_for_path(const std::filesystem::path& path);
std::string opening_key_for_backup(const std::string& backup_id);

} // namespace scrivlet
