/*
 * Runs one broker connection attempt on a detached thread and settles who ends up with the library
 * client. launch() starts run(), which either stores the outcome for take() or, after abandon(),
 * destroys the client itself. finished_, abandoned_ and outcome_ change only under mutex_, so the
 * client has one owner at a time.
 */
#include "ConnectAttempt.h"

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <thread>

#include <mosquitto.h>

namespace {
std::atomic<int> g_abandoned_running{0};
} // namespace

std::shared_ptr<ConnectAttempt> ConnectAttempt::launch(Work work)
{
    std::shared_ptr<ConnectAttempt> attempt(new ConnectAttempt);
    // Made before the thread starts, since run() reads wake_fd_ without the lock.
    attempt->wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Detached: nothing ever waits for a lookup that hangs.
    std::thread([attempt, work = std::move(work)]() mutable { attempt->run(std::move(work)); }).detach();
    return attempt;
}

ConnectAttempt::~ConnectAttempt()
{
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

int ConnectAttempt::stillRunning()
{
    return g_abandoned_running.load();
}

void ConnectAttempt::run(Work work)
{
    Outcome outcome;
    outcome.rc = work(&outcome.client, &outcome.error_number);
    std::unique_lock<std::mutex> lock(mutex_);
    // Set under the same lock as the test of abandoned_: abandon() counts an attempt only while
    // this is false, so each increment is matched by the decrement below.
    finished_ = true;
    if (abandoned_) {
        --g_abandoned_running;
        lock.unlock();
        if (outcome.client)
            mosquitto_destroy(outcome.client);
        return;
    }
    outcome_ = outcome;
    lock.unlock();
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0 && ::write(wake_fd_, &one, sizeof one) < 0) {
        // The caller's timer looks again anyway.
    }
}

bool ConnectAttempt::isOver()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

ConnectAttempt::Outcome ConnectAttempt::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Outcome outcome = outcome_;
    // Emptied so that a later abandon() finds no client and cannot destroy the one handed out
    // here.
    outcome_ = Outcome();
    return outcome;
}

void ConnectAttempt::abandon()
{
    mosquitto *client = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (abandoned_)
            return;
        abandoned_ = true;
        if (!finished_)
            ++g_abandoned_running;
        client = outcome_.client;
        outcome_ = Outcome();
    }
    if (client)
        mosquitto_destroy(client);
}
