#ifndef GATEWAYLOG_H
#define GATEWAYLOG_H

#include <QString>

// The gateway's log on standard error: one line per event, each with its
// severity. Under journald (standard error is the stream JOURNAL_STREAM
// names) a line is "<N>TEXT", N the syslog priority, which journald takes
// as the entry's priority; anywhere else it is
// "2026-12-26T09:15:02.081+01:00 vigorvh-gateway: info: TEXT".
// Lines below the threshold are not formatted at all. The driver's own debug
// lines (written from the worker threads through Qt's message handler) are
// debug lines; Qt's warnings are warnings.
namespace GatewayLog {

// The syslog priorities.
enum Level { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// "error", "warning", "info", "debug"; false for any other name.
bool parseLevel(const QString &name, Level *level);
const char *levelName(Level level);

// Installs Qt's message handler; lines below threshold are dropped.
void install(Level threshold);
Level threshold();
bool enabled(Level level);
// True when standard error is journald's stream (decided once).
bool toJournal();

void line(Level level, const QString &text);
inline void error(const QString &text) { line(Error, text); }
inline void warning(const QString &text) { line(Warning, text); }
inline void info(const QString &text) { line(Info, text); }
inline void debug(const QString &text) { line(Debug, text); }
// An info line.
inline void line(const QString &text) { line(Info, text); }

// The whole line as written, without its newline (for the tests).
QString format(Level level, const QString &text, bool journal);

} // namespace GatewayLog

#endif // GATEWAYLOG_H
