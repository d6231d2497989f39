/*
 * Starts the gateway as a child process and collects what it prints and how it ends. The
 * constructor prepares the environment and starts it, and finish() waits for the end and builds
 * the Result; run() is the two in one call. Standard error goes to a file in dir_, which
 * standardError() reads afresh each time, so waitForLog() can search it while the process still
 * runs.
 */
#include "GatewayProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

QStringList GatewayProcess::Result::rawErrLines() const
{
    return QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Strips the time stamp so that tests can compare whole lines: "2026-12-26T09:15:02.081Z ready"
// becomes "ready". A line without a stamp stays as it is.
QStringList GatewayProcess::Result::errLines() const
{
    // "2026-12-26T09:15:02.081+01:00 " (or "...Z ") before a log line.
    static const QRegularExpression time(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "));
    QStringList lines = rawErrLines();
    for (QString &line : lines)
        line.remove(time);
    return lines;
}

QString GatewayProcess::program()
{
    return QStringLiteral(VIGORVH_GATEWAY_FILE);
}

// Returns the file's path, or an empty string when it cannot be opened.
QString GatewayProcess::writeConfig(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // Narrowed before the text is written, so the contents are not exposed under wider default
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8());
    return file.fileName();
}

GatewayProcess::Result GatewayProcess::run(const QStringList &arguments, int timeout_ms,
                                           const QProcessEnvironment &environment)
{
    GatewayProcess process(arguments, environment);
    return process.finish(timeout_ms);
}

GatewayProcess::GatewayProcess(const QStringList &arguments, const QProcessEnvironment &environment,
                               ErrorStream stream, const QStringList &wrapper)
{
    // An empty environment stands for the test's own, not for a child without variables.
    QProcessEnvironment env = environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment;
    env.insert(QStringLiteral("VIGORVH_PLUGIN"), QStringLiteral(VIGORVH_PLUGIN_FILE));
    const QString error_file = dir_.filePath(QStringLiteral("stderr.txt"));
    // A value inherited from the test's own session would name some other stream, so it goes
    // before AsJournal may set a fitting one.
    env.remove(QStringLiteral("JOURNAL_STREAM"));
    // The store's file in a folder of this run, unless the test gives one:
    // gateways run side by side, and none writes to the user's own folder.
    if (!env.contains(QStringLiteral("XDG_STATE_HOME")) && !env.contains(QStringLiteral("STATE_DIRECTORY")))
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("state")));
    if (stream == AsJournal) {
        // The file is made first: QProcess opens the same file (same inode).
        QFile(error_file).open(QIODevice::WriteOnly);
        struct stat info {};
        // JOURNAL_STREAM has the form device:inode, and a process compares it with its own
        // standard error. If stat() fails, the variable stays unset.
        if (::stat(QFile::encodeName(error_file).constData(), &info) == 0)
            env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino)));
    }
    process_.setProcessEnvironment(env);
    process_.setStandardErrorFile(error_file);
    // With the wrapper {unshare, -m} the command line is: unshare -m, the gateway's path, then the
    // arguments.
    if (wrapper.isEmpty())
        process_.start(program(), arguments);
    else
        process_.start(wrapper.first(), wrapper.mid(1) + QStringList{program()} + arguments);
    started_ = process_.waitForStarted(5000);
}

GatewayProcess::~GatewayProcess()
{
    // The child must be gone before dir_ is removed, as it writes its standard error there.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QByteArray GatewayProcess::standardError() const
{
    QFile file(dir_.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Searches everything written since the start, so text logged before the call counts too.
bool GatewayProcess::waitForLog(const QString &text, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray wanted = text.toUtf8();
    while (!standardError().contains(wanted)) {
        // One last read catches text that arrived after the loop's condition was checked.
        if (timer.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning)
            return standardError().contains(wanted);
        QThread::msleep(20);
    }
    return true;
}

void GatewayProcess::signal(int signal_number)
{
    // processId() is 0 without a process, and kill() with 0 would signal the test's own process
    // group.
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), signal_number);
}

qint64 GatewayProcess::memoryBytes(const char *field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (process_.state() != QProcess::Running || !status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

GatewayProcess::Result GatewayProcess::finish(int timeout_ms)
{
    Result result;
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    result.finished = started_ && (process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms));
    if (!result.finished && started_) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // A crash gives finished true with exit code -1; a timeout or a failed start gives finished
    // false with -1.
    result.exit_code = result.finished && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    result.out = process_.readAllStandardOutput();
    result.err = standardError();
    return result;
}
