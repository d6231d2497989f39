/*
 * Formats local times with their UTC offset; both public stamps end in offsetText().
 */
#include "TimeText.h"

#include <chrono>

namespace {
QString offsetText(const QDateTime &time)
{
    const int seconds = time.offsetFromUtc();
    // The sign is taken off before dividing and written apart: -19800 s gives 330 minutes, so
    // "-05:30".
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(QLatin1Char(seconds < 0 ? '-' : '+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString TimeText::iso(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + offsetText(time);
}

QString TimeText::now()
{
    return iso(QDateTime::currentDateTime());
}

QString TimeText::nowMicroseconds()
{
    using namespace std::chrono;
    // One clock reading gives both the date and the fraction, so they cannot fall into different
    // seconds.
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(us / 1000);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."))
        + QStringLiteral("%1").arg(us % 1000000, 6, 10, QLatin1Char('0')) + offsetText(time);
}
