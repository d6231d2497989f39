#include "HostThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

#include <future>

HostThread::HostThread()
{
    std::promise<void> ready;
    worker_ = std::thread([this, &ready] {
        QEventLoop loop;
        QObject anchor;
        thread_ = QThread::currentThread();
        anchor_ = &anchor;
        loop_ = &loop;
        ready.set_value();
        loop.exec();
        // What was deleted later goes now, as at the end of a QThread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    ready.get_future().wait();
}

HostThread::~HostThread()
{
    stop();
}

void HostThread::run(const std::function<void()> &call)
{
    std::promise<void> done;
    QMetaObject::invokeMethod(anchor_, [&call, &done] {
        call();
        done.set_value();
    }, Qt::QueuedConnection);
    done.get_future().wait();
}

void HostThread::stop()
{
    if (!worker_.joinable())
        return;
    QEventLoop *loop = loop_;
    QMetaObject::invokeMethod(anchor_, [loop] { loop->quit(); }, Qt::QueuedConnection);
    worker_.join();
}
