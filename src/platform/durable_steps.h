#pragma once

#include <string>
#include <thread>
#include <vector>

namespace scrivlet::platform {

// The steps that make a written file durable and put it in its place. Every
// flush and every final move of a file goes through the functions below, so
// that a test can make one step fail (FailingStep) and check what a full or
// failing disk leaves behind, or record the steps taken (StepRecorder). Each returns 0, or -1 with errno set, like the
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

// A step that was carried out, with the file or folder it was for (a flush
// names its descriptor's file as /proc shows it, a move its target) and the
// thread that took it.
struct RecordedStep {
    DurableStep step;
    std::string path;
    std::thread::id thread;
};

// While one exists, every step that succeeds is recorded, in the order the
// steps ran, so that a test can require a publication to flush its file,
// move it into place and flush the folder. Meant for tests; one at a time.
class StepRecorder {
public:
    StepRecorder();
    ~StepRecorder();
    StepRecorder(const StepRecorder&) = delete;
    StepRecorder& operator=(const StepRecorder&) = delete;

    std::vector<RecordedStep> steps() const;
};

} // namespace scrivlet::platform
