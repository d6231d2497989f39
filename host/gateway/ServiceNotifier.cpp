/*
 * Reports the process's state to systemd through sd_notify(). The constructor reads the
 * environment and sets the timer's interval, but the timer starts only in ready(), so without
 * NOTIFY_SOCKET nothing ticks. tick() compares liveness and summary with what was last seen or
 * sent, and puts a changed status and the watchdog ping into one message. The Liveness object is
 * held by reference and must outlive the notifier.
 */
#include "ServiceNotifier.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <systemd/sd-daemon.h>

#include "GatewayLog.h"
#include "Liveness.h"

namespace {
// How often the status is brought up to date (and the watchdog pinged, at
// least twice in its period).
constexpr qint64 kTickMs = 1000;
} // namespace

ServiceNotifier::ServiceNotifier(const Liveness &liveness, std::function<QString()> summary, QObject *parent)
    : QObject(parent), liveness_(liveness), summary_(std::move(summary))
{
    const char *socket = std::getenv("NOTIFY_SOCKET");
    enabled_ = socket && *socket;
    uint64_t watchdog_us = 0;
    if (enabled_ && sd_watchdog_enabled(0, &watchdog_us) > 0)
        watchdog_ms_ = qMax<qint64>(1, qint64(watchdog_us / 1000));
    // Half the period, kept within 1 to 1000 ms: a period of 600 ms ticks every 300 ms, one of 30
    // s every second.
    timer_.setInterval(int(watchdog_ms_ > 0 ? qMin(kTickMs, qMax<qint64>(1, watchdog_ms_ / 2)) : kTickMs));
    connect(&timer_, &QTimer::timeout, this, &ServiceNotifier::tick);
}

void ServiceNotifier::ready()
{
    if (!enabled_ || stopping_)
        return;
    // Kept so that the tick() below does not send an unchanged status twice.
    sent_status_ = summary_();
    send(QStringLiteral("READY=1\nSTATUS=%1").arg(sent_status_));
    timer_.start();
    tick();
}

void ServiceNotifier::reloading()
{
    if (!stopping_)
        send(QStringLiteral("RELOADING=1"));
}

void ServiceNotifier::stopping()
{
    if (stopping_)
        return;
    // The timer runs on: tick() still pings while alive, but sends no more STATUS.
    stopping_ = true;
    send(QStringLiteral("STOPPING=1"));
}

void ServiceNotifier::tick()
{
    const QStringList problems = liveness_.problems();
    if (problems.isEmpty() != alive_) {
        alive_ = problems.isEmpty();
        if (alive_)
            GatewayLog::info(QStringLiteral("watchdog: every part is alive again"));
        else
            GatewayLog::warning(QStringLiteral("watchdog: %1; no pings while it lasts").arg(problems.join(QLatin1String("; "))));
    }
    QString status = summary_();
    if (!alive_)
        status += QStringLiteral("; not alive: ") + problems.join(QLatin1String("; "));
    QString message;
    if (status != sent_status_ && !stopping_) {
        sent_status_ = status;
        message = QStringLiteral("STATUS=") + status;
    }
    if (alive_ && watchdog_ms_ > 0)
        message += message.isEmpty() ? QStringLiteral("WATCHDOG=1") : QStringLiteral("\nWATCHDOG=1");
    if (!message.isEmpty())
        send(message);
}

void ServiceNotifier::send(const QString &text)
{
    if (enabled_)
        sd_notify(0, text.toUtf8().constData());
}
