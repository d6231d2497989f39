#ifndef COMMANDBUILDER_H
#define COMMANDBUILDER_H

#include <QString>
#include <QStringList>

#include "Command.h"

namespace CommandBuilder {

// The command that words (its name and arguments) and options make, checked
// against the protocol's fields; false with a one-line reason. No words with
// a command file among the options make a shell.
bool build(const QStringList &words, const Command::Options &options, Command *command, QString *error);

} // namespace CommandBuilder

#endif // COMMANDBUILDER_H
