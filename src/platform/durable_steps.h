#pragma once

namespace scrivlet::platform {

// The steps that make a written file durable and put it in its place. Every
// flush and every final move of a file goes through the functions below, so
// that a test can make one step fail (FailingStep) and check what a full or
// failing disk leaves behind. Each returns 0, or -1 with errno set, like the
// system call it wraps.
enum class DurableStep { FileFlush, FolderFlush, Move };

// fsync: a FolderFlush when `fd` is a folder, else a FileFlush.
int sync_descriptor(int fd);
// rename: replaces whatever stands at `to`.
int move_replacing(const char* from, const char* to);
// renameat2 with RENAME_NOREPLACE: fails with EEXIST when `to` exists.
int move_not_replacing(const char* from, const char* to);
// link, or linkat following a /proc descriptor link: names the file at `to`
// when nothing stands there.
int link_not_replacing(const char* from, const char* to);

// While one exists, every call of `step` fails with `error_number`. Meant
// for tests; one per step at a time.
class FailingStep {
public:
    FailingStep(DurableStep step, int error_number);
    ~FailingStep();
    FailingStep(const FailingStep&) = delete;
    FailingStep& operator=(const FailingStep&) = delete;

private:
    DurableStep step_;
};

} // namespace scrivlet::platform
