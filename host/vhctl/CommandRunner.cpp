#include "CommandRunner.h"

#include <QJsonObject>

#include "Console.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "NumberText.h"
#include "Report.h"
#include "StatusText.h"
#include "WatchView.h"

namespace {
QString versionText(int number)
{
    return QStringLiteral("%1.%2.%3").arg((number >> 16) & 0xFFFF).arg((number >> 8) & 0xFF).arg(number & 0xFF);
}
} // namespace

int CommandRunner::run(const Command &command)
{
    switch (command.verb) {
    case Command::Read: return runRead(command);
    case Command::Write: return runWrite(command);
    case Command::Watch: return runWatch(command);
    case Command::Raw: return runRaw(command);
    case Command::Version: return runVersion(command);
    default: return ExitCode::Usage;   // help and shell are the caller's
    }
}

int CommandRunner::finish(const QString &what, int status)
{
    if (status == Status_Ok)
        return ExitCode::Ok;
    Console::error(Report::failure(what, status));
    return ExitCode::Failure;
}

int CommandRunner::runRead(const Command &command)
{
    const DriverSession::Reply reply = session_.read(command.range, command.options.station);
    if (command.options.json) {
        QJsonObject object = Report::accessJson(command, reply.status, reply.bytes);
        object.insert(QStringLiteral("command"), QStringLiteral("read"));
        Console::json(object);
    } else if (reply.status == Status_Ok) {
        for (const QString &row : Report::valueTable(command, reply.bytes))
            Console::out(row);
    }
    return finish(QStringLiteral("read %1").arg(command.range.describe()), reply.status);
}

int CommandRunner::runWrite(const Command &command)
{
    const DriverSession::Reply reply = session_.write(command.range, command.options.station, command.data);
    if (command.options.json) {
        QJsonObject object = Report::accessJson(command, reply.status, command.data);
        object.insert(QStringLiteral("command"), QStringLiteral("write"));
        Console::json(object);
    } else if (reply.status == Status_Ok) {
        const DeviceRange &r = command.range;
        const QString span = r.count == 1 ? r.label() : QStringLiteral("%1..%2").arg(r.label(), r.label(r.count - 1));
        Console::out(QStringLiteral("wrote %1 %2 to %3").arg(r.count).arg(QLatin1String(r.device->elementNoun(r.count)), span));
    }
    return finish(QStringLiteral("write %1").arg(command.range.describe()), reply.status);
}

int CommandRunner::runWatch(const Command &command)
{
    WatchView view(command);
    view.start();
    int last_status = Status_Ok;
    for (int cycle = 1; !Interrupt::requested(); ++cycle) {
        const DriverSession::Reply reply = session_.read(command.range, command.options.station);
        if (Interrupt::requested() && reply.status == Dcc_Stop)
            break;   // cut short by Ctrl-C: not a poll that counts
        last_status = reply.status;
        view.show(cycle, reply.status, reply.bytes);
        if (cycle == command.options.cycles || !Interrupt::sleep(command.options.interval_ms))
            break;
    }
    return last_status == Status_Ok ? ExitCode::Ok : ExitCode::Failure;
}

int CommandRunner::runRaw(const Command &command)
{
    const DriverSession::Reply reply = session_.transparent(command.data);
    if (command.options.json) {
        QJsonObject object;
        object.insert(QStringLiteral("command"), QStringLiteral("raw"));
        object.insert(QStringLiteral("sent"), QString::fromLatin1(command.data.toHex()).toUpper());
        object.insert(QStringLiteral("status"), reply.status);
        object.insert(QStringLiteral("status_name"), StatusText::name(reply.status));
        object.insert(QStringLiteral("bytes"), QString::fromLatin1(reply.bytes.toHex()).toUpper());
        object.insert(QStringLiteral("text"), Report::escapedText(reply.bytes));
        Console::json(object);
    } else if (reply.status == Status_Ok) {
        Console::out(QStringLiteral("sent    %1 bytes: %2").arg(command.data.size()).arg(Report::hexBytes(command.data)));
        Console::out(QStringLiteral("answer  %1 bytes: %2").arg(reply.bytes.size()).arg(Report::hexBytes(reply.bytes)));
        Console::out(QStringLiteral("text    %1").arg(Report::escapedText(reply.bytes)));
    }
    return finish(QStringLiteral("raw (%1 %2)").arg(command.data.size())
                      .arg(QLatin1String(command.data.size() == 1 ? "byte" : "bytes")), reply.status);
}

int CommandRunner::runVersion(const Command &command)
{
    const int number = session_.version();
    // The driver's version line, made from the number it returns.
    const QString line = QStringLiteral("[Driver Version] v") + versionText(number);
    if (command.options.json) {
        QJsonObject object;
        object.insert(QStringLiteral("command"), QStringLiteral("version"));
        object.insert(QStringLiteral("line"), line);
        object.insert(QStringLiteral("version"), number);
        object.insert(QStringLiteral("version_text"), versionText(number));
        object.insert(QStringLiteral("plugin"), session_.pluginPath());
        Console::json(object);
        return ExitCode::Ok;
    }
    Console::out(line);
    Console::out(QStringLiteral("version %1 (0x%2) = %3")
                     .arg(number).arg(NumberText::hexDigits(quint32(number), 8), versionText(number)));
    Console::out(QStringLiteral("plug-in %1").arg(session_.pluginPath()));
    return ExitCode::Ok;
}
