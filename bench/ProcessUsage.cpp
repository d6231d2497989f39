/*
 * Reads processor time and memory of other processes from their /proc entries. of() handles one
 * process and leaves known false if its stat line cannot be read or parsed; ofAll() adds up
 * several.
 */
#include "ProcessUsage.h"

#include <QFile>

#include <unistd.h>

namespace {
QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds a line such as "VmRSS:   1234 kB" and returns 1234, or 0 if no line starts with the key.
qint64 statusKiB(const QByteArray &status, const char *key)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
} // namespace

ProcessUsage ProcessUsage::of(qint64 pid)
{
    ProcessUsage usage;
    const QByteArray stat = procFile(pid, "stat");
    // pid (comm) state ppid ...: the name may hold spaces, so count from its ')'.
    const int end = stat.lastIndexOf(')');
    if (pid <= 0 || end < 0)
        return usage;
    // end + 2 skips the ')' and a space, so index 0 is field 3, and fields 14 and 15 are at 11 and
    // 12.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13)
        return usage;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    usage.cpu_s = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / ticks;
    const QByteArray status = procFile(pid, "status");
    usage.rss_bytes = statusKiB(status, "VmRSS:") * 1024;
    usage.peak_rss_bytes = statusKiB(status, "VmHWM:") * 1024;
    usage.known = true;
    return usage;
}

ProcessUsage ProcessUsage::ofAll(const QList<qint64> &pids)
{
    ProcessUsage all;
    // An empty list is unknown, and one unknown process makes the whole sum unknown.
    all.known = !pids.isEmpty();
    for (qint64 pid : pids) {
        const ProcessUsage one = of(pid);
        all.known = all.known && one.known;
        all.cpu_s += one.cpu_s;
        all.rss_bytes += one.rss_bytes;
        all.peak_rss_bytes += one.peak_rss_bytes;
    }
    return all;
}
