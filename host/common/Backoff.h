#ifndef BACKOFF_H
#define BACKOFF_H

#include <QtGlobal>

// The waits before a lost or refused link is opened again: first_ms, then
// twice as long after each attempt that did not hold, at most longest_ms (or
// first_ms, if that is longer). What counts as a link that held, and so
// starts again from first_ms, is the host's to say (reset()): a link that
// was lost again soon after it opened (a peer that accepts and closes at
// once) counts as one more attempt that failed, so that such a peer is not
// stormed.
class Backoff
{
public:
    Backoff(qint64 first_ms, qint64 longest_ms) { reset(first_ms, longest_ms); }

    // Starts again from first_ms (with new bounds).
    void reset(qint64 first_ms, qint64 longest_ms);
    void reset() { next_ms_ = first_ms_; }
    // The wait before the next attempt; the one after it is twice as long.
    qint64 take();
    // The wait that take() returned last.
    qint64 lastMs() const { return last_ms_; }

private:
    qint64 first_ms_ = 0;
    qint64 longest_ms_ = 0;
    qint64 next_ms_ = 0;
    qint64 last_ms_ = 0;
};

#endif // BACKOFF_H
