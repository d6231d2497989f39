/*
 * Turns the words and options of one command into a Command that is ready to run, or refuses them
 * with a reason. build looks up the verb, checks that the options fit it and hands the words to
 * the parser for that verb. Read and watch collect ranges while parseRange moves a shared position
 * along the words; write parses one range and encodes the remaining words as values. The address
 * check comes after the element count is known, which for write is after the last value.
 */
#include "CommandBuilder.h"

#include <QRegularExpression>
#include <QSet>

#include "TagItems.h"

namespace {
// Hex bytes from the arguments; one argument may hold several groups ("02 30 31").
bool parseHexBytes(const QStringList &words, int from, QByteArray *bytes, QString *error)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Joining and splitting again makes quoted and plain arguments equal: "02 30" followed by 31
    // gives the groups 02, 30 and 31.
    const QStringList groups = words.mid(from).join(QLatin1Char(' ')).split(blanks, Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        // The prefix is dropped for each group, so 0x0230 gives the two bytes 02 and 30, while the
        // message still quotes the group as typed.
        QString digits = group;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits.remove(0, 2);
        // Must come before fromHex, which skips characters that are not hex digits instead of
        // failing: a typing error would otherwise send other bytes than those meant. An odd number
        // of digits is refused as well.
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

// True when no words are left from pos on, so it can serve as the last step of a command without
// arguments.
bool refuseExtra(const QStringList &words, int pos, QString *error)
{
    if (pos >= words.size())
        return true;
    *error = QStringLiteral("too many arguments for %1: '%2'").arg(words.first(), words.mid(pos).join(QLatin1Char(' ')));
    return false;
}

// Looks at the first character only. Words such as "-3" or "4x" count as an attempted number and
// go on to parseCount, instead of being reported as an unknown word.
bool isCountLike(const QString &word)
{
    return !word.isEmpty() && (word.at(0).isDigit() || word.at(0) == QLatin1Char('-'));
}

// One DEVICE NUMBER [COUNT] range at pos, in the command's format; values
// follow it for write.
bool parseRange(const QStringList &words, int &pos, const Command &command, AccessItem *item, QString *error)
{
    // -1 marks a range that names no station, which then gets the one from the command's options.
    // A station named in the range wins over the option.
    int station = -1;
    if (!DeviceAddress::parse(words, pos, &item->range, &station, error))
        return false;
    item->station = station >= 0 ? station : command.options.station;
    item->codec = ValueCodec(item->range.device, command.options.format, command.options.word_order);
    if (!item->codec.usable(error))
        return false;
    qint64 count = 1;
    // Write takes no COUNT, because the next word is already its first value: "write D100 5"
    // stores a 5. For the others a word that looks like a device starts the next range, and this
    // one keeps a count of 1.
    if (command.verb != Command::Write && pos < words.size() && !DeviceAddress::looksLikeDevice(words.at(pos))) {
        if (!isCountLike(words.at(pos))) {
            *error = QStringLiteral("'%1' is neither a COUNT (a decimal number, such as 4) nor a device "
                                    "(devices: %2)").arg(words.at(pos), DeviceTable::names());
            return false;
        }
        if (!DeviceAddress::parseCount(words.at(pos++), &count, error))
            return false;
    }
    item->value_count = int(count);
    // The element count is worked out in 64 bits and capped at the largest int. Without the cap
    // 3000000000 elements would wrap to a negative number, and the address check would judge the
    // wrong length.
    item->range.count = int(qMin<qint64>(item->codec.elementsFor(count), 0x7FFFFFFF));
    return true;
}

bool checkItem(const AccessItem &item, QString *error)
{
    return DeviceAddress::check(item.range, error);
}

// A --format given for ranges of bit devices only would change nothing.
bool checkFormatApplies(const Command &command, QString *error)
{
    if (!command.options.format_given)
        return true;
    const AccessItem *bits = nullptr;
    for (const AccessItem &item : command.items) {
        if (!item.name.isEmpty())
            continue;   // tags carry their own formats
        // One range of a device that is not a bit device is enough for the format to have a use,
        // so "read D100 M8 --format hex" passes.
        if (item.range.device->kind != DeviceInfo::Bit)
            return true;
        // Keeps the first bit range, which the message names.
        bits = bits ? bits : &item;
    }
    // Nothing but tags, so there is no range to complain about.
    if (!bits)
        return true;
    *error = QStringLiteral("--format %1 does not apply to %2, a bit device: its values are 0 or 1")
                 .arg(QLatin1String(ValueCodec::nameOf(command.options.format)), bits->range.device->nameString());
    return false;
}

// Needs the complete list, because one item on another station changes the labels of the rest:
// stations 1, 1 and 2 make a set of two, and all three items show theirs.
void markStations(QList<AccessItem> *items)
{
    QSet<int> stations;
    for (const AccessItem &item : *items)
        stations.insert(item.station);
    for (AccessItem &item : *items)
        item.show_station = stations.size() > 1;
}

// The ranges of read and watch, and the tags of --tags.
bool buildReads(const QStringList &words, Command *command, QString *error)
{
    // Loaded before the ranges are appended, so ranges typed on the command line come after the
    // tags.
    if (!command->options.tags.isEmpty() && !TagItems::load(command->options, &command->items, error))
        return false;
    // The loop has no step of its own; parseRange moves pos past the words it uses.
    for (int pos = 1; pos < words.size();) {
        // In "read D100 4 5" the 4 is the COUNT and the 5 is refused here as one argument too
        // many. A range with a station in front, such as 2:M8, also begins with a digit, hence the
        // second test.
        if (pos > 1 && isCountLike(words.at(pos)) && !DeviceAddress::looksLikeDevice(words.at(pos)))
            return refuseExtra(words, pos, error);   // a number where the next range would start
        AccessItem item;
        if (!parseRange(words, pos, *command, &item, error) || !checkItem(item, error))
            return false;
        command->items << item;
    }
    if (command->items.isEmpty()) {
        *error = QStringLiteral("missing DEVICE NUMBER (such as D 100 or D100) or --tags FILE");
        return false;
    }
    markStations(&command->items);
    return checkFormatApplies(*command, error);
}

bool buildWrite(const QStringList &words, Command *command, QString *error)
{
    int pos = 1;
    AccessItem item;
    if (!parseRange(words, pos, *command, &item, error))
        return false;
    if (command->options.format_given && command->options.format == ValueCodec::Bits) {
        *error = QStringLiteral("--format bits only shows words as binary digits; write takes values as "
                                "decimal, 0x hex or 0b binary in any format (for words use u16, s16, hex, "
                                "u32, s32 or float)");
        return false;
    }
    // The words left after the range are values, encoded one after another into the same data
    // array.
    for (; pos < words.size(); ++pos) {
        if (!item.codec.encode(words.at(pos), &command->data, error))
            return false;
    }
    // Counted from the encoded bytes, not from the words typed; no values at all give 0 and are
    // refused.
    const qint64 count = item.codec.valueCount(command->data);
    if (count == 0) {
        *error = QStringLiteral("write needs at least one VALUE after %1").arg(item.range.label());
        return false;
    }
    // Replaces the count of 1 that parseRange set. Two u32 values are 8 bytes, so value_count
    // becomes 2 and the range takes 4 words, D100 to D103.
    item.value_count = int(count);
    item.range.count = int(qMin<qint64>(item.codec.elementsFor(count), 0x7FFFFFFF));
    command->items << item;
    // The range can be checked against the device only now that its real length is known.
    return checkItem(item, error) && checkFormatApplies(*command, error);
}

// Refuses an option the command would have no use for, instead of ignoring it. It looks at the
// verb and the options only, so it can run before the arguments are parsed.
bool checkOptionsFit(const Command &command, QString *error)
{
    const Command::Options &o = command.options;
    if (command.verb != Command::Watch && !o.watch_options_given.isEmpty()) {
        *error = QStringLiteral("%1 applies to watch only").arg(QLatin1String(o.watch_options_given.first()));
        return false;
    }
    const bool reads = command.verb == Command::Read || command.verb == Command::Watch;
    if (!reads && (o.csv_given || !o.tags.isEmpty())) {
        *error = QStringLiteral("%1 applies to read and watch only")
                     .arg(QLatin1String(o.csv_given ? "--csv" : "--tags"));
        return false;
    }
    if (!o.tags_link.isEmpty() && o.tags.isEmpty()) {
        *error = QStringLiteral("--link NAME chooses the link of a gateway configuration given as --tags FILE");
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
    // CommandLine::build lets a command without words through only when a file was given, and the
    // check below accepts a file for the shell verb.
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
    // Names are compared exactly, case included, so "READ" ends here.
    if (!known) {
        *error = QStringLiteral("unknown command '%1' (commands: read, write, watch, raw, version, "
                                "shell, help; see vhctl --help)").arg(words.first());
        return false;
    }
    // Has to follow the lookup, since the rules depend on the verb.
    if (!checkOptionsFit(*command, error))
        return false;
    switch (command->verb) {
    case Command::Read:
    case Command::Watch:
        return buildReads(words, command, error);
    case Command::Write:
        return buildWrite(words, command, error);
    case Command::Raw:
        return parseHexBytes(words, 1, &command->data, error);
    // Version, shell and help take no arguments.
    default:
        return refuseExtra(words, 1, error);
    }
}
