#ifndef WORKERTHREAD_H
#define WORKERTHREAD_H

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;
class QObject;
class QThread;

// A worker thread of a host, with an event loop, for driver objects and their
// links to be moved to.
//
// It is a std::thread that Qt adopts rather than a QThread, for two reasons.
// A QThread's wait() returns before the thread has run its own clean-up (the
// thread data Qt keeps for it), so a program that ends right after it can
// still have the thread half-way out, and a leak check at exit reports that
// data; stop() here joins, and when it returns nothing of the thread is left.
// And ThreadSanitizer sees a std::thread start and end, where an
// uninstrumented Qt hides a QThread's. Calls for the thread travel through a
// queue of its own for the same reason; Qt's event queue only wakes it up.
class WorkerThread
{
public:
    // Starts the thread.
    WorkerThread();
    // Ends the event loop and joins. Objects that live in the thread must be
    // gone, or moved out, before.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the thread again after stop(); nothing while it runs.
    void start();
    // Ends the event loop (after what was posted before) and joins.
    void stop();
    bool isRunning() const { return worker_.joinable(); }

    // The thread to move objects into (null when stopped).
    QThread *thread() const { return thread_; }
    // Moves object into the thread. What the caller did to the object before
    // reaches the thread through the thread's own queue, where ThreadSanitizer
    // sees it; through Qt's event queue alone an uninstrumented Qt hides it,
    // and the first queued signal to a freshly made object looks like a race.
    void adopt(QObject *object);
    // Runs call in the thread, in turn with its events, and returns at once.
    void post(std::function<void()> call);
    // Runs call in the thread and returns when it is done; from the thread
    // itself, or when it is stopped, it runs call directly.
    void run(const std::function<void()> &call);

private:
    void loop(std::function<void()> ready);
    // Runs the oldest posted call; false when there was none.
    bool runNext();

    QThread *thread_ = nullptr;
    QObject *anchor_ = nullptr;   // lives in the thread: the target of the wake-ups
    QEventLoop *loop_ = nullptr;
    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
    std::thread worker_;
};

#endif // WORKERTHREAD_H
