#pragma once

#include <QString>

#include <functional>

namespace scrivlet {

class DocumentView;

struct FormatOutcome {
    // Outdated: the text was edited while it was formatted, so the result
    // was dropped.
    enum class Kind { Changed, Unchanged, Failed, Outdated };
    Kind kind = Kind::Unchanged;
    QString message; // Failed only
};

// Formats the document's editor text by its language on the background
// pool and hands the outcome to `done` on the UI thread. A changed text
// replaces the editor's in one step, with the cursor at the start, and only
// while the document is still at the revision the run started from. A newer
// run replaces a running one; closing the document cancels it.
void format_document(DocumentView& document, std::function<void(FormatOutcome)> done);

} // namespace scrivlet
