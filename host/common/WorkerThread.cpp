#include "WorkerThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QtDebug>

#include <exception>
#include <future>
#include <utility>

namespace {
// The WorkerThread whose std::thread this is, set by that thread itself.
thread_local WorkerThread *t_current = nullptr;
} // namespace

WorkerThread::WorkerThread()
{
    start();
}

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::start()
{
    const std::lock_guard<std::mutex> control(control_);
    if (isRunning())
        return;
    if (worker_.joinable())
        worker_.join();   // ended by Qt's quit(): what is left of it goes first
    std::promise<void> ready;
    worker_ = std::thread(&WorkerThread::loop, this, [&ready] { ready.set_value(); });
    ready.get_future().wait();
}

void WorkerThread::loop(std::function<void()> ready)
{
    t_current = this;
    QEventLoop loop;
    QObject anchor;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        thread_ = QThread::currentThread();
        anchor_ = &anchor;
        loop_ = &loop;
        accepting_ = true;
    }
    ready();
    loop.exec();
    drain();
}

void WorkerThread::drain()
{
    for (;;) {
        while (runNext()) {
        }
        // What was deleted later goes now, as at the end of a QThread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const std::lock_guard<std::mutex> guard(lock_);
        if (calls_.empty()) {
            // The end: from here on nothing is taken, so no wake-up is posted
            // to the anchor any more.
            accepting_ = false;
            thread_ = nullptr;
            anchor_ = nullptr;
            loop_ = nullptr;
            return;
        }
    }
}

bool WorkerThread::isRunning() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return accepting_;
}

QThread *WorkerThread::thread() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return accepting_ ? thread_ : nullptr;
}

bool WorkerThread::post(std::function<void()> call)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (!accepting_)
        return false;
    calls_.push_back(std::move(call));
    // The wake-up carries nothing: the call went through the queue above.
    // Each wake-up runs one call, so that every call keeps its place among
    // the events posted to the thread before and after it. Posted under the
    // lock, so that the anchor is still there.
    QMetaObject::invokeMethod(anchor_, [] { t_current->runNext(); }, Qt::QueuedConnection);
    return true;
}

bool WorkerThread::runNext()
{
    std::function<void()> call;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (calls_.empty())
            return false;
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    // An exception must not end the thread's loop, let alone the process.
    try {
        call();
    } catch (const std::exception &error) {
        qWarning("WorkerThread: a posted call threw an exception: %s", error.what());
    } catch (...) {
        qWarning("WorkerThread: a posted call threw an exception");
    }
    return true;
}

bool WorkerThread::run(const std::function<void()> &call)
{
    if (t_current == this) {
        // From the thread itself (also while it runs what is left after the
        // end): a wait for its own queue would never end.
        call();
        return true;
    }
    std::promise<void> done;
    const bool posted = post([&call, &done] {
        try {
            call();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    if (!posted)
        return false;
    // Taken calls are always run, also when the loop ends first (drain()).
    done.get_future().get();
    return true;
}

bool WorkerThread::adopt(QObject *object)
{
    {
        // Under the lock: the loop cannot end between the look and the move.
        const std::lock_guard<std::mutex> guard(lock_);
        if (!accepting_)
            return false;
        object->moveToThread(thread_);
    }
    run([] {});
    return true;
}

void WorkerThread::stop()
{
    const std::lock_guard<std::mutex> control(control_);
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (accepting_) {
            accepting_ = false;   // nothing new is taken; what was taken runs
            calls_.push_back([this] { loop_->quit(); });
            QMetaObject::invokeMethod(anchor_, [] { t_current->runNext(); }, Qt::QueuedConnection);
        }
    }
    if (worker_.joinable())
        worker_.join();
}
