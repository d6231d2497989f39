#include "Payloads.h"

#include <QJsonDocument>

#include "DrvStatus.h"

QString Payloads::isoTime(const QDateTime &time)
{
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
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
                           const QDateTime &good_time)
{
    QJsonObject object{{QStringLiteral("value"), value},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("time"), isoTime(time)}};
    if (status != QLatin1String(statusName(Status_Ok))) {
        object.insert(QStringLiteral("stale"), true);
        if (good_time.isValid())
            object.insert(QStringLiteral("good_time"), isoTime(good_time));
    }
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
