/*
 * Turns a termination signal into a call on the event loop through a non-blocking pipe, since
 * little may be done inside a signal handler. The handler and the installer share the pipe's write
 * end, and the QCoreApplication must exist before the installer runs.
 */
#include "src/main/quit_signals.h"

#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace scrivlet {
namespace {

constexpr int quit_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP};
// Long enough to write every backup and checkpoint on a slow disk.
constexpr unsigned grace_seconds = 20;

int g_write_end = -1;
volatile std::sig_atomic_t g_received = 0;

void on_quit_signal(int signal)
{
    // The signal is blocked while its handler runs, so the raised one takes effect, with the
    // default action, once this returns.
    if (g_received != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_received = signal;
    ::alarm(grace_seconds);
    const char byte = 1;
    (void)!::write(g_write_end, &byte, 1);
}

} // namespace

void install_quit_signals(std::function<void()> quit)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_write_end = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, quit = std::move(quit)] {
        char byte = 0;
        while (::read(static_cast<int>(notifier->socket()), &byte, 1) > 0) {}
        notifier->setEnabled(false);
        quit();
    });

    // Handlers go in last, so none can run before g_write_end is set.
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quit_signal_numbers)
        ::sigaction(signal, &action, nullptr);
}

} // namespace scrivlet
