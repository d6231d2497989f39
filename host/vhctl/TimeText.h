#ifndef TIMETEXT_H
#define TIMETEXT_H

#include <QDateTime>
#include <QString>

// Time stamps as vhctl writes them: ISO 8601 local time with its offset from
// UTC, so that a log read elsewhere still tells the moment exactly
// ("2026-12-23T18:57:01.123+01:00").
namespace TimeText {

QString iso(const QDateTime &time);
QString now();
// The present moment with microseconds, for the frame trace.
QString nowMicroseconds();

} // namespace TimeText

#endif // TIMETEXT_H
