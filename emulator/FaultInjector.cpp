/*
 * Parses fault specifications into a list and applies the due ones to each reply. add() fills
 * faults_; plan() only reads it, and returns the byte pieces to send with the wait before each, a
 * close flag and the names of the active faults. Faults on reply fields are put in before
 * FrameCodec encodes the frame, so the checksum fits them, while faults on raw bytes work on the
 * finished frame. Timing and cutting come last, on whatever bytes are then left.
 */
#include "FaultInjector.h"

#include "EmulatorClock.h"
#include "FrameCodec.h"

namespace {
// max_args is only an upper limit. Modes that need an argument, such as error or delay, get it
// enforced in parseArguments(), where the field and number parsers refuse empty text.
struct ModeName
{
    const char *name;
    int max_args;
};
// Indexed by FaultInjector::Mode.
const ModeName kModes[] = {
    {"silence", 0}, {"short", 1}, {"extra", 1}, {"checksum", 0}, {"lowercase", 0},
    {"error", 1}, {"delay", 1}, {"split", 2}, {"close", 1}, {"stale", 1}, {"late", 2},
    {"station", 1}, {"command", 1}, {"refuse", 1},
};
constexpr int kMaxMs = 600000;
constexpr int kMaxBytes = 256;
constexpr int kDefaultSplitGapMs = 50;
constexpr int kDefaultLateMs = 100;
// The defaults are hex text and not raw bytes because they pass through parseHexBytes() just like
// an argument; "3030" becomes two bytes.
const char kDefaultJunk[] = "00";
const char kDefaultStale[] = "3030";

// Accepts a decimal number from low to high, both included. *value is written only on success, so
// a default set beforehand survives a failure.
bool parseInt(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok || number < low || number > high || text.startsWith(QLatin1Char('+')))
        return false;
    *value = number;
    return true;
}

// Two printable characters, to stand in a field of the reply.
bool parseField(const QString &text, QByteArray *field)
{
    if (text.size() != 2)
        return false;
    // Keeping to 0x20 to 0x7E shuts out STX and ETX, which would break the framing of the reply,
    // and makes toLatin1() lossless.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
    *field = text.toLatin1();
    return true;
}

bool parseHexBytes(const QString &text, QByteArray *bytes)
{
    // An odd number of digits has to be refused here because fromHex() would take it: "123" would
    // become the bytes 01 23. The limit of 256 bytes means 512 digits.
    if (text.isEmpty() || text.size() % 2 != 0 || text.size() > 2 * kMaxBytes)
        return false;
    for (QChar c : text)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return false;
    *bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}
} // namespace

// Mode names, argument counts and default values are repeated here by hand, so a change to kModes
// or to the kDefault constants needs the same change in this text.
QString FaultInjector::modesHelp()
{
    return QStringLiteral(
        "Fault modes (--fault MODE[:ARG[:ARG]][@N]; @N: only every N-th request, counted\n"
        "from 1 over the whole run; without @N every request):\n"
        "  silence            no reply at all\n"
        "  short[:K]          the reply K bytes short (default 1)\n"
        "  extra[:HEX]        junk bytes after the reply (default one byte 00)\n"
        "  checksum           a wrong checksum (the right one plus 1)\n"
        "  lowercase          the right checksum in lower-case letters\n"
        "  error:EE           error field EE (two characters) instead of 00, checksum fitted\n"
        "  refuse:EE          an error reply as a PLC sends one: error field EE (two\n"
        "                     characters) and no data, checksum fitted; for a read it is\n"
        "                     shorter than the reply asked for\n"
        "  station:SS         the reply names station SS (two characters) instead of the\n"
        "                     request's, checksum fitted: an answer from another PLC\n"
        "  command:CC         the reply echoes command CC instead of the request's,\n"
        "                     checksum fitted\n"
        "  delay:MS           the reply starts MS milliseconds late\n"
        "  split[:AT[:GAP]]   the reply in two pieces, cut after AT bytes (default half),\n"
        "                     GAP milliseconds apart (default 50)\n"
        "  close[:AT]         TCP: close the connection after AT bytes of the reply (default\n"
        "                     half); on a serial line the reply just stops there\n"
        "  stale[:HEX]        bytes sent ahead of the reply, at once (default 3030)\n"
        "  late[:HEX[:MS]]    bytes sent MS ms after the reply (default 3030 after 100 ms),\n"
        "                     stale input for the next request\n"
        "Faults change only the reply; the request is carried out all the same. Several\n"
        "faults combine; silence wins.\n");
}

// Splits a specification from the right: "split:4:20@3" gives every = 3, then mode "split" with
// the arguments "4" and "20". The fault joins faults_ only when all of it is valid.
bool FaultInjector::add(const QString &spec, QString *error)
{
    Fault fault;
    QString body = spec;
    // The last '@' is the separator, so a field may itself hold one: "station:@@@2" means station
    // "@@" on every second request.
    const int at = spec.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        int every = 0;
        // N must be at least 1 because plan() divides by it.
        if (!parseInt(spec.mid(at + 1), 1, 1000000000, &every)) {
            *error = QStringLiteral("fault '%1': @N needs a whole number N of 1 or more").arg(spec);
            return false;
        }
        fault.every = every;
        body = spec.left(at);
    }
    // Empty parts are kept, so "split::20" leaves the position at its default and sets just the
    // gap. split() returns at least one part even for empty text, so takeFirst() is valid.
    QStringList parts = body.split(QLatin1Char(':'));
    const QString mode = parts.takeFirst();
    // parseArguments() reports only the bare reason; the specification is put in front of it here.
    if (!parseArguments(mode, parts, &fault, error)) {
        *error = QStringLiteral("fault '%1': %2").arg(spec, *error);
        return false;
    }
    faults_.append(fault);
    return true;
}

bool FaultInjector::parseArguments(const QString &mode, const QStringList &args, Fault *fault,
                                   QString *error) const
{
    int index = -1;
    for (int i = 0; i < int(sizeof kModes / sizeof kModes[0]); ++i)
        if (mode == QLatin1String(kModes[i].name))
            index = i;
    if (index < 0) {
        *error = QStringLiteral("unknown mode '%1' (see --help)").arg(mode);
        return false;
    }
    // The index doubles as the enum value, so kModes and Mode must list the modes in the same
    // order. A new mode goes to the same place in both.
    fault->mode = Mode(index);
    if (args.size() > kModes[index].max_args) {
        *error = QStringLiteral("too many arguments");
        return false;
    }
    // value() gives an empty string past the end of the list, so a missing argument and an empty
    // one are treated alike below.
    const QString first = args.value(0);
    const QString second = args.value(1);
    bool ok = true;
    switch (fault->mode) {
    case Short:
        fault->number = 1;
        ok = first.isEmpty() || parseInt(first, 1, 100000, &fault->number);
        break;
    case Extra:
        ok = parseHexBytes(first.isEmpty() ? QLatin1String(kDefaultJunk) : first, &fault->bytes);
        break;
    case Stale:
        ok = parseHexBytes(first.isEmpty() ? QLatin1String(kDefaultStale) : first, &fault->bytes);
        break;
    case Late:
        fault->number2 = kDefaultLateMs;
        ok = parseHexBytes(first.isEmpty() ? QLatin1String(kDefaultStale) : first, &fault->bytes)
            && (second.isEmpty() || parseInt(second, 0, kMaxMs, &fault->number2));
        break;
    case ErrorField:
    case Station:
    case Command:
    case Refuse:
        ok = parseField(first, &fault->bytes);
        break;
    case Delay:
        ok = parseInt(first, 0, kMaxMs, &fault->number);
        break;
    case Split:
        fault->number2 = kDefaultSplitGapMs;
        // An omitted position leaves number at -1, which plan() reads as half of the reply. The
        // position starts at 1 here, while close also takes 0, to cut before the first byte.
        ok = (first.isEmpty() || parseInt(first, 1, 100000, &fault->number))
            && (second.isEmpty() || parseInt(second, 0, kMaxMs, &fault->number2));
        break;
    case Close:
        ok = first.isEmpty() || parseInt(first, 0, 100000, &fault->number);
        break;
    case Silence:
    case Checksum:
    case Lowercase:
        break;
    }
    if (!ok)
        *error = QStringLiteral("bad argument (see --help)");
    return ok;
}

// Applies the byte faults in a fixed order, whatever the order on the command line. Checksum and
// Lowercase find the checksum as the last two bytes, so they must run before Short cuts the end
// off and Extra appends to it.
QByteArray FaultInjector::corruptedBytes(QByteArray reply, const QList<Fault> &active)
{
    for (const Fault &fault : active) {
        if (fault.mode == Checksum && reply.size() >= 3) {
            // The sum covers all but the STX and the two checksum characters, hence size - 3. It
            // is computed afresh, so giving the fault twice still adds just 1, and the cast wraps
            // FF to 00.
            const quint8 sum = FrameCodec::checksum(reply.constData() + 1, reply.size() - 3);
            reply.replace(reply.size() - 2, 2, FrameCodec::hexByte(quint8(sum + 1)));
        }
    }
    for (const Fault &fault : active) {
        // Lowers the checksum as it now stands, including one made wrong above. A checksum of
        // digits only, such as "42", stays the same and the reply is then still correct.
        if (fault.mode == Lowercase && reply.size() >= 2)
            reply.replace(reply.size() - 2, 2, reply.right(2).toLower());
    }
    for (const Fault &fault : active) {
        // Several short faults add up; qMin() stops at an empty reply.
        if (fault.mode == Short)
            reply.chop(qMin(fault.number, int(reply.size())));
    }
    for (const Fault &fault : active) {
        if (fault.mode == Extra)
            reply.append(fault.bytes);
    }
    return reply;
}

ReplyPlan FaultInjector::plan(qint64 number, const ReplyContent &content) const
{
    QList<Fault> active;
    ReplyPlan plan;
    ReplyContent fitted = content;
    for (const Fault &fault : faults_) {
        // With @3 the requests 3, 6, 9 and so on are hit; the default of 1 hits every request.
        if (number % fault.every != 0)
            continue;
        active.append(fault);
        plan.faults.append(QLatin1String(kModes[fault.mode].name));
        if (fault.mode == ErrorField)
            fitted.error_field = fault.bytes;
        if (fault.mode == Refuse) {
            // Clearing the data is what sets Refuse apart from ErrorField, which changes the field
            // but leaves the bytes of a read in place.
            fitted.error_field = fault.bytes;
            fitted.data.clear();
        }
        if (fault.mode == Station)
            fitted.station_text = fault.bytes;
        if (fault.mode == Command)
            fitted.command_text = fault.bytes;
    }
    // Silence returns a plan without pieces, and a Close given with it has no effect. The names of
    // all active faults are already recorded in the plan.
    for (const Fault &fault : active)
        if (fault.mode == Silence)
            return plan;

    QByteArray reply = corruptedBytes(
        FrameCodec::encodeReply(fitted.station_text, fitted.command_text, fitted.error_field, fitted.data),
        active);
    qint64 delay_ns = 0;
    int split_at = -1;
    qint64 split_gap_ns = 0;
    for (const Fault &fault : active) {
        if (fault.mode == Delay)
            delay_ns += fault.number * kNsPerMs;
        if (fault.mode == Close) {
            // Works on the reply after corruptedBytes(). A reply without data has 10 bytes, so the
            // default cut leaves 5; a position past the end cuts nothing.
            reply.truncate(fault.number < 0 ? int(reply.size()) / 2 : fault.number);
            plan.close_after = true;
        }
        if (fault.mode == Split) {
            split_at = fault.number < 0 ? int(reply.size()) / 2 : fault.number;
            split_gap_ns = fault.number2 * kNsPerMs;
        }
        // Added inside the loop so that stale bytes stand ahead of the reply pieces, with no wait;
        // a delay goes to the reply that follows them.
        if (fault.mode == Stale)
            plan.pieces.append({fault.bytes, 0});
    }
    // Splits only when both pieces would hold bytes. With split:8 and close:5 just 5 bytes remain,
    // so they go out as one piece. The delay belongs to the first piece and the gap to the second.
    if (split_at > 0 && split_at < reply.size()) {
        plan.pieces.append({reply.left(split_at), delay_ns});
        plan.pieces.append({reply.mid(split_at), split_gap_ns});
    } else {
        plan.pieces.append({reply, delay_ns});
    }
    // Late bytes go last, and are left out when the plan closes the connection after the reply.
    for (const Fault &fault : active)
        if (fault.mode == Late && !plan.close_after)
            plan.pieces.append({fault.bytes, fault.number2 * kNsPerMs});
    return plan;
}
