#ifndef HOSTTHREAD_H
#define HOSTTHREAD_H

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;
class QObject;
class QThread;

// A worker thread of a host, with an event loop, for driver objects to be
// moved to. It is a std::thread that Qt adopts rather than a QThread, so
// that ThreadSanitizer sees it start and end: a QThread starts inside Qt,
// where an uninstrumented Qt hides it. Calls for it travel through a queue
// of its own for the same reason; Qt's event queue only wakes it up.
class HostThread
{
public:
    HostThread();
    // Ends the event loop and joins. Objects that live in the thread must be
    // gone, or moved out, before.
    ~HostThread();
    HostThread(const HostThread &) = delete;
    HostThread &operator=(const HostThread &) = delete;

    QThread *thread() const { return thread_; }
    // Runs call in the thread, in turn with its events, and returns at once.
    void post(std::function<void()> call);
    // Runs call in the thread and returns when it is done.
    void run(const std::function<void()> &call);
    // Ends the event loop and joins (once).
    void stop();

private:
    void runPosted();

    QThread *thread_ = nullptr;
    QObject *anchor_ = nullptr;   // lives in the thread: the target of the wake-ups
    QEventLoop *loop_ = nullptr;
    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
    std::thread worker_;
};

#endif // HOSTTHREAD_H
