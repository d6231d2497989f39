#include "LinkTicket.h"

#include <QObject>
#include <QThread>

#include <chrono>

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
