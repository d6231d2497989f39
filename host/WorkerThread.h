#ifndef WORKERTHREAD_H
#define WORKERTHREAD_H

#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;
class QObject;
class QThread;

// A worker thread with a Qt event loop, for hosting driver objects and links.
//
// A QThread's wait() returns before the thread has run its own clean-up (the
// thread-local data Qt keeps for it), so a program that ends right after it
// can still have that thread half-way out; a leak checker at exit then reports
// Qt's data of that thread. This thread is a std::thread that Qt adopts, and
// stop() joins it: when stop() returns, nothing of the thread is left.
class WorkerThread
{
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the thread and returns once its event loop is about to run.
    void start();
    // Ends the event loop and joins the thread. Objects still living in the
    // thread must have been deleted or moved out before.
    void stop();
    bool isRunning() const { return thread_.joinable(); }

    // The thread to move objects into (null unless running).
    QThread *thread() const { return qthread_; }
    // Runs call in the worker thread, behind everything queued there, and
    // returns at once.
    void post(std::function<void()> call);
    // Runs call in the worker thread and returns when it has run; from the
    // worker thread itself, or when not running, it runs call directly.
    void run(const std::function<void()> &call);

private:
    void loop();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    QThread *qthread_ = nullptr;
    QObject *anchor_ = nullptr;   // lives in the worker thread: calls are queued to it
    QEventLoop *event_loop_ = nullptr;
};

#endif // WORKERTHREAD_H
