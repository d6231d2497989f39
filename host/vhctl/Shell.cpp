/*
 * Runs command lines from a file or from standard input. load() parses the file before run()
 * starts, so a bad line is found before any command has run; without a loaded file, run() parses
 * each line just before it carries it out. Both ways end in runCommands(), whose code stops a file
 * or piped input at the first failure but leaves a terminal at its prompt. The interrupt flag is
 * shared with the running commands, and the prompt loop has to clear it.
 */
#include "Shell.h"

#include <QFile>

#include <utility>

#include "CommandLine.h"
#include "CommandRunner.h"
#include "Console.h"
#include "ExitCode.h"
#include "HelpText.h"
#include "InputLines.h"
#include "Interrupt.h"

namespace {
enum class LineKind { Empty, Quit, Commands };

LineKind classify(const QString &text)
{
    // Expects trimmed text, as both callers pass it; with a blank in front, a comment or quit
    // would be taken for a command.
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return LineKind::Empty;
    if (text == QLatin1String("quit") || text == QLatin1String("exit"))
        return LineKind::Quit;
    return LineKind::Commands;
}

// Looks through all commands of a line before any of them runs, so a shell at its end keeps the
// whole line from starting.
bool refuseNested(const QList<Command> &commands, QString *error)
{
    for (const Command &command : commands) {
        if (command.verb == Command::Shell) {
            *error = QStringLiteral("shell cannot run inside a shell");
            return false;
        }
    }
    return true;
}
} // namespace

bool Shell::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read command file %1: %2").arg(path, file.errorString());
        return false;
    }
    const QStringList texts = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < texts.size(); ++i) {
        const QString text = texts.at(i).trimmed();
        const LineKind kind = classify(text);
        // What follows a quit line is not parsed, so mistakes there go unreported.
        if (kind == LineKind::Quit)
            break;
        if (kind == LineKind::Empty)
            continue;
        // Numbered from 1, with empty and comment lines counted, so that messages give the line as
        // an editor shows it.
        Line line{i + 1, {}};
        QString why;
        if (!command_line_.parseLine(text, &line.commands, &why) || !refuseNested(line.commands, &why)) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(line.number).arg(why);
            return false;
        }
        lines_ << line;
    }
    // Set even when the file holds no commands: run() then returns Ok at once and does not turn to
    // standard input.
    loaded_ = true;
    return true;
}

int Shell::run()
{
    return loaded_ ? runLoaded() : runInput();
}

int Shell::runCommands(const QList<Command> &commands)
{
    for (const Command &command : commands) {
        if (command.verb == Command::Help) {
            Console::write(HelpText::usage());
            continue;
        }
        const int code = runner_.run(command);
        // An interrupt ends the line even after a command that returned Ok, and the code is passed
        // on unchanged; callers therefore ask for the interrupt themselves.
        if (code != ExitCode::Ok || Interrupt::requested())
            return code;
    }
    return ExitCode::Ok;
}

int Shell::runLoaded()
{
    for (const Line &line : std::as_const(lines_)) {
        const int code = runCommands(line.commands);
        if (code != ExitCode::Ok || Interrupt::requested())
            return code;
    }
    return ExitCode::Ok;
}

int Shell::runInput()
{
    const bool interactive = Console::inputIsTerminal();
    InputLines input;
    QString text;
    int line_number = 0;
    for (;;) {
        if (interactive)
            Console::write(QStringLiteral("vhctl> "));
        // A failed read can mean the end of input or Ctrl-C, and only the interrupt flag tells
        // them apart. The line break moves the cursor off the prompt in both cases.
        if (!input.next(&text)) {
            if (interactive)
                Console::write(QStringLiteral("\n"));
            if (interactive && Interrupt::requested()) {
                Interrupt::clear();   // Ctrl-C at the prompt: a fresh prompt
                continue;
            }
            return ExitCode::Ok;
        }
        ++line_number;
        text = text.trimmed();
        const LineKind kind = classify(text);
        if (kind == LineKind::Quit)
            return ExitCode::Ok;
        if (kind == LineKind::Empty)
            continue;
        QList<Command> commands;
        QString why;
        int code = ExitCode::Ok;
        if (!command_line_.parseLine(text, &commands, &why) || !refuseNested(commands, &why)) {
            // At a terminal the line is right above; elsewhere say which it was.
            Console::error(interactive ? why : QStringLiteral("stdin:%1: %2").arg(line_number).arg(why));
            code = ExitCode::Usage;
        } else {
            code = runCommands(commands);
        }
        const bool stopped = Interrupt::requested();
        // Tested before anything else, so a closed output ends the shell even at a terminal,
        // whatever the command returned.
        if (Console::outputClosed())
            return ExitCode::OutputClosed;
        // Piped input ends like a file, at the first failure or interrupt and with that command's
        // code.
        if (!interactive && (code != ExitCode::Ok || stopped))
            return code;
        // If the flag stayed set, runCommands() would stop after the first command of the next
        // line.
        if (stopped) {
            Console::write(QStringLiteral("\n"));
            Interrupt::clear();   // Ctrl-C ended the command, not the shell
        }
    }
}
