#pragma once

#include "src/document/document_status.h"

namespace scrivlet {

class DocumentView;

// The texts of the status bar for the active document, or for none: the
// document's own, after its file's size.
StatusTexts status_texts(const DocumentView* document);

} // namespace scrivlet
