#include "RequestGate.h"

#include <QMutex>
#include <QThread>

#include <chrono>

#include "LinkTicket.h"
#include "ThreadAnnotations.h"

namespace {
// A waiter looks again this often even when nobody tells it: a holder that
// took the lock around this gate releases it without a word.
constexpr auto kRecheck = std::chrono::milliseconds(5);
} // namespace

RequestGate::RequestGate(QMutex &mutex) : mutex_(mutex)
{
}

void RequestGate::lock()
{
    {
        std::unique_lock<std::mutex> guard(lock_);
        const quint64 ticket = next_ticket_++;
        // The mutex is tried only in turn; someone who took it around this
        // gate releases it without a word, so the turn looks again now and then.
        while (ticket != serving_ || !mutex_.tryLock()) {
            if (!serveTicket(guard))
                waitForChange(guard);
        }
    }
    // QMutex hands over inside Qt, unseen by ThreadSanitizer.
    ThreadAnnotations::acquire(&mutex_);
    // Only the thread itself ever finds its own id here: no ordering needed.
    holder_.store(QThread::currentThreadId(), std::memory_order_relaxed);
}

void RequestGate::unlock()
{
    holder_.store(nullptr, std::memory_order_relaxed);
    ThreadAnnotations::release(&mutex_);
    mutex_.unlock();
    std::lock_guard<std::mutex> guard(lock_);
    ++serving_;   // the next ticket's turn
    changed_.notify_all();
}

bool RequestGate::heldHere() const
{
    return holder_.load(std::memory_order_relaxed) == QThread::currentThreadId();
}

void RequestGate::defer(std::function<void()> call)
{
    std::lock_guard<std::mutex> guard(lock_);
    deferred_.emplace_back(QThread::currentThreadId(), std::move(call));
    deferred_count_.fetch_add(1, std::memory_order_relaxed);
}

void RequestGate::runDeferred()
{
    const Qt::HANDLE here = QThread::currentThreadId();
    for (;;) {
        // The calls of this thread were kept by this thread: with none kept
        // by anyone there is nothing to look through.
        if (deferred_count_.load(std::memory_order_relaxed) == 0)
            return;
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (auto it = deferred_.begin(); it != deferred_.end(); ++it) {
                if (it->first == here) {
                    call = std::move(it->second);
                    deferred_.erase(it);
                    deferred_count_.fetch_sub(1, std::memory_order_relaxed);
                    break;
                }
            }
        }
        if (!call)
            return;
        call();
    }
}

void RequestGate::post(const std::shared_ptr<LinkTicket> &ticket)
{
    std::lock_guard<std::mutex> guard(lock_);
    ticket_ = ticket;
    changed_.notify_all();
}

void RequestGate::withdraw(const std::shared_ptr<LinkTicket> &ticket)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (ticket_ == ticket)
        ticket_.reset();
}

bool RequestGate::enter()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (closing_)
        return false;
    ++inside_;
    return true;
}

void RequestGate::leave()
{
    // Told under the lock: once it is released, close() may end and the gate go.
    std::lock_guard<std::mutex> guard(lock_);
    --inside_;
    changed_.notify_all();
}

bool RequestGate::busy()
{
    const std::lock_guard<std::mutex> guard(lock_);
    return inside_ > 0;
}

void RequestGate::close(bool wait)
{
    std::unique_lock<std::mutex> guard(lock_);
    closing_ = true;
    while (wait && inside_ > 0) {
        if (!serveTicket(guard))
            waitForChange(guard);
    }
}

bool RequestGate::serveTicket(std::unique_lock<std::mutex> &guard)
{
    if (!ticket_ || !ticket_->livesHere())
        return false;
    const std::shared_ptr<LinkTicket> ticket = ticket_;
    guard.unlock();
    ticket->serve();
    guard.lock();
    if (ticket_ == ticket)
        ticket_.reset();   // served: a ticket is carried out once
    return true;
}

void RequestGate::waitForChange(std::unique_lock<std::mutex> &guard)
{
    changed_.wait_for(guard, kRecheck);
}
