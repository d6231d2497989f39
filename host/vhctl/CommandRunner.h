#ifndef COMMANDRUNNER_H
#define COMMANDRUNNER_H

#include <QByteArray>
#include <QString>

#include "Command.h"
#include "DriverSession.h"

// Runs one checked command on the open session and prints its outcome;
// returns the command's exit code. The shell is run by Shell. A command that
// finds the link lost opens it again first (one attempt, no waiting; watch
// keeps trying on its own).
class CommandRunner
{
public:
    explicit CommandRunner(DriverSession &session) : session_(session) {}

    int run(const Command &command);

private:
    int runRead(const Command &command);
    int runWrite(const Command &command);
    int runRaw(const Command &command);
    int runVersion(const Command &command);
    // A failure line on standard error; the exit code of the status.
    int finish(const QString &what, const DriverSession::Reply &reply);

    DriverSession &session_;
};

#endif // COMMANDRUNNER_H
