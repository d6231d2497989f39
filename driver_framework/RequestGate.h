#ifndef REQUESTGATE_H
#define REQUESTGATE_H

#include <QtGlobal>
#include <qnamespace.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class LinkTicket;
class QMutex;

// How the threads of a host meet on one driver object.
//
// The request lock (the driver's mutex_) is held for one whole request or
// pass-through exchange. Threads are served in the order they arrive: each
// draws a ticket, and a thread that comes while others wait queues behind
// them, even when the lock happens to be free at that moment. A thread that
// waits keeps carrying out the operations that the request holding the lock
// needs on a link living in the waiting thread (see LinkAccess), so a host
// thread waiting for the driver never blocks the request it waits for.
//
// A request or pass-through started by the lock's holder while it answers
// (from a direct SigResponse or SigTransparentResponse handler) would wait
// for itself; it is kept and run by that thread right after, in order.
//
// Every request and pass-through registers while it runs (with what its
// answer's handlers started), so that the driver's deletion waits for them
// instead of pulling the object from under them.
class RequestGate
{
public:
    explicit RequestGate(QMutex &mutex);
    RequestGate(const RequestGate &) = delete;
    RequestGate &operator=(const RequestGate &) = delete;

    void lock();
    void unlock();
    // True when the calling thread holds the lock.
    bool heldHere() const;

    // Keeps a call of the lock's holder for runDeferred().
    void defer(std::function<void()> call);
    // Runs the calling thread's kept calls, oldest first, including those
    // that they keep in turn.
    void runDeferred();

    // While posted, the ticket is carried out by the link's thread when it
    // waits in lock() or close().
    void post(const std::shared_ptr<LinkTicket> &ticket);
    void withdraw(const std::shared_ptr<LinkTicket> &ticket);

    // A call comes in; false once close() has begun.
    bool enter();
    void leave();
    // A call is inside.
    bool busy();
    // No call comes in any more; unless told not to (a call inside is the
    // caller's own), waits for those inside to leave.
    void close(bool wait = true);

private:
    // Carries out the posted ticket if its link lives in the calling thread.
    bool serveTicket(std::unique_lock<std::mutex> &guard);
    void waitForChange(std::unique_lock<std::mutex> &guard);

    QMutex &mutex_;
    std::atomic<Qt::HANDLE> holder_{nullptr};
    std::mutex lock_;
    std::condition_variable changed_;
    std::shared_ptr<LinkTicket> ticket_;
    std::deque<std::pair<Qt::HANDLE, std::function<void()>>> deferred_;
    std::atomic<int> deferred_count_{0};   // size of deferred_, read without lock_
    quint64 next_ticket_ = 0;   // the ticket the next arrival draws
    quint64 serving_ = 0;       // the ticket whose turn it is (held or about to be)
    int inside_ = 0;
    bool closing_ = false;
};

// One call registered with a gate for one scope (refused once the gate closes).
class GateCall
{
public:
    explicit GateCall(RequestGate &gate) : gate_(gate), admitted_(gate.enter()) {}
    ~GateCall()
    {
        if (admitted_)
            gate_.leave();
    }
    GateCall(const GateCall &) = delete;
    GateCall &operator=(const GateCall &) = delete;

    bool refused() const { return !admitted_; }

private:
    RequestGate &gate_;
    const bool admitted_;
};

// Holds a gate's request lock for one scope.
class RequestLocker
{
public:
    explicit RequestLocker(RequestGate &gate) : gate_(gate) { gate_.lock(); }
    ~RequestLocker() { gate_.unlock(); }
    RequestLocker(const RequestLocker &) = delete;
    RequestLocker &operator=(const RequestLocker &) = delete;

private:
    RequestGate &gate_;
};

#endif // REQUESTGATE_H
