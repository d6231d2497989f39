#include "WorkerThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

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
    if (worker_.joinable())
        return;
    std::promise<void> ready;
    worker_ = std::thread(&WorkerThread::loop, this, [&ready] { ready.set_value(); });
    ready.get_future().wait();
}

void WorkerThread::loop(std::function<void()> ready)
{
    t_current = this;
    QEventLoop loop;
    QObject anchor;
    thread_ = QThread::currentThread();
    anchor_ = &anchor;
    loop_ = &loop;
    ready();
    loop.exec();
    while (runNext()) {
    }
    // What was deleted later goes now, as at the end of a QThread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    thread_ = nullptr;
    anchor_ = nullptr;
    loop_ = nullptr;
}

void WorkerThread::post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(std::move(call));
    }
    // The wake-up carries nothing: the call went through the queue above.
    // Each wake-up runs one call, so that every call keeps its place among
    // the events posted to the thread before and after it.
    QMetaObject::invokeMethod(anchor_, [] { t_current->runNext(); }, Qt::QueuedConnection);
}

bool WorkerThread::runNext()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (calls_.empty())
            return false;
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    call();
    return true;
}

void WorkerThread::run(const std::function<void()> &call)
{
    if (!worker_.joinable() || QThread::currentThread() == thread_) {
        call();
        return;
    }
    std::promise<void> done;
    post([&call, &done] {
        call();
        done.set_value();
    });
    done.get_future().wait();
}

void WorkerThread::adopt(QObject *object)
{
    object->moveToThread(thread_);
    run([] {});
}

void WorkerThread::stop()
{
    if (!worker_.joinable())
        return;
    post([this] { loop_->quit(); });
    worker_.join();
}
