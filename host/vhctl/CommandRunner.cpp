/*
 * Carries out one checked command over the driver session and turns its outcome into an exit code.
 * run installs a sink for link events, gets the link ready, passes the command to the method for
 * its verb, or to WatchLoop, and removes the sink again. Results are printed in the form the
 * command's output option asks for. A failed status also gives an error line, through finish or,
 * for read, one for each failed item.
 */
#include "CommandRunner.h"

#include <QJsonObject>

#include "Console.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "ItemReader.h"
#include "NumberText.h"
#include "PollOutput.h"
#include "ReadPlan.h"
#include "Report.h"
#include "StatusText.h"
#include "TimeText.h"
#include "VersionText.h"
#include "WatchLoop.h"

int CommandRunner::run(const Command &command)
{
    // The sink holds the command by reference and is therefore valid only during this call.
    session_.setEventSink([this, &command](const DriverSession::LinkEvent &event) {
        PollOutput::reportLinkEvent(command, event, session_.reconnectMs());
    });
    // The sink is already in place, so link events raised by these two calls are reported in this
    // command's output form. Watch is left to its own loop, and version only asks the session for
    // a number.
    if (command.verb != Command::Watch && command.verb != Command::Version) {
        session_.noticeLoss();
        session_.reopen(false);
    }
    int code = ExitCode::Usage;   // help and shell are the caller's
    switch (command.verb) {
    case Command::Read: code = runRead(command); break;
    case Command::Write: code = runWrite(command); break;
    case Command::Watch: code = WatchLoop(session_, command).run(); break;
    case Command::Raw: code = runRaw(command); break;
    case Command::Version: code = runVersion(command); break;
    default: break;
    }
    // Must happen before returning, or a later event would reach a command that may no longer
    // exist.
    session_.setEventSink(nullptr);
    // A closed output overrides the command's own result, success as well as failure.
    if (Console::outputClosed())
        return ExitCode::OutputClosed;
    return code;
}

// Prints nothing on success. The error line does not depend on the output form, so a failed JSON
// command gives both its record and this line.
int CommandRunner::finish(const QString &what, const DriverSession::Reply &reply)
{
    if (reply.status == Status_Ok)
        return ExitCode::Ok;
    Console::error(Report::failure(what, reply.status, reply.cause));
    return ExitCode::Failure;
}

int CommandRunner::runRead(const Command &command)
{
    // A single read is treated as one poll in which each item is due, so the list holds all
    // indexes.
    QList<int> all;
    for (int i = 0; i < command.items.size(); ++i)
        all << i;
    const ReadPlan plan(command.items, all);
    const QVector<ItemResult> results = ItemReader::read(session_, command.items, plan);
    // Printed before the errors are gone through, so the items that were read appear even when
    // others failed.
    PollOutput(command).poll(0, all, results, 0);
    int code = ExitCode::Ok;
    for (int i = 0; i < results.size(); ++i) {
        const ItemResult &r = results.at(i);
        // Results stand in the order of the items, so one index serves both. A single failed item
        // makes the whole command fail, and the loop still goes on to report the others.
        if (r.done && r.status != Status_Ok) {
            Console::error(Report::failure(QStringLiteral("read %1").arg(command.items.at(i).describe()), r.status,
                                           r.cause));
            code = ExitCode::Failure;
        }
    }
    return code;
}

int CommandRunner::runWrite(const Command &command)
{
    // buildWrite puts exactly one item in the list.
    const AccessItem &item = command.items.first();
    const DriverSession::Reply reply = session_.write(item.range, item.station, command.data);
    // The JSON record is written for a failure too, with its status and cause. The text line below
    // needs a success, and quiet output prints nothing for a successful write.
    if (command.json()) {
        QJsonObject object = Report::itemJson(item, reply.status, command.data, reply.cause, reply.cause_fields);
        object.insert(QStringLiteral("command"), QStringLiteral("write"));
        object.insert(QStringLiteral("time"), TimeText::now());
        Console::json(object);
    } else if (reply.status == Status_Ok && command.options.output == Command::Text) {
        const DeviceRange &r = item.range;
        // The last label is count - 1 elements after the first: 4 words from D100 give D100..D103.
        // The count is in device elements, not values, so two u32 values are reported as 4 words.
        const QString span = r.count == 1 ? r.label() : QStringLiteral("%1..%2").arg(r.label(), r.label(r.count - 1));
        Console::out(QStringLiteral("wrote %1 %2 to %3").arg(r.count).arg(QLatin1String(r.device->elementNoun(r.count)), span));
    }
    return finish(QStringLiteral("write %1").arg(item.describe()), reply);
}

int CommandRunner::runRaw(const Command &command)
{
    // The bytes go out as they were typed; parseHexBytes has made sure there is at least one.
    const DriverSession::Reply reply = session_.transparent(command.data);
    if (command.json()) {
        QJsonObject object;
        object.insert(QStringLiteral("command"), QStringLiteral("raw"));
        object.insert(QStringLiteral("sent"), QString::fromLatin1(command.data.toHex()).toUpper());
        Report::addStatus(&object, reply.status, reply.cause, QJsonObject());
        object.insert(QStringLiteral("bytes"), QString::fromLatin1(reply.bytes.toHex()).toUpper());
        object.insert(QStringLiteral("text"), Report::escapedText(reply.bytes));
        object.insert(QStringLiteral("time"), TimeText::now());
        Console::json(object);
    } else if (reply.status == Status_Ok && command.options.output == Command::Quiet) {
        Console::out(Report::hexBytes(reply.bytes));
    } else if (reply.status == Status_Ok) {
        Console::out(QStringLiteral("sent    %1 bytes: %2").arg(command.data.size()).arg(Report::hexBytes(command.data)));
        Console::out(QStringLiteral("answer  %1 bytes: %2").arg(reply.bytes.size()).arg(Report::hexBytes(reply.bytes)));
        Console::out(QStringLiteral("text    %1").arg(Report::escapedText(reply.bytes)));
    }
    // Reached in every output form, so the exit code follows the reply's status.
    return finish(QStringLiteral("raw (%1 %2)").arg(command.data.size())
                      .arg(QLatin1String(command.data.size() == 1 ? "byte" : "bytes")), reply);
}

// The session hands back a plain number with no status, so each path here ends in Ok.
int CommandRunner::runVersion(const Command &command)
{
    const int number = session_.version();
    // The driver's version line, made from the number it returns.
    const QString line = QStringLiteral("[Driver Version] v") + VersionText::ofDriver(number);
    if (command.json()) {
        QJsonObject object;
        object.insert(QStringLiteral("command"), QStringLiteral("version"));
        object.insert(QStringLiteral("line"), line);
        object.insert(QStringLiteral("version"), number);
        object.insert(QStringLiteral("version_text"), VersionText::ofDriver(number));
        object.insert(QStringLiteral("plugin"), session_.pluginPath());
        object.insert(QStringLiteral("time"), TimeText::now());
        Console::json(object);
        return ExitCode::Ok;
    }
    if (command.options.output == Command::Quiet) {
        Console::out(VersionText::ofDriver(number));
        return ExitCode::Ok;
    }
    Console::out(line);
    // Shows the same number three ways: decimal, as eight hex digits and as version text. The cast
    // gives the hex form the number's bits as an unsigned value.
    Console::out(QStringLiteral("version %1 (0x%2) = %3")
                     .arg(number).arg(NumberText::hexDigits(quint32(number), 8), VersionText::ofDriver(number)));
    Console::out(QStringLiteral("plug-in %1").arg(session_.pluginPath()));
    return ExitCode::Ok;
}
