#pragma once

#include <QWidget>

#include "src/main/launch_request.h"

namespace scrivlet {

// The main window's content until the shell takes its place; it only keeps
// what start-up handed to it.
class MainWindowPlaceholder : public QWidget {
public:
    explicit MainWindowPlaceholder(LaunchRequest request) : request_(std::move(request)) {}

    const LaunchRequest& request() const { return request_; }

private:
    LaunchRequest request_;
};

} // namespace scrivlet
