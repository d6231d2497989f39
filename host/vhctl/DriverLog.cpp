/*
 * Sends Qt's messages to standard error: debug and info lines only when verbose was asked for,
 * more serious ones regardless of it. One mutex guards the flag and keeps lines from different
 * threads from mixing.
 */
#include "DriverLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <cstdio>

namespace {
QMutex g_mutex;
bool g_verbose = false;

void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_mutex);
    const bool diagnostic = type == QtDebugMsg || type == QtInfoMsg;
    if (diagnostic && !g_verbose)
        return;
    const QByteArray line = (diagnostic ? QStringLiteral("driver: %1\n") : QStringLiteral("vhctl: Qt: %1\n"))
                                .arg(message).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void DriverLog::install(bool verbose)
{
    QMutexLocker lock(&g_mutex);
    g_verbose = verbose;
    qInstallMessageHandler(handler);
}
