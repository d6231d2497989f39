#ifndef LINKMONITOR_H
#define LINKMONITOR_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

#include "StopFlag.h"

class LinkTap;

// What a host's link objects (MonitoredEthernet, MonitoredSerial) see of the
// bytes the driver moves, and whether the link is still there. The link
// objects report from the driver's thread; the host reads between requests,
// or is told of a loss (setLossHandler). A lost link stops the request
// running on it at once (through the driver's stop flag) instead of letting
// it wait out its receive budget.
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

    // frames: keep the frames of each request (takeExchange()) and show them
    // to tap (may be null); without, only losses are looked for.
    explicit LinkMonitor(bool frames = false, LinkTap *tap = nullptr) : frames_(frames), tap_(tap) {}
    bool keepsFrames() const { return frames_; }
    // Told once of each loss of an attached link, outside the monitor's lock,
    // in the thread that noticed it.
    void setLossHandler(std::function<void(const QString &reason)> handler);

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
    const bool frames_;
    LinkTap *const tap_;
    mutable std::mutex mutex_;
    std::function<void(const QString &)> loss_handler_;
    StopFlag *stop_flag_ = nullptr;   // set through the flag itself, so that it wakes a waiting driver
    bool attached_ = false;
    bool lost_ = false;
    QString reason_;
    Exchange exchange_;
};

#endif // LINKMONITOR_H
