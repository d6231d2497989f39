/*
 * Collects what the link objects report about traffic and loss, for a host in another thread to
 * read. The mutex guards the state both sides use. An attach() starts a fresh record, and the
 * first lose() after it sets the driver's stop flag and calls the handler. detach() ends the
 * reporting but leaves lost() and reason() readable.
 */
#include "LinkMonitor.h"

#include "LinkTap.h"

void LinkMonitor::setLossHandler(std::function<void(const QString &)> handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loss_handler_ = std::move(handler);
}

void LinkMonitor::attach(StopFlag *stop_flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stop_flag_ = stop_flag;
    attached_ = true;
    lost_ = false;
    reason_.clear();
    exchange_ = Exchange();
}

void LinkMonitor::detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // From here on lose() no longer touches the flag, so the driver that owns it may be deleted.
    stop_flag_ = nullptr;
    attached_ = false;
}

void LinkMonitor::sent(const QByteArray &bytes)
{
    if (!frames_)
        return;
    if (tap_)
        tap_->frame("TX", bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    ++exchange_.frames_sent;
    exchange_.last_frame = bytes;
    // A new frame starts a new reply. Two frames answered by reads of 3 bytes, then 5 and 2, give
    // frames_sent 2, replies 3 and a last_reply of 7 bytes.
    exchange_.last_reply.clear();
}

void LinkMonitor::received(const QByteArray &bytes)
{
    if (!frames_)
        return;
    if (tap_)
        tap_->frame("RX", bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    ++exchange_.replies;
    exchange_.last_reply += bytes;
}

void LinkMonitor::lose(const QString &reason)
{
    std::function<void(const QString &)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Later reports of the same loss end here, so the first reason is kept.
        if (!attached_ || lost_)
            return;
        lost_ = true;
        reason_ = reason;
        if (stop_flag_)
            stop_flag_->store(true);
        if (tap_)
            tap_->note(QStringLiteral("link lost: %1").arg(reason));
        // Copied under the lock but called after it, since a handler asking for reason() would
        // otherwise lock the mutex twice.
        handler = loss_handler_;
    }
    if (handler)
        handler(reason);
}

bool LinkMonitor::lost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

QString LinkMonitor::reason() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reason_;
}

LinkMonitor::Exchange LinkMonitor::takeExchange()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Exchange taken = exchange_;
    // Reset under the same lock as the copy, so that no frame is lost or counted twice between two
    // calls.
    exchange_ = Exchange();
    return taken;
}
