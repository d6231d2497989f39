#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QList>
#include <QString>
#include <QStringList>

#include "Command.h"
#include "SessionOptions.h"

// Turns vhctl's arguments, or one shell line, into checked commands.
// Commands are separated by "--". Link options may stand anywhere; command
// options before the first command are the defaults of all of them, after a
// command they apply to that command alone.
class CommandLine
{
public:
    // False with a one-line reason when anything is wrong; nothing may be sent then.
    bool parse(const QStringList &arguments, QString *error);
    // One line of a shell: commands with the defaults of the start; link options are refused.
    bool parseLine(const QString &line, QList<Command> *commands, QString *error) const;

    const SessionOptions &session() const { return session_; }
    const QList<Command> &commands() const { return commands_; }

private:
    struct Segment;

    bool parseSegments(const QStringList &words, SessionOptions *session, bool first_has_defaults,
                       QList<Segment> *segments, QString *error) const;
    bool build(const QList<Segment> &segments, const Command::Options &defaults,
               QList<Command> *commands, QString *error) const;
    bool checkSession(QString *error) const;

    SessionOptions session_;
    Command::Options defaults_;
    QList<Command> commands_;
};

#endif // COMMANDLINE_H
