#include "HostThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

#include <future>

namespace {
// The HostThread whose std::thread this is, set by that thread itself.
thread_local HostThread *t_current = nullptr;
} // namespace

HostThread::HostThread()
{
    std::promise<void> ready;
    worker_ = std::thread([this, &ready] {
        t_current = this;
        QEventLoop loop;
        QObject anchor;
        thread_ = QThread::currentThread();
        anchor_ = &anchor;
        loop_ = &loop;
        ready.set_value();
        loop.exec();
        runPosted();
        // What was deleted later goes now, as at the end of a QThread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    ready.get_future().wait();
}

HostThread::~HostThread()
{
    stop();
}

void HostThread::post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(std::move(call));
    }
    // The wake-up carries nothing: the call went through the queue above.
    QMetaObject::invokeMethod(anchor_, [] { t_current->runPosted(); }, Qt::QueuedConnection);
}

void HostThread::runPosted()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (calls_.empty())
                return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

void HostThread::run(const std::function<void()> &call)
{
    std::promise<void> done;
    post([&call, &done] {
        call();
        done.set_value();
    });
    done.get_future().wait();
}

void HostThread::stop()
{
    if (!worker_.joinable())
        return;
    post([this] { loop_->quit(); });
    worker_.join();
}
