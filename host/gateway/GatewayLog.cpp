/*
 * Turns log calls from the program and from Qt into single writes on standard error. Both routes
 * meet in line(), which checks the threshold, formats the text for journald or for a plain stream,
 * and hands it to write(). Qt's messages get there through handler() once install() has run; until
 * then the threshold is Info. The threshold is atomic and the write is under a mutex, so threads
 * can log at the same time.
 */
#include "GatewayLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {
QMutex g_mutex;
// Relaxed access is enough, as no other data is published through this value.
std::atomic<int> g_threshold{GatewayLog::Info};

// JOURNAL_STREAM is "DEVICE:INODE" of the stream journald handed over; it is
// ours only while standard error is still that stream (not redirected by a
// shell or a test), as journald's documentation asks.
bool stderrIsJournal()
{
    const char *value = std::getenv("JOURNAL_STREAM");
    if (!value || !*value)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // Both numbers must parse; a value such as "8" yields one and counts as no journal.
    if (std::sscanf(value, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat info {};
    if (fstat(2, &info) != 0)
        return false;
    return static_cast<unsigned long long>(info.st_dev) == device
        && static_cast<unsigned long long>(info.st_ino) == inode;
}

void write(const QString &text)
{
    // The newline joins the text before the lock, so each line goes out in one fwrite and lines of
    // different threads don't mix.
    const QByteArray bytes = text.toUtf8() + '\n';
    QMutexLocker lock(&g_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

GatewayLog::Level levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return GatewayLog::Debug;
    case QtWarningMsg:
        return GatewayLog::Warning;
    default:
        return GatewayLog::Error;
    }
}

void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const GatewayLog::Level level = levelOf(type);
    if (!GatewayLog::enabled(level))
        return;
    const bool driver = type == QtDebugMsg || type == QtInfoMsg;
    // One line per event: a message with line breaks stays one line.
    QString text = message;
    text.replace(QLatin1Char('\n'), QLatin1String(" | "));
    GatewayLog::line(level, (driver ? QStringLiteral("driver: ") : QStringLiteral("Qt: ")) + text);
}
} // namespace

bool GatewayLog::parseLevel(const QString &name, Level *level)
{
    for (Level candidate : {Error, Warning, Info, Debug}) {
        if (name == QLatin1String(levelName(candidate))) {
            *level = candidate;
            return true;
        }
    }
    return false;
}

const char *GatewayLog::levelName(Level level)
{
    switch (level) {
    case Error:
        return "error";
    case Warning:
        return "warning";
    case Info:
        return "info";
    case Debug:
        return "debug";
    }
    return "info";
}

void GatewayLog::install(Level threshold)
{
    g_threshold.store(threshold, std::memory_order_relaxed);
    qInstallMessageHandler(handler);
}

GatewayLog::Level GatewayLog::threshold()
{
    return Level(g_threshold.load(std::memory_order_relaxed));
}

bool GatewayLog::enabled(Level level)
{
    // A smaller number is more severe: with the threshold at Info (6), Warning (4) passes and
    // Debug (7) does not.
    return int(level) <= g_threshold.load(std::memory_order_relaxed);
}

bool GatewayLog::toJournal()
{
    static const bool journal = stderrIsJournal();
    return journal;
}

QString GatewayLog::format(Level level, const QString &text, bool journal)
{
    if (journal)
        return QStringLiteral("<%1>%2").arg(int(level)).arg(text);
    const QDateTime now = QDateTime::currentDateTime();
    // A local QDateTime prints no UTC offset in ISO form; converting it to a fixed offset makes
    // "+01:00" appear.
    return QStringLiteral("%1 vigorvh-gateway: %2: %3")
        .arg(now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs), QLatin1String(levelName(level)), text);
}

void GatewayLog::line(Level level, const QString &text)
{
    if (enabled(level))
        write(format(level, text, toJournal()));
}
