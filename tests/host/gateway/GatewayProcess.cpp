#include "GatewayProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

QStringList GatewayProcess::Result::errLines() const
{
    return QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString GatewayProcess::program()
{
    return QStringLiteral(VIGORVH_GATEWAY_FILE);
}

QString GatewayProcess::writeConfig(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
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

GatewayProcess::GatewayProcess(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcessEnvironment env = environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : environment;
    env.insert(QStringLiteral("VIGORVH_PLUGIN"), QStringLiteral(VIGORVH_PLUGIN_FILE));
    process_.setProcessEnvironment(env);
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.txt")));
    process_.start(program(), arguments);
    started_ = process_.waitForStarted(5000);
}

GatewayProcess::~GatewayProcess()
{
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

bool GatewayProcess::waitForLog(const QString &text, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray wanted = text.toUtf8();
    while (!standardError().contains(wanted)) {
        if (timer.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning)
            return standardError().contains(wanted);
        QThread::msleep(20);
    }
    return true;
}

void GatewayProcess::signal(int signal_number)
{
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), signal_number);
}

GatewayProcess::Result GatewayProcess::finish(int timeout_ms)
{
    Result result;
    result.finished = started_ && (process_.state() == QProcess::NotRunning || process_.waitForFinished(timeout_ms));
    if (!result.finished && started_) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    result.exit_code = result.finished && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    result.out = process_.readAllStandardOutput();
    result.err = standardError();
    return result;
}
