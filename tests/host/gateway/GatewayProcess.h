#ifndef GATEWAYPROCESS_H
#define GATEWAYPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// vigorvh-gateway run as a process, as an operator runs it. Its standard
// error goes to a file, so that a chatty run can never fill a pipe; its
// state folder (XDG_STATE_HOME) is one of its own unless the environment
// given names one.
class GatewayProcess
{
public:
    struct Result
    {
        bool finished = false;
        int exit_code = -1;
        QByteArray out;
        QByteArray err;

        // Standard error's lines, each log line without its leading time stamp.
        QStringList errLines() const;
        QStringList rawErrLines() const;
    };

    // Runs it to its end (at most timeout_ms).
    static Result run(const QStringList &arguments, int timeout_ms = 30000,
                      const QProcessEnvironment &environment = QProcessEnvironment());

    // AsJournal: standard error is the stream JOURNAL_STREAM names, as
    // under systemd (it is never set otherwise).
    enum ErrorStream { Plain, AsJournal };

    // wrapper: a program (and its arguments) that runs the gateway, such as
    // unshare for a private mount namespace; it must end by exec'ing it, so
    // that signals reach the gateway.
    explicit GatewayProcess(const QStringList &arguments,
                            const QProcessEnvironment &environment = QProcessEnvironment(),
                            ErrorStream stream = Plain, const QStringList &wrapper = QStringList());
    ~GatewayProcess();
    bool started() const { return started_; }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    // Waits until standard error holds text (at most timeout_ms).
    bool waitForLog(const QString &text, int timeout_ms);
    QByteArray standardError() const;
    void signal(int signal_number);
    // A figure of the running process's memory in bytes, from its
    // /proc status: "VmRSS" resident now, "VmHWM" the most resident so far;
    // -1 when unknown.
    qint64 memoryBytes(const char *field) const;
    Result finish(int timeout_ms = 30000);

    static QString program();
    // A configuration file in dir with the given text, readable by its owner only.
    static QString writeConfig(const QTemporaryDir &dir, const QString &name, const QString &text);

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool started_ = false;
};

#endif // GATEWAYPROCESS_H
