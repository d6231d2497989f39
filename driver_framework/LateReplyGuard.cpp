/*
 * Holds a frame back while the answer to an earlier, different one may still arrive. noteExchange
 * arms the guard with the frame, the quiet time and the current time; the next awaitQuiet uses
 * them, drops input and disarms once the wait is over. configure can fix the quiet time or switch
 * the guard off.
 */
#include "LateReplyGuard.h"

#include <QVariant>
#include <QtDebug>

#include <limits>

#include "DrvBase.h"
#include "FrameworkLogging.h"
#include "StopFlag.h"
#include "WaitLink.h"
#include "WakeWait.h"

void LateReplyGuard::configure(const DrvBase &settings)
{
    // params.value(), not param(): looking a name up must not add it to the host's block.
    const QVariant value = settings.params.value(QStringLiteral("late_reply_guard_ms"));
    // Reset first, so a missing or unreadable parameter falls back to the request's budget.
    configured_ms_ = -1;
    if (!value.isValid())
        return;
    bool ok = false;
    const qlonglong ms = value.toLongLong(&ok);
    if (ok && ms >= 0 && ms <= std::numeric_limits<int>::max()) {
        configured_ms_ = ms;
        if (ms == 0)
            armed_ = false;
        return;
    }
    qWarning("late_reply_guard_ms: \"%s\" is no number of milliseconds from 0 on; the request's budget stays the guard time",
             qPrintable(value.toString()));
}

bool LateReplyGuard::awaitQuiet(const QByteArray &frame, WaitLink &link, const StopFlag &stop)
{
    if (!armed_ || frame == frame_)
        return true;
    const qint64 quiet_ns = quiet_ms_ * WakeWait::kNsPerMs;
    const qint64 start = WakeWait::nowNs();
    const qint64 limit = start + kMaxGuardRounds * quiet_ns;
    // Quiet time counts from the last known activity, not from this call: with a 500 ms guard and
    // 300 ms already passed, only 200 ms remain. Each dropped byte restarts it, up to the limit.
    qint64 busy = busy_ns_;
    qint64 discarded = 0;
    bool stopped = false;
    for (;;) {
        const qint64 dropped = link.discardInput();
        const qint64 now = WakeWait::nowNs();
        if (dropped > 0) {
            discarded += dropped;
            busy = now;
        }
        const qint64 quiet_until = busy + quiet_ns;
        if (now >= quiet_until || now >= limit || link.deliversNoMore())
            break;
        if (WakeWait::until(link.descriptor(), stop, qMin(quiet_until, limit)) == WakeWait::Wake::Stop) {
            stopped = true;
            break;
        }
    }
    if (discarded > 0)
        qCDebug(lcFramework, "late reply discarded: %lld bytes", static_cast<long long>(discarded));
    if (stopped) {
        // Keeps the latest arrival time, so the next call resumes this quiet period with the guard
        // still armed.
        busy_ns_ = busy;
        return false;
    }
    armed_ = false;
    return true;
}

void LateReplyGuard::noteExchange(const QByteArray &frame, bool answered, int budget_ms)
{
    if (configured_ms_ == 0) {
        armed_ = false;
        return;
    }
    if (answered && !(armed_ && frame == frame_)) {
        armed_ = false;
        return;
    }
    // Not answered, or answered on a retry: the answer taken may have been
    // the earlier attempt's, and the later one is still to come.
    armed_ = true;
    frame_ = frame;
    quiet_ms_ = configured_ms_ > 0 ? configured_ms_ : qMax(0, budget_ms);
    busy_ns_ = WakeWait::nowNs();
}
