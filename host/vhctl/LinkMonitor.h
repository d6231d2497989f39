#ifndef LINKMONITOR_H
#define LINKMONITOR_H

#include <QByteArray>
#include <mutex>
#include <QString>

#include "StopFlag.h"

class FrameDump;

// What vhctl's link objects see of the bytes the driver moves, and whether the
// link is still there. The link objects report from the driver's thread; the
// session reads between requests. A lost link stops the request running on
// it at once (through the driver's stop flag) instead of letting it wait out
// its receive budget.
class LinkMonitor
{
public:
    // The frames of one request, as far as the link saw them.
    struct Exchange
    {
        int frames_sent = 0;
        int replies = 0;            // reads that took bytes
        QByteArray last_frame;      // the last frame written
        QByteArray last_reply;      // what came in after it
    };

    explicit LinkMonitor(FrameDump *dump = nullptr) : dump_(dump) {}

    // A new link: not lost, nothing counted; stop_flag is its driver's.
    void attach(StopFlag *stop_flag);
    // The link is being closed on purpose: losses are no longer reported.
    void detach();

    // From the link objects.
    void sent(const QByteArray &bytes);
    void received(const QByteArray &bytes);
    void lose(const QString &reason);

    bool lost() const;
    QString reason() const;
    // What happened since the last call.
    Exchange takeExchange();

private:
    FrameDump *dump_;
    mutable std::mutex mutex_;
    StopFlag *stop_flag_ = nullptr;   // set through the flag itself, so that it wakes a waiting driver
    bool attached_ = false;
    bool lost_ = false;
    QString reason_;
    Exchange exchange_;
};

#endif // LINKMONITOR_H
