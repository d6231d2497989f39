#ifndef REPORT_H
#define REPORT_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "AccessItem.h"

// What vhctl prints about one request: the table of values, the JSON object,
// and the line that names a failure.
namespace Report {

// Rows of value labels and values; bits eight to a row.
QStringList valueTable(const AccessItem &item, const QByteArray &data);
// The values alone, separated by blanks: "4660 22136", "1 0 1".
QString plainValues(const AccessItem &item, const QByteArray &data);
// name (tags), device, number, count, station, format, status, status_name,
// bytes, values; cause and its fields after a failure.
QJsonObject itemJson(const AccessItem &item, int status, const QByteArray &data, const QString &cause,
                     const QJsonObject &cause_fields);
// Adds status, status_name and, after a failure, cause and its fields.
void addStatus(QJsonObject *object, int status, const QString &cause, const QJsonObject &cause_fields);
// "read D100 (4 words): Command_Timeout (0x400A0000): nothing came back ...":
// the cause when the host could tell it, else what the status means.
QString failure(const QString &what, int status, const QString &cause = QString());
// Bytes as "02 30 31"; as text with everything unprintable escaped ("\x02").
QString hexBytes(const QByteArray &bytes);
QString escapedText(const QByteArray &bytes);

} // namespace Report

#endif // REPORT_H
