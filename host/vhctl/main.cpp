// vhctl: the command-line host of the VigorVH driver plug-in.
#include <QCoreApplication>
#include <QJsonObject>

#include <memory>
#include <vector>

#include "CommandLine.h"
#include "CommandRunner.h"
#include "Console.h"
#include "DriverLog.h"
#include "DriverSession.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "NumberText.h"
#include "Report.h"
#include "Shell.h"
#include "TimeText.h"
#include "VersionText.h"

namespace {
// --version: vhctl's own version, and the version drv_version returns.
int printVersions(const SessionOptions &options)
{
    Console::out(QStringLiteral("vhctl %1").arg(VersionText::ofProject()));
    DriverLog::install(false);
    DriverSession session;
    QString error;
    const int code = session.loadPlugin(options, &error);
    if (code != ExitCode::Ok) {
        Console::error(error);
        return code;
    }
    const int number = session.version();
    Console::out(QStringLiteral("driver %1 (0x%2), plug-in %3")
                     .arg(VersionText::ofDriver(number), NumberText::hexDigits(quint32(number), 8), session.pluginPath()));
    return ExitCode::Ok;
}

// A run that asked for JSON gets the failure to connect as a record too.
void reportOpenFailure(const CommandLine &command_line, const QString &error)
{
    Console::error(error);
    bool json = false;
    for (const Command &command : command_line.commands())
        json = json || command.json();
    if (!json)
        return;
    QJsonObject object;
    object.insert(QStringLiteral("command"), QStringLiteral("connect"));
    object.insert(QStringLiteral("link"), command_line.session().describe());
    Report::addStatus(&object, Link_Unavailable, error, QJsonObject());
    object.insert(QStringLiteral("time"), TimeText::now());
    Console::json(object);
}

// Values from the simulation look like a PLC's: a run that gave no link at all
// says once where its answers come from, unless --sim chose it. A run of
// version commands alone asks the driver, not a PLC, and is left quiet.
void noteSimulation(const CommandLine &command_line)
{
    const SessionOptions &session = command_line.session();
    if (session.link != SessionOptions::Simulation || session.simulation_chosen)
        return;
    for (const Command &command : command_line.commands()) {
        if (command.verb != Command::Version) {
            Console::error(QStringLiteral("no --tcp or --serial: answering from the driver's built-in simulation "
                                          "(--sim to say so and silence this)"));
            return;
        }
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString error;
    CommandLine command_line;
    if (!command_line.parse(app.arguments().mid(1), &error)) {
        Console::error(error);
        return ExitCode::Usage;
    }
    const QList<Command> &commands = command_line.commands();
    if (commands.first().verb == Command::Help) {
        Console::write(HelpText::usage());
        return ExitCode::Ok;
    }
    if (commands.first().verb == Command::ProgramVersion)
        return printVersions(command_line.session());

    DriverSession session;
    CommandRunner runner(session);
    // Command files are checked whole before the link is opened: nothing is
    // sent when any line of them is wrong.
    std::vector<std::unique_ptr<Shell>> shells;
    for (const Command &command : commands) {
        if (command.verb != Command::Shell)
            continue;
        shells.push_back(std::make_unique<Shell>(command_line, runner));
        if (!command.options.file.isEmpty() && !shells.back()->load(command.options.file, &error)) {
            Console::error(error);
            return ExitCode::Usage;
        }
    }

    DriverLog::install(command_line.session().verbose);
    Interrupt::install();
    int code = session.open(command_line.session(), &error);
    if (code != ExitCode::Ok) {
        if (code == ExitCode::Usage)
            Console::error(error);
        else
            reportOpenFailure(command_line, error);
        return code;
    }
    noteSimulation(command_line);
    size_t next_shell = 0;
    for (const Command &command : commands) {
        code = command.verb == Command::Shell ? shells.at(next_shell++)->run() : runner.run(command);
        if (code != ExitCode::Ok || Interrupt::stopping())
            break;
    }
    session.close();
    if (code == ExitCode::Ok && Console::outputClosed())
        code = ExitCode::OutputClosed;
    // Said once, at the end, rather than on every line that could not be written.
    if (!session.traceError().isEmpty()) {
        Console::error(session.traceError());
        if (code == ExitCode::Ok)
            code = ExitCode::Failure;
    }
    return code;
}
