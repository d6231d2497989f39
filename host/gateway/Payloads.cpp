#include "Payloads.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include "DrvStatus.h"

namespace {
QString fullIsoTime(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The text of the last second formatted: a local time's offset costs more to
// look up than the rest of a payload, and most payloads of a second share it.
struct FormattedSecond
{
    qint64 second = -1;
    Qt::TimeSpec spec = Qt::LocalTime;
    int offset_s = 0;        // of a time given with its offset
    QString head;            // "2026-12-23T10:15:02"
    QString tail;            // "+01:00" or "Z"
};

// A value the JSON writer prints as a plain integer.
bool plainInteger(const QJsonValue &value, qint64 *integer)
{
    constexpr double kMostExact = 9007199254740992.0;   // 2^53
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!(std::fabs(number) <= kMostExact) || std::floor(number) != number || (number == 0 && std::signbit(number)))
        return false;
    *integer = qint64(number);
    return true;
}
} // namespace

QString Payloads::isoTime(const QDateTime &time)
{
    static thread_local FormattedSecond last;
    const Qt::TimeSpec spec = time.timeSpec();
    if (!time.isValid() || spec == Qt::TimeZone)
        return fullIsoTime(time);
    const qint64 ms = time.toMSecsSinceEpoch();
    const int offset_s = spec == Qt::OffsetFromUTC ? time.offsetFromUtc() : 0;
    if (ms >= 0 && ms / 1000 == last.second && spec == last.spec && offset_s == last.offset_s) {
        const int millis = int(ms % 1000);
        const QChar digits[] = {QLatin1Char(char('0' + millis / 100)), QLatin1Char(char('0' + millis / 10 % 10)),
                                QLatin1Char(char('0' + millis % 10))};
        QString text;
        text.reserve(last.head.size() + 4 + last.tail.size());
        text.append(last.head).append(QLatin1Char('.')).append(digits, 3).append(last.tail);
        return text;
    }
    const QString full = fullIsoTime(time);
    // Only a text of the usual shape is kept: YYYY-MM-DDTHH:MM:SS.mmm then the offset.
    if (ms >= 0 && full.size() > 23 && full.at(19) == QLatin1Char('.') && full.at(10) == QLatin1Char('T')) {
        last = FormattedSecond{ms / 1000, spec, offset_s, full.left(19), full.mid(23)};
    }
    return full;
}

QString Payloads::statusText(int status)
{
    const char *name = statusName(status);
    return name ? QLatin1String(name) : QStringLiteral("0x") + QString::number(quint32(status), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QByteArray Payloads::compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray Payloads::value(const QJsonValue &value, const QString &status, const QDateTime &time,
                           const QDateTime &good_time, const QString &unit)
{
    // The common payload, a good integer, written as the JSON writer would
    // write it (keys in order, nothing to escape) without building an object.
    qint64 integer = 0;
    if (unit.isEmpty() && status == QLatin1String(statusName(Status_Ok)) && plainInteger(value, &integer)) {
        // Sized at once: a link keeps the latest payload of each of its tags.
        const QByteArray status_text = status.toLatin1();
        const QByteArray time_text = isoTime(time).toLatin1();
        const QByteArray number = QByteArray::number(integer);
        static const QByteArray head("{\"status\":\""), middle("\",\"time\":\""), tail("\",\"value\":");
        QByteArray text;
        text.reserve(head.size() + status_text.size() + middle.size() + time_text.size() + tail.size() + number.size() + 1);
        text.append(head).append(status_text).append(middle).append(time_text).append(tail).append(number).append('}');
        return text;
    }
    QJsonObject object{{QStringLiteral("value"), value},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("time"), isoTime(time)}};
    if (!unit.isEmpty())
        object.insert(QStringLiteral("unit"), unit);
    if (status != QLatin1String(statusName(Status_Ok))) {
        object.insert(QStringLiteral("stale"), true);
        if (good_time.isValid())
            object.insert(QStringLiteral("good_time"), isoTime(good_time));
    }
    return compact(object);
}

QByteArray Payloads::bare(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toUtf8();
    if (value.isNull() || value.isUndefined())
        return QByteArray();
    // The JSON writer's own form of the number or flag.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray Payloads::status(const QString &status, const QDateTime &time, const QDateTime &good_time,
                            const QString &unit)
{
    QJsonObject object = QJsonDocument::fromJson(value(QJsonValue(), status, time, good_time, unit)).object();
    object.remove(QStringLiteral("value"));
    return compact(object);
}

QByteArray Payloads::writeResult(const QString &status, const QJsonValue &value, const QString &error,
                                 const QDateTime &time)
{
    QJsonObject object{{QStringLiteral("status"), status}, {QStringLiteral("time"), isoTime(time)}};
    if (error.isEmpty())
        object.insert(QStringLiteral("value"), value);
    else
        object.insert(QStringLiteral("error"), error);
    return compact(object);
}
