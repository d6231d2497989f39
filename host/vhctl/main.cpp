// vhctl: the command-line host of the VigorVH driver plug-in.
#include <QCoreApplication>

#include <memory>
#include <vector>

#include "CommandLine.h"
#include "CommandRunner.h"
#include "Console.h"
#include "DriverLog.h"
#include "DriverSession.h"
#include "ExitCode.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "Shell.h"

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
        Console::error(error);
        return code;
    }
    size_t next_shell = 0;
    for (const Command &command : commands) {
        code = command.verb == Command::Shell ? shells.at(next_shell++)->run() : runner.run(command);
        if (code != ExitCode::Ok || Interrupt::requested())
            break;
    }
    session.close();
    return code;
}
