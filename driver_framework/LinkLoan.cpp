#include "LinkLoan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QtDebug>

#include <memory>

#include "FrameworkLogging.h"
#include "LinkTicket.h"
#include "RequestGate.h"

namespace {
// How often a waiting request looks whether the link's thread has ended.
constexpr int kLookMs = 10;

bool hasEnded(const QThread *thread)
{
    return !thread || thread->isFinished();
}
} // namespace

LinkLoan::LinkLoan(QObject *link, RequestGate &gate, int budget_ms)
    : link_(link), home_(link->thread())
{
    if (home_ == QThread::currentThread()) {
        here_ = true;
        return;
    }
    if (link_->parent()) {
        qCWarning(lcFramework, "Link_Unavailable: the link has a parent object, so it cannot move to "
                               "the request's thread");
        return;
    }
    if (hasEnded(home_)) {
        qCWarning(lcFramework, "Link_Unavailable: the link's thread has finished");
        return;
    }
    here_ = borrowed_ = borrow(gate, qMax(1, budget_ms));
}

LinkLoan::~LinkLoan()
{
    // Home again before the answer goes out, so the host may close and delete
    // it in its own thread as soon as it has the answer. A home thread that has
    // ended meanwhile takes nothing any more; the link then stays here.
    if (borrowed_ && link_->thread() == QThread::currentThread() && !hasEnded(home_))
        link_->moveToThread(home_);
}

bool LinkLoan::borrow(RequestGate &gate, int budget_ms)
{
    auto ticket = std::make_shared<LinkTicket>(link_, QThread::currentThread());
    LinkTicket::post(ticket);
    gate.post(ticket);
    // The link is the context: should it go away first, Qt drops the call.
    // Coming late, after the wait gave up, it finds nothing to do.
    QMetaObject::invokeMethod(link_, [] { LinkTicket::serveHere(); }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    bool arrived = false;
    for (;;) {
        const qint64 left_ms = budget_ms - clock.elapsed();
        if (left_ms <= 0)
            break;
        if (ticket->waitFor(int(qMin<qint64>(left_ms, kLookMs)))) {
            arrived = true;
            break;
        }
        if (hasEnded(home_)) {
            ended = true;
            break;
        }
    }
    gate.withdraw(ticket);
    LinkTicket::withdraw(ticket);
    if (arrived || !ticket->abandon())
        return true;
    if (ended)
        qCWarning(lcFramework, "Link_Unavailable: the link's thread has finished");
    else
        qCWarning(lcFramework, "Link_Unavailable: the link's thread did not hand the link over within "
                               "%d ms (it is blocked or runs no event loop)", budget_ms);
    return false;
}
