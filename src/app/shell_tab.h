#pragma once

#include "src/app/app_shell.h"
#include "src/document/document_view.h"
#include "src/kit/event_source.h"

#include <memory>

namespace scrivlet {

// One open document of the shell and the shell's subscription to it.
struct AppShell::Tab {
    std::unique_ptr<DocumentView> view;
    // Stays with the document while other tabs open and close; names its
    // tab, close slot and explorer row.
    std::uint64_t id = 0;
    kit::Subscription subscription;
};

} // namespace scrivlet
