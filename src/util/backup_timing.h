#pragma once

// How soon after an edit each kind of document keeps a copy that survives a
// crash: the typing of at most this long is lost. The two kinds back up
// differently, so each has its own timing; they are named together so that
// whoever changes one sees the other.

#include <chrono>

namespace scrivlet::backup_timing {

// A text document writes its whole text to its backup file once this long
// has passed since the last edit.
inline constexpr std::chrono::milliseconds text_document_delay{2000};

// The engine's recovery writer appends the pending changes once typing has
// paused this long...
inline constexpr std::chrono::milliseconds engine_quiet{850};
// ...and, while typing goes on, at the latest this long after the first
// change not yet written.
inline constexpr std::chrono::milliseconds engine_longest{4000};

} // namespace scrivlet::backup_timing
