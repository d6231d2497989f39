#ifndef LATEREPLYGUARD_H
#define LATEREPLYGUARD_H

#include <QByteArray>
#include <QtGlobal>

class DrvBase;
class StopFlag;
class WaitLink;

// Keeps a late reply from being taken for another request's answer.
//
// A request that gave up on its reply (time-out, a reply it could not take,
// a stop) may still be answered by the device after it ended, and a reply
// need not say which request it answers: a late reply to one read passes
// every check of another read of the same length. So after such a request
// the next request whose frame differs first waits until the line has been
// quiet for the guard time, dropping what arrives. A request with the same
// frame (a retry) needs no guard: any answer to that frame is its answer.
//
// The guard time is the failed request's budget, or the link parameter
// "late_reply_guard_ms" (0: no guard at all). A line that never goes quiet
// ends the guard after kMaxGuardRounds guard times; the stop flag ends it at once.
class LateReplyGuard
{
public:
    static constexpr int kMaxGuardRounds = 4;

    // Reads "late_reply_guard_ms" from the settings block, without inserting it.
    void configure(const DrvBase &settings);

    // Before frame goes out: waits for a quiet line when an earlier frame may
    // still be answered. False when the stop flag ended the wait; the guard
    // then stays, and nothing may be sent.
    bool awaitQuiet(const QByteArray &frame, WaitLink &link, const StopFlag &stop);
    // After frame went out and its reply wait ended: answered when a reply was
    // taken as this frame's answer (the device may have refused the request).
    void noteExchange(const QByteArray &frame, bool answered, int budget_ms);

    bool isArmed() const { return armed_; }
    // The guard time of the link parameter; -1 when the failed request's budget counts.
    qint64 configuredMs() const { return configured_ms_; }

private:
    qint64 configured_ms_ = -1;
    bool armed_ = false;
    QByteArray frame_;         // the frame whose answer may still come
    qint64 quiet_ms_ = 0;      // how long the line must be quiet
    qint64 busy_ns_ = 0;       // when the line was last known to be in use
};

#endif // LATEREPLYGUARD_H
