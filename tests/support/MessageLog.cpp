/*
 * Installs a process-wide Qt message handler that appends each text to one list under a mutex;
 * creating a MessageLog empties that list, so two that live at once share their records.
 */
#include "MessageLog.h"

#include <mutex>

namespace {
// A standard mutex, which ThreadSanitizer sees, for messages from any thread.
std::mutex g_lock;
QStringList g_messages;

void record(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> guard(g_lock);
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
    std::lock_guard<std::mutex> guard(g_lock);
    return g_messages;
}

void MessageLog::clear()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.clear();
}
