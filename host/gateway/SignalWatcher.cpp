/*
 * Turns Unix signals into Qt signals through a pipe. The handlers, which may only make
 * async-signal-safe calls, write the signal's number to it; the event loop then wakes readPipe(),
 * which emits the matching Qt signal. Pipe and counter are global because a handler is given no
 * object, so only one watcher may exist at a time.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

void onSignal(int signal_number)
{
    // The count is never reset: the second SIGTERM or SIGINT exits here, SIGTERM with 128 + 15 =
    // 143.
    if (g_signals.fetch_add(1) > 0)
        _exit(128 + signal_number);   // the deliberate fast way out: no clean-up
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    const ssize_t unused = ::write(g_pipe[1], &byte, 1);
    (void)unused;
}

void onReloadSignal(int signal_number)
{
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    const ssize_t unused = ::write(g_pipe[1], &byte, 1);
    (void)unused;
}

void handle(int signal_number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}
} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // Non-blocking, so that a full pipe cannot hang a handler. If this fails, the signals keep
    // their former handling.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    handle(SIGTERM, onSignal);
    handle(SIGINT, onSignal);
    handle(SIGHUP, onReloadSignal);
}

SignalWatcher::~SignalWatcher()
{
    // Done first, so that no handler writes to a closed pipe.
    handle(SIGTERM, SIG_DFL);
    handle(SIGINT, SIG_DFL);
    handle(SIGHUP, SIG_DFL);
    delete notifier_;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) != 1)
        return;
    if (byte == SIGHUP)
        emit SigReloadRequested();
    else
        emit SigStopRequested(int(byte));
}
