/*
 * Starts vhctl as a child process with the plug-in's path in its environment, and gathers its
 * output and exit code. run() covers a whole run in one call; a constructed object stays alive
 * between calls, so a test can wait for output and interrupt it. Both ways end in finish(), which
 * kills a process that overruns its time. Output read while waiting is kept in out_, and finish()
 * appends the rest, so a result holds it all.
 */
#include "VhctlProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtGlobal>

#include <csignal>

namespace {
QStringList lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void prepare(QProcess &process)
{
    process.setProcessEnvironment(VhctlProcess::environment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
}
} // namespace

QProcessEnvironment VhctlProcess::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VIGORVH_PLUGIN"), QStringLiteral(VIGORVH_PLUGIN_FILE));
    return environment;
}

QStringList VhctlProcess::Result::outLines() const
{
    return lines(out);
}

QStringList VhctlProcess::Result::errLines() const
{
    return lines(err);
}

QList<QJsonObject> VhctlProcess::Result::records() const
{
    QList<QJsonObject> objects;
    // A line that is not a JSON object gives an empty object, so the records still match the lines
    // one to one.
    for (const QString &line : outLines())
        objects << QJsonDocument::fromJson(line.toUtf8()).object();
    return objects;
}

QString VhctlProcess::program()
{
    return QStringLiteral(VHCTL_FILE);
}

VhctlProcess::Result VhctlProcess::run(const QStringList &arguments, const QByteArray &input, int timeout_ms)
{
    VhctlProcess running(arguments);
    if (running.started_) {
        running.process_.write(input);
        // Gives vhctl the end of its input once the data is written; a command that reads to the
        // end would otherwise wait for more.
        running.process_.closeWriteChannel();
    }
    return running.finish(timeout_ms);
}

VhctlProcess::VhctlProcess(const QStringList &arguments, const QString &input_file,
                           const QString &output_file)
{
    prepare(process_);
    if (!input_file.isEmpty())
        process_.setStandardInputFile(input_file);
    if (!output_file.isEmpty())
        process_.setStandardOutputFile(output_file);
    process_.start(program(), arguments);
    started_ = process_.waitForStarted(5000);
}

VhctlProcess::~VhctlProcess()
{
    // A failed QVERIFY leaves the test function early; this keeps vhctl from outliving it.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool VhctlProcess::waitForOutput(const QByteArray &text, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!out_.contains(text) && timer.elapsed() < timeout_ms) {
        process_.waitForReadyRead(50);
        out_ += process_.readAllStandardOutput();
        if (process_.state() == QProcess::NotRunning)
            break;
    }
    // Takes what arrived between the last read and the exit or the deadline.
    out_ += process_.readAllStandardOutput();
    return out_.contains(text);
}

void VhctlProcess::interrupt()
{
    // Without a process the id is 0, and kill(0, ...) would signal the test's own process group.
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGINT);
}

VhctlProcess::Result VhctlProcess::finish(int timeout_ms)
{
    Result result;
    result.finished = started_ && process_.waitForFinished(timeout_ms);
    if (!result.finished && started_) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // -1 covers a vhctl that did not start, ran out of time or crashed; real exit codes are not
    // negative.
    result.exit_code = result.finished && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    out_ += process_.readAllStandardOutput();
    result.out = out_;
    result.err = process_.readAllStandardError();
    if (result.exit_code < 0) {
        // A vhctl that hung or crashed: its standard error tells why.
        qWarning("vhctl %s: %s", result.finished ? "crashed" : "did not finish", result.err.constData());
    }
    return result;
}
