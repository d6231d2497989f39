/*
 * Turns the program's arguments into an EmulatorSettings value, or into an outcome that asks for
 * help, the version or an error message. The constructor registers the options with Qt's parser.
 * parse() lets that parser split the arguments, deals with help and version, then has
 * takeTransport(), takeLine() and takeFaults() each check one group and store it in settings_. The
 * first check that fails leaves its message in error_ and ends the run with Invalid, so settings_
 * may then be half filled and is complete only after Run.
 */
#include "EmulatorOptions.h"

namespace {
const char kDescription[] =
    "A VigorVH PLC at the far end of a TCP connection or a serial line. It answers\n"
    "read (51), write (61), set-bit (70) and reset-bit (71) requests from a\n"
    "byte-addressed memory of 64 KiB per station number, which starts as zeros.";

// Printed by helpText() below Qt's own option list. It describes behaviour coded elsewhere, such
// as FrameCodec::scan() for dropped bytes and parseRequest() for the error fields, so a change
// there needs one here. The sample dump row fits the --set example 1:0x1CC8=34127856: the four
// bytes sit eight bytes into the row at 0x1CC0.
const char kMoreHelp[] =
    "\n"
    "Output: the first line on standard output is where a driver connects: the TCP\n"
    "port number (--tcp), or the path of the serial device to open (--pty, --serial).\n"
    "Nothing else goes to standard output; messages go to standard error.\n"
    "\n"
    "Answers: a reply repeats the request's station and command characters, then\n"
    "the error field, for reads the bytes in hex, ETX and the checksum. Error fields:\n"
    "  00 carried out\n"
    "  11 the request checksum is wrong (also when written in lower case)\n"
    "  10 unknown command\n"
    "  28 the frame length does not fit the command (or its count), or a count of 0\n"
    "  12 a station, address, count or data field is not upper-case hex\n"
    "  14 the bytes run past address 0xFFFF\n"
    "The first of these checks that fails decides; error replies carry no data.\n"
    "Bytes before an STX are dropped; a frame that holds a new STX before its ETX\n"
    "(and a checksum holding an STX) is dropped up to that STX; so is a frame too\n"
    "short to hold station and command, or whose station and command characters\n"
    "are not printable. Dropped bytes get no answer.\n"
    "\n"
    "Memory text (--set, --load, --dump): one STATION:ADDRESS=HEXBYTES a line, the\n"
    "bytes stored from ADDRESS up. Numbers are decimal, or hex after 0x. Lines that\n"
    "are blank or start with # are ignored. A dump lists each 16-byte row that is not\n"
    "all zero, for example 1:0x1CC0=00000000000000003412785600000000.\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM (the dump written), 1 when the emulator\n"
    "cannot start or keep running (a busy port, a device or file it cannot use),\n"
    "2 for bad options.\n";

// Takes a decimal port from 0 to 65535 and leaves *port alone on failure. The range is checked
// before the cast, because 65536 would wrap to 0, which asks for a free port. The '+' test is
// needed since toInt() accepts "+502".
bool parsePort(const QString &text, quint16 *port)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value > 65535 || text.startsWith(QLatin1Char('+')))
        return false;
    *port = quint16(value);
    return true;
}
} // namespace

EmulatorOptions::EmulatorOptions()
{
    parser_.setApplicationDescription(QString::fromLatin1(kDescription));
    parser_.addHelpOption();
    // An option with a value name takes an argument; pty and version have none and are plain
    // flags. Only framing has a default, so takeLine() can read it without asking whether it was
    // given.
    parser_.addOptions({
        {QStringLiteral("tcp"), QStringLiteral("Serve TCP on 127.0.0.1:<port>; 0 picks a free port."),
         QStringLiteral("port")},
        {QStringLiteral("pty"), QStringLiteral("Create a pseudo-terminal pair; a driver opens the printed path.")},
        {QStringLiteral("serial"), QStringLiteral("Serve the serial device <device>."), QStringLiteral("device")},
        {QStringLiteral("baud"),
         QStringLiteral("Line speed in bit/s. On a pseudo-terminal and on TCP every character then takes its "
                        "line time (start, data, parity and stop bits) in both directions: a request counts "
                        "as received when its last character is in, and the reply leaves one character time "
                        "per character. A serial device is set to this speed and its hardware paces the line. "
                        "Without --baud replies leave at once."),
         QStringLiteral("rate")},
        {QStringLiteral("framing"),
         QStringLiteral("Character framing: data bits 5-8, parity N/E/O/M/S, stop bits 1-2 (default 8N1)."),
         QStringLiteral("format"), QStringLiteral("8N1")},
        {QStringLiteral("set"), QStringLiteral("Preload bytes, e.g. 1:0x1CC8=34127856 (repeatable; after --load)."),
         QStringLiteral("station:address=hex")},
        {QStringLiteral("load"), QStringLiteral("Preload memory from a memory text file (repeatable)."),
         QStringLiteral("file")},
        {QStringLiteral("dump"), QStringLiteral("Write the memory to <file> on exit (SIGINT, SIGTERM); a file that could not be written is refused at start."),
         QStringLiteral("file")},
        {QStringLiteral("fault"), QStringLiteral("Inject a fault into replies (repeatable; modes below)."),
         QStringLiteral("mode[:arg[:arg]][@N]")},
        {QStringLiteral("version"), QStringLiteral("Print the version and exit.")},
        {QStringLiteral("trace"),
         QStringLiteral("Write every request and reply as hex with a time stamp to <file> ('-': standard "
                        "error). Lines: SECONDS LINK EVENT PAYLOAD, events req, rep, skip, fault, open, close."),
         QStringLiteral("file")},
    });
}

QString EmulatorOptions::versionText()
{
    return QStringLiteral("vigorvh-emulator %1\n").arg(QLatin1String(VIGORVH_PROJECT_VERSION));
}

// The fault modes come from FaultInjector, so the description of a new mode belongs in modesHelp()
// and not in kMoreHelp.
QString EmulatorOptions::helpText() const
{
    return parser_.helpText() + QString::fromLatin1(kMoreHelp) + QLatin1Char('\n') + FaultInjector::modesHelp();
}

// Uses Qt's parse() and not process(), which would print and exit by itself; here the caller acts
// on the outcome. Help and version are looked at before the transport check, so --help works
// without --tcp, --pty or --serial. An unknown option still comes first and gives Invalid even
// next to --help.
EmulatorOptions::Outcome EmulatorOptions::parse(const QStringList &arguments)
{
    if (!parser_.parse(arguments)) {
        error_ = parser_.errorText();
        return Invalid;
    }
    // help-all is looked up in the list of given options because isSet() warns about a name that
    // the parser does not define, and not every Qt version defines this one.
    if (parser_.isSet(QStringLiteral("help")) || parser_.optionNames().contains(QStringLiteral("help-all")))
        return ShowHelp;
    if (parser_.isSet(QStringLiteral("version")))
        return ShowVersion;
    if (!parser_.positionalArguments().isEmpty()) {
        error_ = QStringLiteral("unexpected argument '%1'").arg(parser_.positionalArguments().first());
        return Invalid;
    }
    // The || stops at the first failure, so error_ describes that problem and is not overwritten
    // by a later group.
    if (!takeTransport() || !takeLine() || !takeFaults())
        return Invalid;
    // values() keeps the order of the command line, which matters when two entries write the same
    // address.
    settings_.loads = parser_.values(QStringLiteral("load"));
    settings_.sets = parser_.values(QStringLiteral("set"));
    settings_.dump = parser_.value(QStringLiteral("dump"));
    settings_.trace = parser_.value(QStringLiteral("trace"));
    // value() above returns the last one given, so "--dump a --dump b" would silently lose a.
    // Unlike load, set and fault, these two options name a single file and a repeat is refused.
    for (const char *name : {"dump", "trace"}) {
        if (parser_.values(QLatin1String(name)).size() > 1) {
            error_ = QStringLiteral("--%1 may be given once").arg(QLatin1String(name));
            return Invalid;
        }
    }
    return Run;
}

bool EmulatorOptions::takeTransport()
{
    const bool tcp = parser_.isSet(QStringLiteral("tcp"));
    const bool pty = parser_.isSet(QStringLiteral("pty"));
    const bool serial = parser_.isSet(QStringLiteral("serial"));
    // Each flag counts as 0 or 1: no transport gives 0 and "--tcp 0 --pty" gives 2, and both are
    // refused.
    if (int(tcp) + int(pty) + int(serial) != 1) {
        error_ = QStringLiteral("give exactly one of --tcp PORT, --pty and --serial DEVICE");
        return false;
    }
    if (tcp) {
        settings_.transport = EmulatorSettings::Tcp;
        if (!parsePort(parser_.value(QStringLiteral("tcp")), &settings_.port)) {
            error_ = QStringLiteral("bad --tcp port '%1' (0 to 65535)").arg(parser_.value(QStringLiteral("tcp")));
            return false;
        }
    } else if (pty) {
        settings_.transport = EmulatorSettings::Pty;
    } else {
        settings_.transport = EmulatorSettings::Serial;
        settings_.device = parser_.value(QStringLiteral("serial"));
    }
    return true;
}

bool EmulatorOptions::takeLine()
{
    // Runs even without --framing, on the default 8N1, and setFraming() writes its own message to
    // error_.
    if (!settings_.line.setFraming(parser_.value(QStringLiteral("framing")), &error_))
        return false;
    if (!parser_.isSet(QStringLiteral("baud")))
        return true;
    const QString text = parser_.value(QStringLiteral("baud"));
    bool ok = false;
    const qint64 baud = text.toLongLong(&ok, 10);
    // The upper limit keeps LineSettings::characterNs() above zero: at 100000000 bit/s an 8N1
    // character of 10 bits still takes 100 ns. Without --baud this point is not reached and the
    // line keeps its initial rate.
    if (!ok || baud < 1 || baud > 100000000 || text.startsWith(QLatin1Char('+'))) {
        error_ = QStringLiteral("bad --baud rate '%1' (bit/s, 1 or more)").arg(text);
        return false;
    }
    settings_.line.setBaud(baud);
    return true;
}

bool EmulatorOptions::takeFaults()
{
    // Faults are added in command-line order, and FaultInjector::plan() depends on it: when two
    // faults set the same reply field, the later one wins.
    for (const QString &spec : parser_.values(QStringLiteral("fault")))
        if (!settings_.faults.add(spec, &error_))
            return false;
    return true;
}
