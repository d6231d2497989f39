#ifndef LINKTICKET_H
#define LINKTICKET_H

#include <condition_variable>
#include <memory>
#include <mutex>

class QObject;
class QThread;

// One request's ask for a link that lives in another thread. The link's own
// thread carries it out (a Qt object changes threads only from the thread it
// lives in); the asker waits a bounded time and may give up, after which a
// late hand-over does nothing.
class LinkTicket
{
public:
    LinkTicket(QObject *link, QThread *target);
    LinkTicket(const LinkTicket &) = delete;
    LinkTicket &operator=(const LinkTicket &) = delete;

    QObject *link() const { return link_; }

    // In the link's thread: moves the link to the asker's thread, unless the
    // asker gave up or it was done already. Elsewhere it does nothing.
    void handOver();
    // In the asker's thread: waits up to timeout_ms; true once the link is here.
    bool waitFor(int timeout_ms);
    // The asker gives up; false when the link was handed over first.
    bool abandon();

    // Tickets waiting for their link's thread. A call queued to that thread
    // finds them here rather than carrying one along: the queue's hand-over
    // happens inside Qt, the list's is one ThreadSanitizer sees.
    static void post(const std::shared_ptr<LinkTicket> &ticket);
    static void withdraw(const std::shared_ptr<LinkTicket> &ticket);
    // Carries out the posted tickets whose link lives in the calling thread.
    static void serveHere();

private:
    enum class State { Waiting, HandedOver, Abandoned };

    QObject *const link_;
    QThread *const target_;
    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::Waiting;
};

#endif // LINKTICKET_H
