#include "Interrupt.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<int> g_requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

constexpr int kExitOnSecondSignal = 130;
constexpr int kStepMs = 20;

void onSignal(int)
{
    if (g_requests.fetch_add(1) > 0)
        _exit(kExitOnSecondSignal);
}
} // namespace

void Interrupt::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupt::requested()
{
    return g_requests.load() > 0;
}

void Interrupt::clear()
{
    g_requests.store(0);
}

bool Interrupt::sleep(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!requested()) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(ulong(qMin<qint64>(left, kStepMs)));
    }
    return false;
}
