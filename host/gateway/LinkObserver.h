#ifndef LINKOBSERVER_H
#define LINKOBSERVER_H

#include <QString>
#include <QtGlobal>

// What a link tells whoever watches it beyond MQTT (the console and the
// metrics): called in the gateway's main thread, after the fact, and never
// allowed to block it.
class LinkObserver
{
public:
    virtual ~LinkObserver() = default;

    // "opening", "online", "link-down", "stopped"; reason for link-down.
    virtual void StateChanged(const char *state, const QString &reason) = 0;
    // A poll of request group starts.
    virtual void PollStarted(int group, qint64 now_ms) = 0;
    // A poll or write was answered after request_ms with the driver's status.
    virtual void RequestDone(bool write, qint64 request_ms, int status) = 0;
    // The largest lag since the last call.
    virtual void LagMeasured(qint64 lag_ms) = 0;
};

#endif // LINKOBSERVER_H
