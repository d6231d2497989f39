#include "MessageLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_lock;
QStringList g_messages;

void record(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker guard(&g_lock);
    g_messages.append(text);
}
} // namespace

MessageLog::MessageLog()
{
    clear();
    previous_ = qInstallMessageHandler(record);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previous_);
}

QStringList MessageLog::messages() const
{
    QMutexLocker guard(&g_lock);
    return g_messages;
}

void MessageLog::clear()
{
    QMutexLocker guard(&g_lock);
    g_messages.clear();
}
