/*
 * Judges from a recorded list of file steps whether a file reached its place in a way that
 * survives a crash. It finds the last move to the target, then the nearest steps before and after
 * it on the same thread, and demands a file flush and a folder flush there. A failure carries the
 * whole list of steps in its message.
 */
#pragma once

#include "src/platform/durable_steps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace scrivlet::testing {

namespace detail {

inline const char* step_name(platform::DurableStep step)
{
    switch (step) {
    case platform::DurableStep::FileFlush: return "file flush";
    case platform::DurableStep::FolderFlush: return "folder flush";
    case platform::DurableStep::Move: return "move";
    }
    return "?";
}

inline std::string listing(const std::vector<platform::RecordedStep>& steps)
{
    std::string text;
    for (const auto& step : steps)
        text += std::string("\n  ") + step_name(step.step) + " " + step.path;
    return text;
}

// Makes two spellings of a path comparable. The weak form also takes paths whose end no longer
// exists, such as a file that has since been moved away.
inline std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::weakly_canonical(path, ignored);
}

} // namespace detail

// Whether the last file moved to `target` was put there so that a crash
// keeps it: on the thread that moved it, a file of the target's folder was
// flushed right before the move and the folder right after it.
inline ::testing::AssertionResult published_durably(
    const std::vector<platform::RecordedStep>& steps, const std::filesystem::path& target)
{
    using platform::DurableStep;
    const std::filesystem::path want = detail::resolved(target);
    std::optional<std::size_t> move;
    // Runs to the end without stopping, so a later move to the same target replaces an earlier
    // one.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].step == DurableStep::Move && detail::resolved(steps[i].path) == want)
            move = i;
    }
    if (!move)
        return ::testing::AssertionFailure() << "nothing was moved to " << target << detail::listing(steps);
    const std::thread::id thread = steps[*move].thread;
    const platform::RecordedStep* before = nullptr;
    // The index is unsigned, so it is tested before it is lowered: from a move at 2 the loop looks
    // at 1 and 0 and ends without wrapping. Steps of other threads in between are passed over.
    for (std::size_t i = *move; i-- > 0 && !before;) {
        if (steps[i].thread == thread)
            before = &steps[i];
    }
    const platform::RecordedStep* after = nullptr;
    for (std::size_t i = *move + 1; i < steps.size() && !after; ++i) {
        if (steps[i].thread == thread)
            after = &steps[i];
    }
    const std::filesystem::path folder = want.parent_path();
    // Only the folder of the flushed file is compared, as the file may bear another name before
    // the move.
    if (!before || before->step != DurableStep::FileFlush
        || detail::resolved(std::filesystem::path(before->path).parent_path()) != folder)
        return ::testing::AssertionFailure()
            << "no flush of the file before its move to " << target << detail::listing(steps);
    if (!after || after->step != DurableStep::FolderFlush || detail::resolved(after->path) != folder)
        return ::testing::AssertionFailure()
            << "no flush of the folder after the move to " << target << detail::listing(steps);
    return ::testing::AssertionSuccess();
}

} // namespace scrivlet::testing
