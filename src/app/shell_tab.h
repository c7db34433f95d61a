#pragma once

#include "src/app/tabs_controller.h"
#include "src/document/document_view.h"
#include "src/kit/event_source.h"

#include <memory>

namespace scrivlet {

// One open document and the shell's subscription to it.
struct TabsController::Tab {
    std::unique_ptr<DocumentView> view;
    // Stays with the document while other tabs open and close; names its
    // tab, close slot and explorer row.
    std::uint64_t id = 0;
    kit::Subscription subscription;
    // The document's redraws reach the window only while it has its tab: a
    // closed tab's document may live on in a save-as dialog, past the shell.
    kit::Subscription redraws;
};

} // namespace scrivlet
