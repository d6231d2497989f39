#ifndef OPTIONTABLE_H
#define OPTIONTABLE_H

#include <QList>
#include <QString>

#include "Command.h"
#include "SessionOptions.h"

// vhctl's options: their names, what they take, and what they set.
struct OptionSpec
{
    enum Scope { Session, Command, Help, Version };

    const char *name;
    const char *short_name;
    Scope scope;
    const char *value_name;   // nullptr: a flag
};

// One option as given, with its value.
struct OptionValue
{
    const OptionSpec *spec;
    QString value;
};

namespace OptionTable {

// The option of that long or short name; nullptr when there is none.
const OptionSpec *find(const QString &name);
// "-5" and "-1.5" are values to write, not options.
bool looksLikeOption(const QString &word);
bool is(const OptionSpec *spec, const char *name);
// Sets what a link option says; false with the reason.
bool applySession(const OptionValue &option, SessionOptions *session, QString *error);
// Sets what command options say; false with the reason.
bool applyCommand(const QList<OptionValue> &list, Command::Options *options, QString *error);
// A serial setting the port refused, named as its option: "--baud 50", "--parity odd".
QString settingWords(const LinkSettings &settings, LinkSettings::SerialSetting setting);

} // namespace OptionTable

#endif // OPTIONTABLE_H
