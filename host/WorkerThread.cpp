#include "WorkerThread.h"

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <utility>

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::start()
{
    if (thread_.joinable())
        return;
    thread_ = std::thread(&WorkerThread::loop, this);
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return anchor_ != nullptr; });
}

void WorkerThread::loop()
{
    QEventLoop event_loop;
    QObject anchor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        qthread_ = QThread::currentThread();
        event_loop_ = &event_loop;
        anchor_ = &anchor;
    }
    ready_.notify_all();
    event_loop.exec();
    std::lock_guard<std::mutex> lock(mutex_);
    anchor_ = nullptr;
    event_loop_ = nullptr;
    qthread_ = nullptr;
}

void WorkerThread::stop()
{
    if (!thread_.joinable())
        return;
    // Queued, so that whatever was posted before still runs.
    post([this] { event_loop_->quit(); });
    thread_.join();
}

void WorkerThread::post(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (anchor_)
        QMetaObject::invokeMethod(anchor_, std::move(call), Qt::QueuedConnection);
}

void WorkerThread::run(const std::function<void()> &call)
{
    if (!thread_.joinable() || QThread::currentThread() == qthread_) {
        call();
        return;
    }
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    post([&] {
        call();
        std::lock_guard<std::mutex> lock(done_mutex);
        done = true;
        done_signal.notify_all();
    });
    std::unique_lock<std::mutex> lock(done_mutex);
    done_signal.wait(lock, [&] { return done; });
}
