#ifndef EMULATORPROCESS_H
#define EMULATORPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The emulator run as a real process. Its standard error goes to a file, so
// that a chatty trace can never fill a pipe and stall it.
class EmulatorProcess
{
public:
    explicit EmulatorProcess(const QStringList &arguments);
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // Starts it and reads the first line of its standard output.
    bool start(int timeout_ms = 5000);
    QString firstLine() const { return first_line_; }
    quint16 port() const { return quint16(first_line_.toUInt()); }

    // Sends the signal and waits for the end; false if it did not end in time.
    bool stop(int signal_number, int timeout_ms = 5000);
    // Waits for it to end by itself.
    bool waitForEnd(int timeout_ms = 5000);
    int exitCode() const { return process_.exitCode(); }
    bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    QByteArray standardOutput();
    QByteArray standardError() const;

    // A path in a folder that lives as long as this object.
    QString tempPath(const QString &name) const { return dir_.filePath(name); }

    // Runs the emulator with arguments to its end (for options that make it
    // stop at once); returns the exit code, -1 if it did not end in time.
    static int runToEnd(const QStringList &arguments, QByteArray *out, QByteArray *err, int timeout_ms = 5000);

private:
    QTemporaryDir dir_;
    QProcess process_;
    QStringList arguments_;
    QString first_line_;
    QByteArray output_;
};

#endif // EMULATORPROCESS_H
