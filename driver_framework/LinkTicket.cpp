#include "LinkTicket.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <vector>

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

LinkTicket::LinkTicket(QObject *link, QThread *target) : link_(link), target_(target)
{
}

void LinkTicket::handOver()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Waiting || link_->thread() != QThread::currentThread())
        return;
    link_->moveToThread(target_);
    state_ = State::HandedOver;
    changed_.notify_all();
}

bool LinkTicket::waitFor(int timeout_ms)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [this] { return state_ == State::HandedOver; });
}

bool LinkTicket::abandon()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == State::HandedOver)
        return false;
    state_ = State::Abandoned;
    return true;
}

void LinkTicket::post(const std::shared_ptr<LinkTicket> &ticket)
{
    std::lock_guard<std::mutex> guard(postedLock());
    posted().push_back(ticket);
}

void LinkTicket::withdraw(const std::shared_ptr<LinkTicket> &ticket)
{
    std::lock_guard<std::mutex> guard(postedLock());
    auto &tickets = posted();
    tickets.erase(std::remove(tickets.begin(), tickets.end(), ticket), tickets.end());
}

void LinkTicket::serveHere()
{
    std::vector<std::shared_ptr<LinkTicket>> here;
    {
        std::lock_guard<std::mutex> guard(postedLock());
        for (const std::shared_ptr<LinkTicket> &ticket : posted()) {
            if (ticket->link()->thread() == QThread::currentThread())
                here.push_back(ticket);
        }
    }
    for (const std::shared_ptr<LinkTicket> &ticket : here)
        ticket->handOver();
}
