#ifndef LINKTICKET_H
#define LINKTICKET_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class LinkWatch;

// One operation on a link that a request of another thread needs: the link's
// own thread carries it out (a Qt socket or serial port may be used only in
// the thread it lives in). The asker waits a bounded time and may give up;
// after that the operation never runs, and a late turn of the link's thread
// finds nothing to do.
class LinkTicket
{
public:
    LinkTicket(std::shared_ptr<LinkWatch> watch, std::function<void()> operation);
    LinkTicket(const LinkTicket &) = delete;
    LinkTicket &operator=(const LinkTicket &) = delete;

    // The link exists and lives in the calling thread.
    bool livesHere() const;
    // In the link's thread: carries the operation out, unless the asker gave
    // up or it was done already. Elsewhere it does nothing.
    void serve();
    // In the asker's thread: waits up to timeout_ms; true once it is done.
    bool waitFor(int timeout_ms);
    // The asker gives up; false when the operation was carried out first
    // (one under way is waited for: it uses the asker's data).
    bool abandon();

    // Tickets waiting for their link's thread. A call queued to that thread
    // finds them here rather than carrying one along: the queue's hand-over
    // happens inside Qt, the list's is one ThreadSanitizer sees.
    static void post(const std::shared_ptr<LinkTicket> &ticket);
    static void withdraw(const std::shared_ptr<LinkTicket> &ticket);
    // Carries out the posted tickets whose link lives in the calling thread.
    static void serveHere();

private:
    enum class State { Waiting, Running, Done, Abandoned };

    const std::shared_ptr<LinkWatch> watch_;
    const std::function<void()> operation_;
    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::Waiting;
};

#endif // LINKTICKET_H
