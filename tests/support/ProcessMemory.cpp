/*
 * Reads the process's memory figures from Linux's /proc files, opened afresh on each call.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace ProcessMemory {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field is the resident size in pages, hence the factor.
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The figure is in kB: "2048 kB" gives 2097152.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace ProcessMemory
