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
//
// The loop ends with stop(), or with Qt's own quit() or exit() on thread().
// Calls posted before the end are run, and so are the deletions asked for
// before it (deleteLater()); after the end the thread takes nothing any more:
// post(), run() and adopt() refuse, at once, and say so.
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

    // Starts the thread again after it has ended; nothing while it runs.
    void start();
    // Ends the event loop (after what was posted before) and joins.
    void stop();
    // The loop takes calls: started, and neither stopped nor quit.
    bool isRunning() const;

    // The thread to move objects into (null once the loop has ended).
    QThread *thread() const;
    // Moves object into the thread. What the caller did to the object before
    // reaches the thread through the thread's own queue, where ThreadSanitizer
    // sees it; through Qt's event queue alone an uninstrumented Qt hides it,
    // and the first queued signal to a freshly made object looks like a race.
    // False, with the object left where it is, once the loop has ended.
    bool adopt(QObject *object);
    // Runs call in the thread, in turn with its events, and returns at once.
    // False, with call dropped, once the loop has ended (or stop() has begun).
    // A call that throws is reported as a warning; the loop goes on.
    bool post(std::function<void()> call);
    // Runs call in the thread and returns when it is done; from the thread
    // itself it runs call directly. False, without running call, once the
    // loop has ended. An exception that call throws is thrown here again.
    bool run(const std::function<void()> &call);

private:
    void loop(std::function<void()> ready);
    // Runs the oldest posted call; false when there was none.
    bool runNext();
    // After the loop: runs what is left and ends taking calls.
    void drain();

    std::mutex control_;          // start() and stop() one at a time
    mutable std::mutex lock_;
    // All of the below but worker_ under lock_.
    QThread *thread_ = nullptr;
    QObject *anchor_ = nullptr;   // lives in the thread: the target of the wake-ups
    QEventLoop *loop_ = nullptr;
    std::deque<std::function<void()>> calls_;
    bool accepting_ = false;      // takes calls: false from stop() or the loop's end on
    std::thread worker_;
};

#endif // WORKERTHREAD_H
