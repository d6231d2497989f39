#ifndef PAYLOADS_H
#define PAYLOADS_H

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The JSON the gateway publishes. Times are ISO 8601 with the offset from
// UTC ("2026-12-23T10:15:02.125+01:00"; "Z" where local time is UTC).
namespace Payloads {

// A status name that is not one of the driver's codes: a set message the
// gateway refused without sending anything.
constexpr const char *kRefused = "Refused";
// A set that a later set to the same tag replaced before it was written.
constexpr const char *kSuperseded = "Superseded";

QString isoTime(const QDateTime &time);
QString statusText(int status);
QByteArray compact(const QJsonObject &object);

// {"value":..., "status":"Status_Ok", "time":...}, with "unit" when there is
// one; a failure keeps the last good value (null if there was none),
// "stale": true and its "good_time".
QByteArray value(const QJsonValue &value, const QString &status, const QDateTime &time,
                 const QDateTime &good_time, const QString &unit = QString());
// The bare value: a number or true/false as in JSON, text as it is; empty
// for null.
QByteArray bare(const QJsonValue &value);
// As value() without "value", for <tag>/status beside a bare value.
QByteArray status(const QString &status, const QDateTime &time, const QDateTime &good_time, const QString &unit);
// {"status":..., "value":..., "time":...}; a refusal carries "error" instead of "value".
QByteArray writeResult(const QString &status, const QJsonValue &value, const QString &error,
                       const QDateTime &time);

} // namespace Payloads

#endif // PAYLOADS_H
