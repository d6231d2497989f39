/*
 * Asks a process to end, then forces it; both waits get the full wait_ms, so a call can block for
 * twice that.
 */
#include "ProcessStop.h"

#include <QProcess>

#include <signal.h>

void stopProcess(QProcess &process, int wait_ms)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(wait_ms)) {
        process.kill();
        process.waitForFinished(wait_ms);
    }
}
