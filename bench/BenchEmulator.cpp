/*
 * Runs the emulator as a child process, learns its endpoint from the first line it prints, and
 * turns its trace file into character counts per exchange. start() opens the trace only once that
 * line has arrived and keeps it open, so each takeExchanges() reads on from where the last one
 * ended. The trace and the error output live in a temporary directory owned by the object.
 */
#include "BenchEmulator.h"

#include <QElapsedTimer>
#include <QList>

#include "ProcessStop.h"

namespace {
constexpr int kStartMs = 5000;
constexpr int kStopMs = 5000;
} // namespace

BenchEmulator::BenchEmulator(const QString &program, const QStringList &arguments, Trace trace_frames)
{
    const QString trace = dir_.filePath(QStringLiteral("trace.txt"));
    process_.setProgram(program);
    process_.setArguments(trace_frames == Traced ? arguments + QStringList{QStringLiteral("--trace"), trace} : arguments);
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.txt")));
    trace_.setFileName(trace);
}

BenchEmulator::~BenchEmulator()
{
    stop();
}

bool BenchEmulator::start(QString *error)
{
    process_.start();
    if (!process_.waitForStarted(kStartMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(process_.program(), process_.errorString());
        return false;
    }
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    // Output may arrive in fragments, so it is gathered until a newline; the state check ends the
    // wait early if the process exits.
    while (!output.contains('\n') && timer.elapsed() < kStartMs
           && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(50);
        output += process_.readAllStandardOutput();
    }
    const int end = output.indexOf('\n');
    if (end < 0) {
        *error = QStringLiteral("the emulator (%1) did not say where to connect").arg(process_.arguments().join(QLatin1Char(' ')));
        return false;
    }
    endpoint_ = QString::fromLocal8Bit(output.left(end)).trimmed();
    if (process_.arguments().contains(QStringLiteral("--trace")) && !trace_.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the emulator's trace %1").arg(trace_.fileName());
        return false;
    }
    return true;
}

void BenchEmulator::stop()
{
    stopProcess(process_, kStopMs);
}

QVector<Exchange> BenchEmulator::takeExchanges()
{
    QVector<Exchange> exchanges;
    pending_ += trace_.readAll();
    // Without a newline lastIndexOf() gives -1 and nothing is taken; with "ab\ncd" this is 3, and
    // "cd" waits for the next call.
    const int complete = pending_.lastIndexOf('\n') + 1;
    const QList<QByteArray> lines = pending_.left(complete).split('\n');
    pending_.remove(0, complete);
    for (const QByteArray &line : lines) {
        // SECONDS LINK EVENT PAYLOAD, the payload as hex pairs.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        // A line of six fields carries three hex pairs: 6 - 3 = 3 characters.
        const int characters = int(fields.size()) - 3;
        // Reply lines add up on the latest request, so a reply traced in several parts is counted
        // whole.
        if (fields.at(2) == "req")
            exchanges.append(Exchange{characters, 0});
        else if (fields.at(2) == "rep" && !exchanges.isEmpty())
            exchanges.last().reply += characters;
    }
    return exchanges;
}
