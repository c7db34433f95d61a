#pragma once

#include <string>

#include <tl/expected.hpp>

#include "src/util/atomic_write.h"

namespace scrivlet {

// The writes the program makes on its own, without a command of the user.
enum class WriteKind { Backup, Autosave, Session, Settings };

// Which kinds of write are failing now. A failing kind is shown once, and
// again only after one of its writes has succeeded in between, so a full
// disk does not bury the window in warnings. UI thread only.
class WriteFailures {
public:
    // True when this failure is the first since the kind last succeeded.
    bool fail(WriteKind kind);
    void succeed(WriteKind kind);

private:
    unsigned failing_ = 0;
};

// Logs every failure and warns in the first window once per failing kind,
// counted for that window.
void report_write(WriteKind kind, const tl::expected<void, WriteError>& result);

} // namespace scrivlet
