#ifndef LINKRECOVERY_H
#define LINKRECOVERY_H

#include <QtGlobal>

#include "Backoff.h"

// When a host opens a lost link again: first_ms after the loss, then twice as
// long after each attempt that failed, at most longest_ms (Backoff). A link
// that held, because it answered a request or stayed up kHeldMs, starts
// again from first_ms when it is lost; one lost again before either (a peer
// that accepts and closes at once) counts as one more failed attempt, so that
// such a peer is not stormed. Times are ms of a monotonic clock.
class LinkRecovery
{
public:
    static constexpr qint64 kHeldMs = 30000;

    LinkRecovery(qint64 first_ms, qint64 longest_ms) : backoff_(first_ms, longest_ms) {}

    // The link was lost at now_ms; the wait before the next attempt.
    qint64 lost(qint64 now_ms);
    // An attempt to open it failed at now_ms (also the very first one); the
    // wait before the next.
    qint64 failed(qint64 now_ms);
    // An attempt opened it at now_ms.
    void opened(qint64 now_ms);
    // The link answered a request.
    void served() { served_ = true; }

    bool due(qint64 now_ms) const { return now_ms >= due_ms_; }
    qint64 dueMs() const { return due_ms_; }
    qint64 waitMs() const { return backoff_.lastMs(); }
    // Attempts that failed since the loss.
    int attempts() const { return attempts_; }

private:
    Backoff backoff_;
    qint64 opened_ms_ = -1;   // -1: not opened again since the start
    bool served_ = false;
    qint64 due_ms_ = 0;
    int attempts_ = 0;
};

#endif // LINKRECOVERY_H
