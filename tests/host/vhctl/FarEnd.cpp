/*
 * Runs an emulator process as the far end of a link and reads back what it traced. A launch builds
 * the command line, starts the process and then settles the address that link() hands out: the TCP
 * port, or the symbolic link to the terminal. Runs are numbered and write separate trace files in
 * the temporary directory. The query methods read those files again at each call, so they cover
 * killed runs as well as the current one.
 */
#include "FarEnd.h"

#include <QFile>

#include <csignal>
#include <unistd.h>

#include "EmulatorProcess.h"

FarEnd::FarEnd(bool pty, const QStringList &extra) : pty_(pty), extra_(extra)
{
}

FarEnd::~FarEnd() = default;

bool FarEnd::launch(const QStringList &extra)
{
    QStringList arguments;
    if (pty_)
        arguments << QStringLiteral("--pty") << QStringLiteral("--baud") << QString::number(kBaud);
    else
        arguments << QStringLiteral("--tcp") << QString::number(port_);
    // Counted before the start, so a failed launch uses up its number too; traceLines() skips a
    // file it cannot open.
    ++runs_;
    arguments << QStringLiteral("--trace") << path(QStringLiteral("trace%1.txt").arg(runs_)) << extra;
    emulator_ = std::make_unique<EmulatorProcess>(arguments);
    if (!emulator_->start())
        return false;
    if (!pty_) {
        port_ = emulator_->port();
        return port_ != 0;
    }
    // Swapped in one step, so that vhctl never finds the path missing half-way.
    const QByteArray target = emulator_->firstLine().toLocal8Bit();
    // symlink() fails on an existing name while rename() replaces it, hence the detour through a
    // spare name, cleared of any leftover first.
    const QByteArray fresh = path(QStringLiteral("plc.new")).toLocal8Bit();
    ::unlink(fresh.constData());
    return ::symlink(target.constData(), fresh.constData()) == 0
           && ::rename(fresh.constData(), path(QStringLiteral("plc")).toLocal8Bit().constData()) == 0;
}

bool FarEnd::start()
{
    return dir_.isValid() && launch(extra_);
}

bool FarEnd::kill()
{
    // False before the first launch, which makes restart() fail as well.
    return emulator_ && emulator_->stop(SIGKILL);
}

bool FarEnd::restart(const QStringList &extra)
{
    return kill() && launch(extra);
}

QStringList FarEnd::link() const
{
    if (pty_)
        return {QStringLiteral("--serial"), path(QStringLiteral("plc")), QStringLiteral("--baud"), QString::number(kBaud)};
    return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port_)};
}

QStringList FarEnd::traceLines() const
{
    QStringList lines;
    for (int run = 1; run <= runs_; ++run) {
        QFile file(path(QStringLiteral("trace%1.txt").arg(run)));
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

QStringList FarEnd::events(const char *kind) const
{
    // SECONDS LINK EVENT PAYLOAD
    QStringList payloads;
    for (const QString &line : traceLines()) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // Joining with the same separator gives back a payload that contains spaces.
        if (fields.size() >= 3 && fields.at(2) == QLatin1String(kind))
            payloads << fields.mid(3).join(QLatin1Char(' '));
    }
    return payloads;
}

QList<QByteArray> FarEnd::requests() const
{
    QList<QByteArray> frames;
    for (const QString &payload : events("req"))
        frames << QByteArray::fromHex(payload.toLatin1());
    return frames;
}

QList<QPair<QString, QByteArray>> FarEnd::frames() const
{
    QList<QPair<QString, QByteArray>> frames;
    QString previous;
    for (const QString &line : traceLines()) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 4 || (fields.at(2) != QLatin1String("req") && fields.at(2) != QLatin1String("rep"))) {
            // Another event ends the reply: rep, rep gives one RX entry, but rep, open, rep gives
            // two.
            previous.clear();
            continue;
        }
        const QByteArray bytes = QByteArray::fromHex(fields.mid(3).join(QString()).toLatin1());
        if (fields.at(2) == QLatin1String("rep") && previous == QLatin1String("rep"))
            frames.last().second += bytes;   // the next piece of one reply
        else
            frames.append({fields.at(2) == QLatin1String("req") ? QStringLiteral("TX") : QStringLiteral("RX"), bytes});
        previous = fields.at(2);
    }
    return frames;
}
