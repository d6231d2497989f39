#include "CommandBuilder.h"

#include <QRegularExpression>

namespace {
// Hex bytes from the arguments; one argument may hold several groups ("02 30 31").
bool parseHexBytes(const QStringList &words, int from, QByteArray *bytes, QString *error)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList groups = words.mid(from).join(QLatin1Char(' ')).split(blanks, Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        QString digits = group;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits.remove(0, 2);
        if (!hex.match(digits).hasMatch()) {
            *error = QStringLiteral("malformed hex '%1' (pairs of hex digits, such as 02 30 31 or "
                                    "023031)").arg(group);
            return false;
        }
        bytes->append(QByteArray::fromHex(digits.toLatin1()));
    }
    if (bytes->isEmpty()) {
        *error = QStringLiteral("raw needs the bytes to send, in hex (such as raw 02 30 31)");
        return false;
    }
    return true;
}

bool refuseExtra(const QStringList &words, int pos, QString *error)
{
    if (pos >= words.size())
        return true;
    *error = QStringLiteral("too many arguments for %1: '%2'").arg(words.first(), words.mid(pos).join(QLatin1Char(' ')));
    return false;
}

// The device range of read, write and watch, with its format; values for write.
bool buildAccess(const QStringList &words, Command *command, QString *error)
{
    int pos = 1;
    if (!DeviceAddress::parse(words, pos, &command->range, error))
        return false;
    command->codec = ValueCodec(command->range.device, command->options.format, command->options.word_order);
    if (!command->codec.usable(error))
        return false;
    qint64 count = 1;
    if (command->verb == Command::Write) {
        for (; pos < words.size(); ++pos) {
            if (!command->codec.encode(words.at(pos), &command->data, error))
                return false;
        }
        count = command->codec.valueCount(command->data);
        if (count == 0) {
            *error = QStringLiteral("write needs at least one VALUE after %1").arg(command->range.label());
            return false;
        }
    } else if (pos < words.size()) {
        if (!DeviceAddress::parseCount(words.at(pos++), &count, error))
            return false;
    }
    if (!refuseExtra(words, pos, error))
        return false;
    command->value_count = int(count);
    command->range.count = int(qMin<qint64>(command->codec.elementsFor(count), 0x7FFFFFFF));
    return DeviceAddress::check(command->range, error);
}

bool checkOptionsFit(const Command &command, QString *error)
{
    const Command::Options &o = command.options;
    if (command.verb != Command::Watch && (o.interval_given || o.cycles_given)) {
        *error = QStringLiteral("--interval and --cycles apply to watch only");
        return false;
    }
    if (command.verb != Command::Shell && !o.file.isEmpty()) {
        *error = QStringLiteral("-f FILE applies to shell only");
        return false;
    }
    return true;
}
} // namespace

bool CommandBuilder::build(const QStringList &words, const Command::Options &options, Command *command,
                           QString *error)
{
    static const struct { const char *name; Command::Verb verb; } verbs[] = {
        {"read", Command::Read},     {"write", Command::Write}, {"watch", Command::Watch},
        {"raw", Command::Raw},       {"version", Command::Version}, {"shell", Command::Shell},
        {"help", Command::Help},
    };
    command->options = options;
    command->text = words.join(QLatin1Char(' '));
    if (words.isEmpty()) {
        command->verb = Command::Shell;   // only -f FILE was given
        return checkOptionsFit(*command, error);
    }
    bool known = false;
    for (const auto &entry : verbs) {
        if (words.first() == QLatin1String(entry.name)) {
            command->verb = entry.verb;
            known = true;
        }
    }
    if (!known) {
        *error = QStringLiteral("unknown command '%1' (commands: read, write, watch, raw, version, "
                                "shell; see vhctl --help)").arg(words.first());
        return false;
    }
    if (!checkOptionsFit(*command, error))
        return false;
    switch (command->verb) {
    case Command::Read:
    case Command::Write:
    case Command::Watch:
        return buildAccess(words, command, error);
    case Command::Raw:
        return parseHexBytes(words, 1, &command->data, error);
    default:
        return refuseExtra(words, 1, error);
    }
}
