#ifndef SHELL_H
#define SHELL_H

#include <QList>
#include <QString>

#include "Command.h"

class CommandLine;
class CommandRunner;

// One command a line, from a file or from standard input, on the link and
// simulated memory that the whole run shares. A file is checked line by
// line before anything runs; a terminal gets a prompt and goes on after a
// failed line; any other input ends at the first failure.
class Shell
{
public:
    Shell(const CommandLine &command_line, CommandRunner &runner)
        : command_line_(command_line), runner_(runner) {}

    // Reads and checks every line of the file; false with "FILE:N: reason".
    bool load(const QString &path, QString *error);
    // Runs the loaded file, or standard input when none was loaded; an exit code.
    int run();

private:
    struct Line
    {
        int number;
        QList<Command> commands;
    };

    // false for a line that ends the shell ("quit", "exit").
    static bool parseable(const QString &text, bool *skip);
    int runCommands(const QList<Command> &commands);
    int runLoaded();
    int runInput();

    const CommandLine &command_line_;
    CommandRunner &runner_;
    bool loaded_ = false;
    QList<Line> lines_;
};

#endif // SHELL_H
