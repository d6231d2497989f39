#ifndef SERVICENOTIFIER_H
#define SERVICENOTIFIER_H

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class Liveness;

// The gateway's side of systemd's notify protocol (sd_notify), for a unit
// of Type=notify: READY=1 once it runs, STATUS= a one-line summary kept
// current, RELOADING=1 and READY=1 around a reload, STOPPING=1 at the end,
// and WATCHDOG=1 at half of WATCHDOG_USEC while, and only while, liveness
// holds. Without NOTIFY_SOCKET (not started by systemd) it sends nothing.
// A change of liveness is one log line each way.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    ServiceNotifier(const Liveness &liveness, std::function<QString()> summary, QObject *parent = nullptr);

    // Whether systemd listens (NOTIFY_SOCKET is set).
    bool enabled() const { return enabled_; }
    // The watchdog's period asked for (0: none).
    qint64 watchdogMs() const { return watchdog_ms_; }
    // READY=1 with the status; again after a reload.
    void ready();
    void reloading();
    // STOPPING=1, once; nothing but pings' end follows.
    void stopping();

private:
    void tick();
    void send(const QString &text);

    const Liveness &liveness_;
    std::function<QString()> summary_;
    bool enabled_ = false;
    qint64 watchdog_ms_ = 0;
    bool alive_ = true;
    bool stopping_ = false;
    QString sent_status_;
    QTimer timer_;
};

#endif // SERVICENOTIFIER_H
