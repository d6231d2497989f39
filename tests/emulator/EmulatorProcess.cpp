/*
 * Runs the emulator as a child process and gathers its output. start() blocks until a first full
 * line is printed, and stop() sends a signal and waits for the end. Standard output collects in
 * output_, while standard error goes to a file in dir_.
 */
#include "EmulatorProcess.h"

#include <QElapsedTimer>
#include <QFile>

#include <signal.h>

EmulatorProcess::EmulatorProcess(const QStringList &arguments) : arguments_(arguments)
{
    process_.setProgram(QStringLiteral(VIGORVH_EMULATOR_FILE));
    process_.setArguments(arguments_);
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.txt")));
}

EmulatorProcess::~EmulatorProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool EmulatorProcess::start(int timeout_ms)
{
    process_.start();
    if (!process_.waitForStarted(timeout_ms))
        return false;
    // The clock starts only after the launch, so start() can take about twice timeout_ms.
    QElapsedTimer timer;
    timer.start();
    while (!output_.contains('\n') && timer.elapsed() < timeout_ms) {
        if (process_.state() == QProcess::NotRunning)
            break;
        process_.waitForReadyRead(50);
        output_ += process_.readAllStandardOutput();
    }
    const int end = output_.indexOf('\n');
    if (end < 0)
        return false;
    first_line_ = QString::fromLocal8Bit(output_.left(end));
    return true;
}

bool EmulatorProcess::stop(int signal_number, int timeout_ms)
{
    // Once the child has ended its process id reads 0, and kill() with 0 would signal the test's
    // own process group.
    if (process_.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(process_.processId()), signal_number);
    return waitForEnd(timeout_ms);
}

bool EmulatorProcess::waitForEnd(int timeout_ms)
{
    // waitForFinished() returns false for a process that has already ended, so the state is asked
    // first.
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms);
}

QByteArray EmulatorProcess::standardOutput()
{
    output_ += process_.readAllStandardOutput();
    return output_;
}

QByteArray EmulatorProcess::standardError() const
{
    QFile file(dir_.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int EmulatorProcess::runToEnd(const QStringList &arguments, QByteArray *out, QByteArray *err, int timeout_ms)
{
    QProcess process;
    process.start(QStringLiteral(VIGORVH_EMULATOR_FILE), arguments);
    // A timeout or failed launch gives -1 and leaves out and err untouched; a crash gives -1 too,
    // but fills both.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(timeout_ms);
        return -1;
    }
    *out = process.readAllStandardOutput();
    *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
