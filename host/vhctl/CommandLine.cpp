#include "CommandLine.h"

#include <QRegularExpression>

namespace {
enum class Scope { Session, Command, Help };

struct OptionSpec
{
    const char *name;
    const char *short_name;
    Scope scope;
    const char *value_name;   // nullptr: a flag
};

const OptionSpec kOptions[] = {
    {"--plugin", nullptr, Scope::Session, "PATH"},
    {"--tcp", nullptr, Scope::Session, "HOST:PORT"},
    {"--serial", nullptr, Scope::Session, "DEVICE"},
    {"--baud", nullptr, Scope::Session, "N"},
    {"--data-bits", nullptr, Scope::Session, "5|6|7|8"},
    {"--parity", nullptr, Scope::Session, "none|even|odd"},
    {"--stop-bits", nullptr, Scope::Session, "1|1.5|2"},
    {"--timeout", nullptr, Scope::Session, "MS"},
    {"--retries", nullptr, Scope::Session, "N"},
    {"--send-delay", nullptr, Scope::Session, "MS"},
    {"--connect-timeout", nullptr, Scope::Session, "MS"},
    {"--verbose", "-v", Scope::Session, nullptr},
    {"--station", nullptr, Scope::Command, "N"},
    {"--format", nullptr, Scope::Command, "u16|s16|hex|u32|s32|float|bits"},
    {"--word-order", nullptr, Scope::Command, "low-first|high-first"},
    {"--json", nullptr, Scope::Command, nullptr},
    {"--interval", nullptr, Scope::Command, "MS"},
    {"--cycles", nullptr, Scope::Command, "N"},
    {"--file", "-f", Scope::Command, "FILE"},
    {"--help", "-h", Scope::Help, nullptr},
};

struct OptionValue
{
    const OptionSpec *spec;
    QString value;
};

bool is(const OptionSpec *spec, const char *name)
{
    return qstrcmp(spec->name, name) == 0;
}

const OptionSpec *findOption(const QString &name)
{
    for (const OptionSpec &spec : kOptions) {
        if (name == QLatin1String(spec.name) || (spec.short_name && name == QLatin1String(spec.short_name)))
            return &spec;
    }
    return nullptr;
}

// "-5" and "-1.5" are values to write, not options.
bool looksLikeOption(const QString &word)
{
    if (word.size() < 2 || !word.startsWith(QLatin1Char('-')))
        return false;
    const QChar second = word.at(1);
    return !second.isDigit() && second != QLatin1Char('.');
}

bool parseNumber(const OptionValue &option, int lowest, int highest, int *out, QString *error)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = digits.match(option.value).hasMatch();
    const qint64 value = ok ? option.value.toLongLong() : 0;
    if (!ok || value < lowest || value > highest) {
        *error = QStringLiteral("%1 expects %2 from %3 to %4, not '%5'")
                     .arg(QLatin1String(option.spec->name), QLatin1String(option.spec->value_name))
                     .arg(lowest).arg(highest).arg(option.value);
        return false;
    }
    *out = int(value);
    return true;
}

QString choiceError(const OptionValue &option)
{
    return QStringLiteral("%1 expects %2, not '%3'")
        .arg(QLatin1String(option.spec->name), QLatin1String(option.spec->value_name), option.value);
}

bool parseTcp(const OptionValue &option, SessionOptions *session, QString *error)
{
    const int colon = option.value.lastIndexOf(QLatin1Char(':'));
    QString host = option.value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    int port = 0;
    OptionValue port_part{option.spec, option.value.mid(colon + 1)};
    if (colon <= 0 || host.isEmpty() || !parseNumber(port_part, 1, 65535, &port, error)) {
        *error = QStringLiteral("--tcp expects HOST:PORT with a port from 1 to 65535, such as "
                                "127.0.0.1:5020, not '%1'").arg(option.value);
        return false;
    }
    session->host = host;
    session->port = quint16(port);
    return true;
}

bool chooseLink(SessionOptions::Link link, SessionOptions *session, QString *error)
{
    if (session->link != SessionOptions::Simulation && session->link != link) {
        *error = QStringLiteral("give either --tcp or --serial, not both");
        return false;
    }
    session->link = link;
    return true;
}

bool applyFraming(const OptionValue &option, SessionOptions *session, QString *error)
{
    session->framing_given = true;
    const QString &v = option.value;
    if (is(option.spec, "--baud"))
        return parseNumber(option, 50, 4000000, &session->baud, error);
    if (is(option.spec, "--data-bits"))
        return parseNumber(option, 5, 8, &session->data_bits, error);
    if (is(option.spec, "--parity")) {
        if (v == QLatin1String("none")) session->parity = SessionOptions::NoParity;
        else if (v == QLatin1String("even")) session->parity = SessionOptions::EvenParity;
        else if (v == QLatin1String("odd")) session->parity = SessionOptions::OddParity;
        else { *error = choiceError(option); return false; }
        return true;
    }
    if (v == QLatin1String("1")) session->stop_bits = SessionOptions::OneStop;
    else if (v == QLatin1String("1.5")) session->stop_bits = SessionOptions::OneAndHalfStop;
    else if (v == QLatin1String("2")) session->stop_bits = SessionOptions::TwoStop;
    else { *error = choiceError(option); return false; }
    return true;
}

bool applySession(const OptionValue &option, SessionOptions *session, QString *error)
{
    const OptionSpec *spec = option.spec;
    if (is(spec, "--plugin")) {
        session->plugin = option.value;
        return true;
    }
    if (is(spec, "--tcp"))
        return chooseLink(SessionOptions::Tcp, session, error) && parseTcp(option, session, error);
    if (is(spec, "--serial")) {
        session->serial_device = option.value;
        return chooseLink(SessionOptions::Serial, session, error);
    }
    if (is(spec, "--timeout"))
        return parseNumber(option, 1, 600000, &session->recv_timeout, error);
    if (is(spec, "--retries"))
        return parseNumber(option, 0, 100, &session->retry_count, error);
    if (is(spec, "--send-delay"))
        return parseNumber(option, 0, 600000, &session->send_delay, error);
    if (is(spec, "--connect-timeout"))
        return parseNumber(option, 1, 600000, &session->connect_timeout, error);
    if (is(spec, "--verbose")) {
        session->verbose = true;
        return true;
    }
    return applyFraming(option, session, error);
}

bool applyCommand(const OptionValue &option, Command::Options *options, QString *error)
{
    const OptionSpec *spec = option.spec;
    if (is(spec, "--station"))
        return parseNumber(option, 0, 255, &options->station, error);
    if (is(spec, "--format")) {
        if (ValueCodec::parseFormat(option.value, &options->format))
            return true;
        *error = choiceError(option);
        return false;
    }
    if (is(spec, "--word-order")) {
        if (ValueCodec::parseWordOrder(option.value, &options->word_order))
            return true;
        *error = choiceError(option);
        return false;
    }
    if (is(spec, "--json")) {
        options->json = true;
        return true;
    }
    if (is(spec, "--interval")) {
        options->interval_given = true;
        return parseNumber(option, 1, 3600000, &options->interval_ms, error);
    }
    if (is(spec, "--cycles")) {
        options->cycles_given = true;
        return parseNumber(option, 1, 1000000000, &options->cycles, error);
    }
    options->file = option.value;
    return true;
}

bool applyAll(const QList<OptionValue> &list, Command::Options *options, QString *error)
{
    for (const OptionValue &option : list) {
        if (!applyCommand(option, options, error))
            return false;
    }
    return true;
}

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

bool buildCommand(const QStringList &words, const Command::Options &options, Command *command, QString *error)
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
} // namespace

struct CommandLine::Segment
{
    QStringList positionals;
    QList<OptionValue> defaults;   // command options before the first command
    QList<OptionValue> own;
    bool help = false;
};

bool CommandLine::parseSegments(const QStringList &words, SessionOptions *session,
                                bool first_has_defaults, QList<Segment> *segments, QString *error) const
{
    segments->append(Segment());
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        Segment &segment = segments->last();
        if (word == QLatin1String("--")) {
            segments->append(Segment());
            continue;
        }
        if (!looksLikeOption(word)) {
            segment.positionals << word;
            continue;
        }
        const int equals = word.startsWith(QLatin1String("--")) ? word.indexOf(QLatin1Char('=')) : -1;
        const QString name = equals > 0 ? word.left(equals) : word;
        const OptionSpec *spec = findOption(name);
        if (!spec) {
            *error = QStringLiteral("unknown option '%1' (see vhctl --help)").arg(name);
            return false;
        }
        OptionValue option{spec, equals > 0 ? word.mid(equals + 1) : QString()};
        if (spec->value_name && equals < 0) {
            if (i + 1 >= words.size()) {
                *error = QStringLiteral("%1 needs a value: %1 %2").arg(QLatin1String(spec->name),
                                                                       QLatin1String(spec->value_name));
                return false;
            }
            option.value = words.at(++i);
        } else if (!spec->value_name && equals > 0) {
            *error = QStringLiteral("%1 takes no value").arg(QLatin1String(spec->name));
            return false;
        }
        if (spec->scope == Scope::Help) {
            segment.help = true;
        } else if (spec->scope == Scope::Session) {
            if (!session) {
                *error = QStringLiteral("%1 sets up the link; give it when starting vhctl")
                             .arg(QLatin1String(spec->name));
                return false;
            }
            if (!applySession(option, session, error))
                return false;
        } else if (first_has_defaults && segments->size() == 1 && segment.positionals.isEmpty()
                   && !is(spec, "--file")) {   // -f FILE is a command of its own, never a default
            segment.defaults << option;
        } else {
            segment.own << option;
        }
    }
    return true;
}

bool CommandLine::build(const QList<Segment> &segments, const Command::Options &defaults,
                        QList<Command> *commands, QString *error) const
{
    for (const Segment &segment : segments) {
        if (segment.help) {
            commands->clear();
            commands->append(Command());   // Help
            return true;
        }
    }
    for (const Segment &segment : segments) {
        Command::Options options = defaults;
        if (!applyAll(segment.own, &options, error))
            return false;
        if (segment.positionals.isEmpty() && options.file.isEmpty()) {
            *error = segments.size() == 1 ? QStringLiteral("no command given (see vhctl --help)")
                                          : QStringLiteral("empty command between '--' separators");
            return false;
        }
        Command command;
        if (!buildCommand(segment.positionals, options, &command, error))
            return false;
        commands->append(command);
    }
    return true;
}

bool CommandLine::checkSession(QString *error) const
{
    if (session_.framing_given && session_.link != SessionOptions::Serial) {
        *error = QStringLiteral("--baud, --data-bits, --parity and --stop-bits apply to a serial "
                                "link (--serial DEVICE)");
        return false;
    }
    return true;
}

bool CommandLine::parse(const QStringList &arguments, QString *error)
{
    session_ = SessionOptions();
    defaults_ = Command::Options();
    commands_.clear();
    QList<Segment> segments;
    if (!parseSegments(arguments, &session_, true, &segments, error))
        return false;
    if (!applyAll(segments.first().defaults, &defaults_, error))
        return false;
    if (!build(segments, defaults_, &commands_, error))
        return false;
    if (commands_.size() == 1 && commands_.first().verb == Command::Help)
        return true;
    return checkSession(error);
}

bool CommandLine::parseLine(const QString &line, QList<Command> *commands, QString *error) const
{
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<Segment> segments;
    commands->clear();
    if (!parseSegments(words, nullptr, false, &segments, error))
        return false;
    return build(segments, defaults_, commands, error);
}
