#ifndef REPORT_H
#define REPORT_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "Command.h"

// What vhctl prints about one request: the table of values, the JSON object,
// and the line that names a failure.
namespace Report {

// Rows of element labels and values; bits eight to a row.
QStringList valueTable(const Command &command, const QByteArray &data);
// device, number, count, station, format, status, status_name, bytes, values.
QJsonObject accessJson(const Command &command, int status, const QByteArray &data);
// "read D100 (4 words): Command_Timeout (0x400A0000): no acceptable reply ..."
QString failure(const QString &what, int status);
// Bytes as "02 30 31"; as text with everything unprintable escaped ("\x02").
QString hexBytes(const QByteArray &bytes);
QString escapedText(const QByteArray &bytes);

} // namespace Report

#endif // REPORT_H
