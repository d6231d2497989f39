/*
 * Holds the table of vhctl's options and turns options with their values into settings. find()
 * leads from a long or short name to a table entry; applySession() and applyCommand() choose the
 * target by the entry's name and check the value, and on a bad one they return false with a
 * message in *error. Session options are applied one at a time, so the choice between --sim, --tcp
 * and --serial is remembered in SessionOptions from call to call. Command options come as a list,
 * in which two different output forms are refused.
 */
#include "OptionTable.h"

#include <QRegularExpression>

namespace {
const char *const kSimulationOrLink = "--sim chooses the driver's built-in simulation, which has no link: "
                                      "give either --sim or --tcp/--serial, not both";

// The value name is also the text of error messages ("--parity expects none|even|odd, not 'x'"),
// so the choices listed here must match those the parsing code accepts. A new entry needs its own
// branch in the apply functions too: a name that no branch tests falls through to the last case,
// which is --stop-bits for session options and --file for command options.
const OptionSpec kOptions[] = {
    {"--plugin", nullptr, OptionSpec::Session, "PATH"},
    {"--tcp", nullptr, OptionSpec::Session, "HOST:PORT"},
    {"--serial", nullptr, OptionSpec::Session, "DEVICE"},
    {"--sim", nullptr, OptionSpec::Session, nullptr},
    {"--baud", nullptr, OptionSpec::Session, "N"},
    {"--data-bits", nullptr, OptionSpec::Session, "5|6|7|8"},
    {"--parity", nullptr, OptionSpec::Session, "none|even|odd"},
    {"--stop-bits", nullptr, OptionSpec::Session, "1|1.5|2"},
    {"--timeout", nullptr, OptionSpec::Session, "MS"},
    {"--retries", nullptr, OptionSpec::Session, "N"},
    {"--send-delay", nullptr, OptionSpec::Session, "MS"},
    {"--connect-timeout", nullptr, OptionSpec::Session, "MS"},
    {"--reconnect", nullptr, OptionSpec::Session, "MS"},
    {"--trace", nullptr, OptionSpec::Session, "FILE"},
    {"--reply-wait", nullptr, OptionSpec::Session, "length|prescribed"},
    {"--verbose", "-v", OptionSpec::Session, nullptr},
    {"--station", nullptr, OptionSpec::Command, "N"},
    {"--format", nullptr, OptionSpec::Command, "u16|s16|hex|u32|s32|float|bits"},
    {"--word-order", nullptr, OptionSpec::Command, "low-first|high-first"},
    {"--json", nullptr, OptionSpec::Command, nullptr},
    {"--csv", nullptr, OptionSpec::Command, nullptr},
    {"--quiet", "-q", OptionSpec::Command, nullptr},
    {"--interval", nullptr, OptionSpec::Command, "MS"},
    {"--cycles", nullptr, OptionSpec::Command, "N"},
    {"--fixed-rate", nullptr, OptionSpec::Command, nullptr},
    {"--max-failures", nullptr, OptionSpec::Command, "N"},
    {"--tags", nullptr, OptionSpec::Command, "FILE"},
    {"--link", nullptr, OptionSpec::Command, "NAME"},
    {"--file", "-f", OptionSpec::Command, "FILE"},
    {"--help", "-h", OptionSpec::Help, nullptr},
    {"--version", nullptr, OptionSpec::Version, nullptr},
};

bool named(const OptionSpec *spec, const char *name)
{
    return qstrcmp(spec->name, name) == 0;
}

bool parseNumber(const OptionValue &option, int lowest, int highest, int *out, QString *error)
{
    // Ten digits at most, so toLongLong() cannot overflow: 9999999999 still fits a qint64 and is
    // then refused by the range check, before the cast to int. A minus sign or an empty value
    // fails the pattern.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = digits.match(option.value).hasMatch();
    const qint64 value = ok ? option.value.toLongLong() : 0;
    // The typed value is filled in last, so that a "%1" inside it is not taken for a place to
    // fill. *out keeps its old value on failure.
    if (!ok || value < lowest || value > highest) {
        *error = QStringLiteral("%1 expects %2 from %3 to %4, not '%5'")
                     .arg(QLatin1String(option.spec->name), QLatin1String(option.spec->value_name))
                     .arg(lowest).arg(highest).arg(option.value);
        return false;
    }
    *out = int(value);
    return true;
}

bool parseLimited(const OptionValue &option, LinkSettings::Limits limits, int *out, QString *error)
{
    return parseNumber(option, limits.lowest, limits.highest, out, error);
}

QString choiceError(const OptionValue &option)
{
    return QStringLiteral("%1 expects %2, not '%3'")
        .arg(QLatin1String(option.spec->name), QLatin1String(option.spec->value_name), option.value);
}

bool parseTcp(const OptionValue &option, SessionOptions *session, QString *error)
{
    // The last colon separates the port, so "[::1]:5020" splits into "[::1]" and "5020", and the
    // brackets are then taken off. Without a colon the index is -1 and left() returns the whole
    // text; the test for colon <= 0 below refuses that as well as ":5020", which has no host.
    const int colon = option.value.lastIndexOf(QLatin1Char(':'));
    QString host = option.value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    int port = 0;
    OptionValue port_part{option.spec, option.value.mid(colon + 1)};
    // parseNumber() may already have written a message about the port alone; the one set here
    // replaces it and shows the whole value. Host and port are stored only when both are good.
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
    if (session->simulation_chosen) {
        *error = QLatin1String(kSimulationOrLink);
        return false;
    }
    // Simulation stands for "no link chosen yet" here, which is why an explicit --sim needs its
    // own flag, simulation_chosen. Giving --tcp twice passes and the later address wins; --tcp
    // followed by --serial is refused.
    if (session->link != SessionOptions::Simulation && session->link != link) {
        *error = QStringLiteral("give either --tcp or --serial, not both");
        return false;
    }
    session->link = link;
    return true;
}

bool applyFraming(const OptionValue &option, SessionOptions *session, QString *error)
{
    // Noted even when the value equals what the session already holds, which the fields alone
    // could not show.
    session->framing_given = true;
    const QString &v = option.value;
    if (named(option.spec, "--baud"))
        return parseLimited(option, LinkSettings::kBaud, &session->baud, error);
    if (named(option.spec, "--data-bits"))
        return parseNumber(option, 5, 8, &session->data_bits, error);
    if (named(option.spec, "--parity")) {
        if (v == QLatin1String("none")) session->parity = SessionOptions::NoParity;
        else if (v == QLatin1String("even")) session->parity = SessionOptions::EvenParity;
        else if (v == QLatin1String("odd")) session->parity = SessionOptions::OddParity;
        else { *error = choiceError(option); return false; }
        return true;
    }
    // No name test is needed: of the session options, only --stop-bits is left at this point.
    if (v == QLatin1String("1")) session->stop_bits = SessionOptions::OneStop;
    else if (v == QLatin1String("1.5")) session->stop_bits = SessionOptions::OneAndHalfStop;
    else if (v == QLatin1String("2")) session->stop_bits = SessionOptions::TwoStop;
    else { *error = choiceError(option); return false; }
    return true;
}

// The output form a flag chooses; false for a flag that chooses none.
bool outputOf(const OptionSpec *spec, Command::Output *output)
{
    if (named(spec, "--json"))
        *output = Command::Json;
    else if (named(spec, "--csv"))
        *output = Command::Csv;
    else if (named(spec, "--quiet"))
        *output = Command::Quiet;
    else
        return false;
    return true;
}

bool applyWatchOption(const OptionValue &option, Command::Options *options, QString *error)
{
    const OptionSpec *spec = option.spec;
    // Noted before the value is looked at, so an option that merely repeats a default is recorded
    // too.
    options->watch_options_given << spec->name;
    if (named(spec, "--interval"))
        return parseNumber(option, 1, 3600000, &options->interval_ms, error);
    if (named(spec, "--cycles"))
        return parseNumber(option, 1, 1000000000, &options->cycles, error);
    if (named(spec, "--max-failures"))
        return parseNumber(option, 1, 1000000000, &options->max_failures, error);
    // Only --fixed-rate gets this far; it is the one watch option without a value.
    options->fixed_rate = true;
    return true;
}

bool applyOne(const OptionValue &option, Command::Options *options, QString *error)
{
    const OptionSpec *spec = option.spec;
    if (named(spec, "--station"))
        return parseNumber(option, 0, 255, &options->station, error);
    if (named(spec, "--format")) {
        options->format_given = true;
        if (ValueCodec::parseFormat(option.value, &options->format))
            return true;
        *error = choiceError(option);
        return false;
    }
    if (named(spec, "--word-order")) {
        if (ValueCodec::parseWordOrder(option.value, &options->word_order))
            return true;
        *error = choiceError(option);
        return false;
    }
    // outputOf() leaves its target alone when it returns false, so options->output can be passed
    // directly even for options that choose no output form.
    if (outputOf(spec, &options->output)) {
        // Only ever raised here: if a later list of options chooses --json, output changes but
        // csv_given stays true.
        options->csv_given = options->csv_given || options->output == Command::Csv;
        return true;
    }
    if (named(spec, "--interval") || named(spec, "--cycles") || named(spec, "--max-failures")
        || named(spec, "--fixed-rate"))
        return applyWatchOption(option, options, error);
    if (named(spec, "--tags")) {
        options->tags = option.value;
        return true;
    }
    if (named(spec, "--link")) {
        options->tags_link = option.value;
        return true;
    }
    options->file = option.value;
    return true;
}

} // namespace

QString OptionTable::settingWords(const LinkSettings &settings, LinkSettings::SerialSetting setting)
{
    // The reverse of applyFraming(): a setting is spelled as the option that produces it, so even
    // parity becomes "--parity even". Stop bits are handled by the default branch.
    switch (setting) {
    case LinkSettings::BaudSetting:
        return QStringLiteral("--baud %1").arg(settings.baud);
    case LinkSettings::DataBitsSetting:
        return QStringLiteral("--data-bits %1").arg(settings.data_bits);
    case LinkSettings::ParitySetting:
        return QStringLiteral("--parity %1").arg(QLatin1String(settings.parity == LinkSettings::EvenParity ? "even"
                                                               : settings.parity == LinkSettings::OddParity ? "odd"
                                                                                                            : "none"));
    default:
        return QStringLiteral("--stop-bits %1").arg(QLatin1String(LinkSettings::stopBitsName(settings.stop_bits)));
    }
}

bool OptionTable::is(const OptionSpec *spec, const char *name)
{
    return ::named(spec, name);
}

const OptionSpec *OptionTable::find(const QString &name)
{
    // Only whole names match; an abbreviation such as "--time" finds nothing. The result points
    // into the static table, so it stays valid for the whole run and must not be deleted.
    for (const OptionSpec &spec : kOptions) {
        if (name == QLatin1String(spec.name) || (spec.short_name && name == QLatin1String(spec.short_name)))
            return &spec;
    }
    return nullptr;
}

bool OptionTable::looksLikeOption(const QString &word)
{
    // A minus sign before a digit or a point starts a number, not an option: "-5" and "-.5" are
    // plain words, "-q" and "--json" are options. A lone "-" is a plain word too.
    if (word.size() < 2 || !word.startsWith(QLatin1Char('-')))
        return false;
    const QChar second = word.at(1);
    return !second.isDigit() && second != QLatin1Char('.');
}

bool OptionTable::applySession(const OptionValue &option, SessionOptions *session, QString *error)
{
    const OptionSpec *spec = option.spec;
    if (named(spec, "--plugin")) {
        session->plugin = option.value;
        return true;
    }
    // The link choice is checked first, so a clash with --sim or --serial is reported even if the
    // address is malformed as well.
    if (named(spec, "--tcp"))
        return chooseLink(SessionOptions::Tcp, session, error) && parseTcp(option, session, error);
    if (named(spec, "--serial")) {
        session->serial_device = option.value;
        return chooseLink(SessionOptions::Serial, session, error);
    }
    if (named(spec, "--sim")) {
        // The counterpart of the test in chooseLink(): this one catches --tcp or --serial given
        // before --sim, the other one catches them after it. A repeated --sim passes.
        if (session->link != SessionOptions::Simulation) {
            *error = QLatin1String(kSimulationOrLink);
            return false;
        }
        session->simulation_chosen = true;
        return true;
    }
    if (named(spec, "--timeout"))
        return parseLimited(option, LinkSettings::kRecvTimeoutMs, &session->recv_timeout, error);
    if (named(spec, "--retries"))
        return parseLimited(option, LinkSettings::kRetries, &session->retry_count, error);
    if (named(spec, "--send-delay"))
        return parseLimited(option, LinkSettings::kSendDelayMs, &session->send_delay, error);
    if (named(spec, "--connect-timeout"))
        return parseLimited(option, LinkSettings::kConnectTimeoutMs, &session->connect_timeout, error);
    if (named(spec, "--reconnect"))
        return parseNumber(option, 0, 3600000, &session->reconnect_ms, error);
    if (named(spec, "--trace")) {
        session->trace = option.value;
        return true;
    }
    if (named(spec, "--reply-wait")) {
        // Checked before anything is stored, so that the choice below can take every word other
        // than "length" as "prescribed".
        if (option.value != QLatin1String("length") && option.value != QLatin1String("prescribed")) {
            *error = choiceError(option);
            return false;
        }
        session->reply_wait = option.value == QLatin1String("length") ? LinkSettings::LengthDrivenWait
                                                                       : LinkSettings::PrescribedWait;
        return true;
    }
    if (named(spec, "--verbose")) {
        session->verbose = true;
        return true;
    }
    // What remains of the session options are the four for serial framing.
    return applyFraming(option, session, error);
}

bool OptionTable::applyCommand(const QList<OptionValue> &list, Command::Options *options, QString *error)
{
    // One output form per command; given after the command it replaces the default.
    const OptionSpec *output_flag = nullptr;
    for (const OptionValue &option : list) {
        Command::Output output;
        if (outputOf(option.spec, &output)) {
            // The same form twice is accepted, while --json with --csv is not. output_flag starts
            // empty on each call, so a form that options already holds from before does not count
            // as a clash.
            if (output_flag && !named(output_flag, option.spec->name)) {
                *error = QStringLiteral("%1 and %2 exclude each other (one output form: text, --json, "
                                        "--csv or --quiet)").arg(QLatin1String(output_flag->name),
                                                                  QLatin1String(option.spec->name));
                return false;
            }
            output_flag = option.spec;
        }
        // Options take effect in list order, so the last of several --station values wins. A
        // failure stops here and leaves the options before it applied.
        if (!applyOne(option, options, error))
            return false;
    }
    return true;
}
