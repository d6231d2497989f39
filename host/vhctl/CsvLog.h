#ifndef CSVLOG_H
#define CSVLOG_H

#include <QByteArray>
#include <QString>

#include "AccessItem.h"

// --csv: one row per value on standard output, after one header row
//   time,cycle,name,station,device,number,format,value,status
// time ISO 8601 with the UTC offset; cycle empty for a one-shot read; name
// the tag's name or the value's label (D100); number the device number of
// the value's first element; value as its format shows it, empty when the
// request failed; status the status name. Fields are quoted as RFC 4180 says.
namespace CsvLog {

void values(const AccessItem &item, int cycle, const QString &time, int status, const QByteArray &data);

} // namespace CsvLog

#endif // CSVLOG_H
