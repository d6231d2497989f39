/*
 * Runs the emulator's single-threaded poll loop. Each round rebuilds the poll list from the signal
 * pipe, the optional listener and the links, sleeps until an event or the earliest due time, then
 * lets every link read and be serviced. Stop signals reach the loop as bytes in a pipe, so
 * installSignalHandlers() has to succeed before run() for a stop to end it cleanly.
 */
#include "EmulatorLoop.h"

#include "EmulatorClock.h"
#include "FrameTrace.h"
#include "LinkConnection.h"
#include "PlcEngine.h"
#include "TcpListener.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
int g_signal_pipe[2] = {-1, -1};
// The signal mask while waiting: the stop signals are blocked everywhere
// else, so that they arrive only inside ppoll and always interrupt it (a
// sanitizer that defers signal handlers would otherwise run ours after the
// wait had begun, and the wait would never see the pipe).
sigset_t g_wait_mask;

// Runs in signal context, so it only calls write(), which is async-signal-safe, and restores errno
// for the code it interrupted.
void onStopSignal(int signal_number)
{
    const char byte = char(signal_number);
    const int saved = errno;
    if (::write(g_signal_pipe[1], &byte, 1) < 0) {
        // The pipe is full: a stop is already on its way.
    }
    errno = saved;
}
} // namespace

EmulatorLoop::EmulatorLoop(PlcEngine &engine, FrameTrace &trace, qint64 character_ns)
    : engine_(engine), trace_(trace), character_ns_(character_ns)
{
}

EmulatorLoop::~EmulatorLoop() = default;

bool EmulatorLoop::installSignalHandlers(QString *error)
{
    // Non-blocking, so that a full pipe cannot hang the handler.
    if (::pipe2(g_signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot create the signal pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &g_wait_mask);
    // g_wait_mask received the mask from before the block; removing both signals lets ppoll admit
    // them even if they were blocked at start.
    sigdelset(&g_wait_mask, SIGINT);
    sigdelset(&g_wait_mask, SIGTERM);
    return true;
}

void EmulatorLoop::listen(TcpListener *listener)
{
    listener_ = listener;
}

void EmulatorLoop::addSerialLine(int fd, qint64 character_ns)
{
    links_.emplace_back(new LinkConnection(fd, LinkConnection::Line, QStringLiteral("serial"), character_ns));
    trace_.note(links_.back()->name(), "open", QString());
}

void EmulatorLoop::acceptClients()
{
    // Takes every waiting client in one go, until accept() gives a negative descriptor.
    for (int fd = listener_->accept(); fd >= 0; fd = listener_->accept()) {
        const QString name = QStringLiteral("tcp#%1").arg(next_client_++);
        links_.emplace_back(new LinkConnection(fd, LinkConnection::Socket, name, character_ns_));
        trace_.note(name, "open", QString());
    }
}

// Earliest due time of all links, or -1 when none has one: dues of -1, 500 and 300 give 300.
qint64 EmulatorLoop::nextDue() const
{
    qint64 due = -1;
    for (const auto &link : links_) {
        const qint64 next = link->nextDue();
        if (next >= 0 && (due < 0 || next < due))
            due = next;
    }
    return due;
}

bool EmulatorLoop::run(QString *error)
{
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({g_signal_pipe[0], POLLIN, 0});
        if (listener_)
            fds.push_back({listener_->fd(), POLLIN, 0});
        const size_t first_link = fds.size();
        for (const auto &link : links_) {
            const short events = short((link->wantsInput() ? POLLIN : 0) | (link->wantsOutput() ? POLLOUT : 0));
            fds.push_back({link->fd(), events, 0});
        }
        trace_.flush();
        const qint64 due = nextDue();
        timespec wait{};
        if (due >= 0) {
            // A due time already past gives 0, so ppoll returns at once; 1500000000 ns splits into
            // 1 s and 500000000 ns. With nothing due, ppoll gets no timeout and sleeps until an
            // event.
            const qint64 ns = qMax<qint64>(0, due - monotonicNs());
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
        }
        // After EINTR the revents are still 0 from the rebuild, so the round goes on and the next
        // one finds the pipe readable.
        if (::ppoll(fds.data(), nfds_t(fds.size()), due >= 0 ? &wait : nullptr, &g_wait_mask) < 0 && errno != EINTR) {
            *error = QStringLiteral("waiting for input failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (fds[0].revents & POLLIN)
            return true;
        if (listener_ && (fds[1].revents & POLLIN))
            acceptClients();

        const qint64 now = monotonicNs();
        // i follows the poll list and link follows links_. They part once a link is erased: if
        // link 0 goes, the old link 1 moves to index 0 but its events stay at i = 1.
        for (size_t i = 0, link = 0; link < links_.size(); ++i) {
            LinkConnection &connection = *links_[link];
            // Clients accepted in this round have no poll entry yet and count as having no events.
            const bool polled = first_link + i < fds.size() && fds[first_link + i].fd == connection.fd();
            const short revents = polled ? fds[first_link + i].revents : short(0);
            bool alive = true;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                alive = connection.readInput(now);
            // Runs even without events, because a scheduled reply byte may have come due.
            alive = alive && connection.service(now, engine_, trace_);
            if (alive) {
                ++link;
                continue;
            }
            // Saved before the trace call, which could overwrite errno.
            const int failure = errno;
            trace_.note(connection.name(), "close", QString());
            if (!listener_) {
                *error = QStringLiteral("the serial line failed: %1").arg(QString::fromLocal8Bit(std::strerror(failure)));
                return false;
            }
            links_.erase(links_.begin() + long(link));
        }
    }
}
