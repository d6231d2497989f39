/*
 * Guards a raw link pointer with a flag that the link's destroyed signal clears. Each query checks
 * alive_ before it touches link_ and holds lock_ throughout, so gone(), and with it the link's
 * destruction, waits until the look is over. After release() or gone() the watch answers as for a
 * link that is gone.
 */
#include "LinkWatch.h"

#include <QObject>
#include <QThread>

#include "LinkTicket.h"

std::shared_ptr<LinkWatch> LinkWatch::create(QObject *link)
{
    std::shared_ptr<LinkWatch> watch(new LinkWatch(link));
    // Direct: it runs in the deleting thread, before the link's memory goes.
    const std::weak_ptr<LinkWatch> weak = watch;
    // The handler holds a weak pointer, so the connection does not keep the watch alive.
    watch->connection_ = QObject::connect(link, &QObject::destroyed, [weak] {
        if (const std::shared_ptr<LinkWatch> self = weak.lock())
            self->gone();
    });
    return watch;
}

LinkWatch::LinkWatch(QObject *link) : link_(link)
{
}

LinkWatch::~LinkWatch() = default;

void LinkWatch::release()
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (alive_)
        QObject::disconnect(connection_);
    alive_ = false;
}

void LinkWatch::gone()
{
    const std::lock_guard<std::mutex> guard(lock_);
    alive_ = false;
}

LinkWatch::Where LinkWatch::where()
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (!alive_)
        return Where::Gone;
    // The link holds on to its thread's data, so its QThread stays while it lives there.
    const QThread *thread = link_->thread();
    if (thread == QThread::currentThread())
        return Where::Here;
    return !thread || thread->isFinished() ? Where::Ended : Where::Elsewhere;
}

bool LinkWatch::livesHere()
{
    const std::lock_guard<std::mutex> guard(lock_);
    return alive_ && link_->thread() == QThread::currentThread();
}

bool LinkWatch::wake()
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (!alive_)
        return false;
    // Queued even from the link's own thread: serveHere() can reach livesHere(), which would block
    // on the lock_ held here.
    QMetaObject::invokeMethod(link_, [] { LinkTicket::serveHere(); }, Qt::QueuedConnection);
    return true;
}
