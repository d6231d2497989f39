#ifndef HOSTTHREAD_H
#define HOSTTHREAD_H

#include <QObject>

#include <functional>
#include <thread>

class QEventLoop;
class QThread;

// A worker thread of a host, with an event loop, for driver objects to be
// moved to. It is a std::thread that Qt adopts rather than a QThread, so
// that ThreadSanitizer sees it start and end: a QThread starts inside Qt,
// where an uninstrumented Qt hides it.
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
    // Runs call in the thread and returns when it is done.
    void run(const std::function<void()> &call);
    // Ends the event loop and joins (once).
    void stop();

private:
    QThread *thread_ = nullptr;
    QObject *anchor_ = nullptr;   // lives in the thread: the target of run()
    QEventLoop *loop_ = nullptr;
    std::thread worker_;
};

#endif // HOSTTHREAD_H
