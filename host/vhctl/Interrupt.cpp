/*
 * Counts SIGINT and SIGTERM in one atomic counter, which the handler raises and the rest of the
 * program polls; longer waits are cut into steps of at most 20 ms, so that the counter and the
 * state of the output are looked at between sleeps.
 */
#include "Interrupt.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "Console.h"
#include "ExitCode.h"

namespace {
std::atomic<int> g_requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

// Short enough that Ctrl-C and a closed output are noticed at once.
constexpr qint64 kStepMs = 20;

void onSignal(int)
{
    // The second request: nothing is torn down, on purpose (the user insists).
    if (g_requests.fetch_add(1) > 0)
        _exit(ExitCode::Interrupted);
}
} // namespace

void Interrupt::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after a first signal instead of failing with EINTR, so
    // waiting code has to ask stopping() itself.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupt::requested()
{
    return g_requests.load() > 0;
}

void Interrupt::clear()
{
    g_requests.store(0);
}

bool Interrupt::stopping()
{
    return requested() || Console::outputClosed();
}

qint64 Interrupt::clockMs()
{
    // The first call starts the timer, so readings count from then; a deadline has to be built
    // from clockMs().
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.elapsed();
}

bool Interrupt::waitUntil(qint64 deadline_ms)
{
    for (;;) {
        if (stopping())
            return false;
        const qint64 left = deadline_ms - clockMs();
        if (left <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(qMin(left, kStepMs)));
    }
}
