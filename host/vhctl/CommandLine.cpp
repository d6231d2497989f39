/*
 * Parses in two passes. parseSegments cuts the words at each "--" and sorts the options by scope:
 * link options are applied to the session at once, help and version set a flag, and the rest wait
 * in their segment. build then makes one command of each segment through CommandBuilder. parse
 * does this for the start of vhctl and keeps the session, the defaults and the commands; parseLine
 * later works with the defaults that parse stored.
 */
#include "CommandLine.h"

#include <QRegularExpression>

#include "CommandBuilder.h"
#include "OptionTable.h"

// The words and options between two separators. Options are held here unapplied until build lays
// them over the defaults.
struct CommandLine::Segment
{
    QStringList positionals;
    QList<OptionValue> defaults;   // command options before the first command
    QList<OptionValue> own;
    bool help = false;
    bool version = false;
};

// A null session marks a shell line, where options that set up the link or ask for the program's
// version are refused.
bool CommandLine::parseSegments(const QStringList &words, SessionOptions *session,
                                bool first_has_defaults, QList<Segment> *segments, QString *error) const
{
    // One segment exists from the start, so last here and first in parse are valid even for an
    // empty command line.
    segments->append(Segment());
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // Fetched anew for each word, because appending a segment may move the list's storage.
        Segment &segment = segments->last();
        if (word == QLatin1String("--")) {
            segments->append(Segment());
            continue;
        }
        if (!OptionTable::looksLikeOption(word)) {
            segment.positionals << word;
            continue;
        }
        // Only long options can carry their value after an equals sign: "--format=hex" splits at
        // index 8 into --format and hex. Further equals signs stay in the value.
        const int equals = word.startsWith(QLatin1String("--")) ? word.indexOf(QLatin1Char('=')) : -1;
        const QString name = equals > 0 ? word.left(equals) : word;
        const OptionSpec *spec = OptionTable::find(name);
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
            // The next word is taken as it stands, even when it is "--" or begins with a dash, and
            // the loop then skips it.
            option.value = words.at(++i);
        } else if (!spec->value_name && equals > 0) {
            *error = QStringLiteral("%1 takes no value").arg(QLatin1String(spec->name));
            return false;
        }
        if (spec->scope == OptionSpec::Help) {
            // Only noted; the scan goes on, so an unknown option further along still refuses the
            // line.
            segment.help = true;
        } else if (spec->scope == OptionSpec::Version) {
            if (!session) {
                *error = QStringLiteral("--version belongs on vhctl's command line (here: the version command)");
                return false;
            }
            segment.version = true;
        } else if (spec->scope == OptionSpec::Session) {
            if (!session) {
                *error = QStringLiteral("%1 sets up the link; give it when starting vhctl")
                             .arg(QLatin1String(spec->name));
                return false;
            }
            // Applied whichever segment the option stands in, since there is one link for the
            // whole run.
            if (!OptionTable::applySession(option, session, error))
                return false;
        } else if (first_has_defaults && segments->size() == 1 && segment.positionals.isEmpty()
                   && !OptionTable::is(spec, "--file")) {   // -f FILE is a command of its own, never a default
            // In "--format hex read D100 --csv -- read D200" the format reaches both reads, while
            // --csv is kept for the first one.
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
    // Help in any segment replaces the whole list, before a command is built. So it also answers
    // when another segment would be refused, and it wins over --version.
    for (const Segment &segment : segments) {
        if (segment.help) {
            commands->clear();
            commands->append(Command());   // Help
            return true;
        }
    }
    for (const Segment &segment : segments) {
        if (segment.version) {
            commands->clear();
            Command version;
            version.verb = Command::ProgramVersion;
            commands->append(version);
            return true;
        }
    }
    for (const Segment &segment : segments) {
        // Starts from a fresh copy of the defaults, so that one command's options do not reach the
        // next.
        Command::Options options = defaults;
        if (!OptionTable::applyCommand(segment.own, &options, error))
            return false;
        // No words are acceptable when a file was given: that makes a shell. A "--" at the end
        // leaves an empty segment, which is refused here.
        if (segment.positionals.isEmpty() && options.file.isEmpty()) {
            *error = segments.size() == 1 ? QStringLiteral("no command given (see vhctl --help)")
                                          : QStringLiteral("empty command between '--' separators");
            return false;
        }
        Command command;
        if (!CommandBuilder::build(segment.positionals, options, &command, error))
            return false;
        commands->append(command);
    }
    return true;
}

// Can be judged only after all words are read, as --serial may stand behind the framing options.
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
    // Everything kept from an earlier parse is dropped first.
    session_ = SessionOptions();
    defaults_ = Command::Options();
    commands_.clear();
    QList<Segment> segments;
    if (!parseSegments(arguments, &session_, true, &segments, error))
        return false;
    // The defaults must be complete before build copies them for each command.
    if (!OptionTable::applyCommand(segments.first().defaults, &defaults_, error))
        return false;
    if (!build(segments, defaults_, &commands_, error))
        return false;
    // These two open no link, so a mistake in the link options does not stop them.
    if (commands_.size() == 1 && (commands_.first().verb == Command::Help
                                  || commands_.first().verb == Command::ProgramVersion))
        return true;
    return checkSession(error);
}

bool CommandLine::parseLine(const QString &line, QList<Command> *commands, QString *error) const
{
    // Splits at blanks only; quotes have no meaning on a shell line.
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<Segment> segments;
    commands->clear();
    // Without defaults of its own, a line's leading options belong to its first command alone.
    if (!parseSegments(words, nullptr, false, &segments, error))
        return false;
    return build(segments, defaults_, commands, error);
}
