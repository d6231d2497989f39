/*
 * Hands one operation from an asking thread to the thread its link lives in. A ticket goes from
 * Waiting through Running to Done, or from Waiting to Abandoned, and the state under lock_ decides
 * which side wins. Posted tickets stay in one process-wide list until withdrawn; serveHere() picks
 * those of the calling thread and serves them.
 */
#include "LinkTicket.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "LinkWatch.h"

namespace {
std::mutex &postedLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<LinkTicket>> &posted()
{
    static std::vector<std::shared_ptr<LinkTicket>> tickets;
    return tickets;
}
} // namespace

LinkTicket::LinkTicket(std::shared_ptr<LinkWatch> watch, std::function<void()> operation)
    : watch_(std::move(watch)), operation_(std::move(operation))
{
}

bool LinkTicket::livesHere() const
{
    return watch_->livesHere();
}

void LinkTicket::serve()
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // A ticket may be served more than once; only the first call finds it Waiting.
        if (state_ != State::Waiting || !livesHere())
            return;
        state_ = State::Running;
    }
    // Not under the lock: the link may emit its signals meanwhile, and the
    // host's handlers run here, in the link's thread, as they should.
    operation_();
    const std::lock_guard<std::mutex> guard(lock_);
    state_ = State::Done;
    changed_.notify_all();
}

bool LinkTicket::waitFor(int timeout_ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [this] { return state_ == State::Done; });
}

bool LinkTicket::abandon()
{
    std::unique_lock<std::mutex> guard(lock_);
    // No time limit here: if waitFor(10) gives up on an operation that takes 50 ms, this blocks
    // for the other 40 and returns false.
    changed_.wait(guard, [this] { return state_ != State::Running; });
    if (state_ == State::Done)
        return false;
    state_ = State::Abandoned;
    return true;
}

void LinkTicket::post(const std::shared_ptr<LinkTicket> &ticket)
{
    const std::lock_guard<std::mutex> guard(postedLock());
    posted().push_back(ticket);
}

void LinkTicket::withdraw(const std::shared_ptr<LinkTicket> &ticket)
{
    const std::lock_guard<std::mutex> guard(postedLock());
    auto &tickets = posted();
    tickets.erase(std::remove(tickets.begin(), tickets.end(), ticket), tickets.end());
}

void LinkTicket::serveHere()
{
    // Copies keep the tickets alive and let them run without the list's lock, on which an
    // operation that posts a ticket would block.
    std::vector<std::shared_ptr<LinkTicket>> here;
    {
        const std::lock_guard<std::mutex> guard(postedLock());
        for (const std::shared_ptr<LinkTicket> &ticket : posted()) {
            if (ticket->livesHere())
                here.push_back(ticket);
        }
    }
    for (const std::shared_ptr<LinkTicket> &ticket : here)
        ticket->serve();
}
