#include "GatewayLog.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
QMutex g_mutex;
bool g_driver_lines = false;

void write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QMutexLocker lock(&g_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const bool diagnostic = type == QtDebugMsg || type == QtInfoMsg;
    if (diagnostic && !g_driver_lines)
        return;
    write((diagnostic ? QStringLiteral("vigorvh-gateway: driver: %1\n") : QStringLiteral("vigorvh-gateway: Qt: %1\n"))
              .arg(message));
}
} // namespace

void GatewayLog::install(bool show_driver_lines)
{
    g_driver_lines = show_driver_lines;
    qInstallMessageHandler(handler);
}

void GatewayLog::line(const QString &text)
{
    write(QStringLiteral("vigorvh-gateway: %1\n").arg(text));
}
