#pragma once

#include <QString>

#include <tl/expected.hpp>

namespace scrivlet {

class DocumentView;

// Formats the document's editor text by its language. Success tells whether
// the text changed (it is replaced in one step, with the cursor at the
// start); a failure carries the message and leaves the editor alone.
tl::expected<bool, QString> format_document(DocumentView& document);

} // namespace scrivlet
