// vhctl's refusals: every kind of bad input gets one line on standard error
// and exit code 2 with nothing sent; a link or plug-in that cannot be opened
// gets exit code 3. Also the help text (the bounds it states are the ones
// enforced) and the version command.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "ScriptedPeer.h"
#include "VhctlProcess.h"

// Starts vhctl with input it must refuse and checks the exit code, the single error line and the
// empty standard output. For bad usage a scripted TCP peer stands in for the PLC, so the test can
// also show that not one byte was sent. Other tests cover links and plug-ins that cannot be
// opened, the help text and the version output. The bounds test reads its limits out of the help
// text and then tries the values just outside them, which ties the text to the parser. Both tables
// of refusals share checkOneErrorLine(), which compares a part of the message, so a row need not
// spell out all of it.
class TestVhctlUsage : public QObject
{
    Q_OBJECT

private slots:
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void unavailable_data();
    void unavailable();
    void helpDocumentsExitCodes_data();
    void helpDocumentsExitCodes();
    void helpStatesEnforcedBounds_data();
    void helpStatesEnforcedBounds();
    void version();
    void tagFifoIsRefused();
};

namespace {
// The single line vhctl writes to standard error.
void checkOneErrorLine(const VhctlProcess::Result &result, const QString &expected)
{
    const QStringList lines = result.errLines();
    // A failed QVERIFY2 returns from this helper alone. The test is marked as failed, but the
    // calling function goes on with its next statement.
    QVERIFY2(lines.size() == 1, qPrintable(QString::fromUtf8(result.err)));
    QVERIFY2(lines.first().startsWith(QLatin1String("vhctl: ")), qPrintable(lines.first()));
    // A match anywhere in the line is enough, which lets rows leave out the temporary folder in
    // front of "commands.txt:3:".
    QVERIFY2(lines.first().contains(expected), qPrintable(lines.first()));
}

// Writes content to a file in dir and puts its path where arguments say FILE.
QStringList withFile(QStringList arguments, const QTemporaryDir &dir, const QByteArray &content)
{
    // Null means that the row has no file, which differs from an empty file. Rows without content
    // pass a null pointer, and QByteArray keeps that as null.
    if (content.isNull())
        return arguments;
    const QString path = dir.filePath(QStringLiteral("commands.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    // Replaces FILE wherever it occurs inside an argument, so a row's arguments must not contain
    // that word for another purpose.
    arguments.replaceInStrings(QStringLiteral("FILE"), path);
    return arguments;
}
} // namespace

// Each row is a command line, the content of a command or tag file if it needs one, and a part of
// the expected message. badInputSendsNothing() puts a --tcp link in front of every row, and some
// rows depend on that.
void TestVhctlUsage::badInputSendsNothing_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    // The message comes before the file so that the file can be left out. The content is taken as
    // a C string and ends at its first zero byte.
    auto row = [](const char *name, const char *arguments, const char *message, const char *file = nullptr) {
        QTest::newRow(name) << QString::fromLatin1(arguments) << QByteArray(file) << QString::fromLatin1(message);
    };
    // Devices and numbers.
    row("unknown device", "read Q 1", "unknown device 'Q' (devices: X, Y, M, S, TS, CS, SM, TC, CC, T, SD, C, CL, D)");
    row("unknown joined", "read QX100", "unknown device 'QX'");
    row("malformed number", "read D 1x", "malformed device number '1x' (a decimal number, such as 100)");
    row("negative number", "read D -5", "device number '-5' is negative");
    row("huge number", "read D 99999999999", "device number '99999999999' is too large");
    row("missing number", "read D", "missing the number after device D");
    row("missing device", "read", "missing DEVICE NUMBER");
    row("SM below 9000", "read SM 100", "SM numbers start at 9000, not 100");
    row("SD below 9000", "write SD 8999 1", "SD numbers start at 9000, not 8999");
    // Counts and the protocol's fields.
    row("count zero", "read D 100 0", "COUNT must be at least 1");
    // After a number a further word may be a COUNT or the device of another range, so the message
    // has to name both. "4x" in the next row starts with a digit and is reported as a malformed
    // COUNT.
    row("count malformed", "read D 100 four", "'four' is neither a COUNT (a decimal number, such as 4) nor a device");
    row("count malformed digits", "read D 100 4x", "malformed COUNT '4x'");
    // The limit is 255 data bytes. 128 words need 256, one too many, and 127 words need 254.
    row("128 words", "read D 100 128", "128 words do not fit one request (D allows at most 127 words, 255 bytes)");
    // The count is in values but the limit is in words: 64 floats take two words each, 128 in
    // total.
    row("64 floats", "read D 100 64 --format float", "128 words do not fit one request");
    // 64 double words are 256 bytes, so 63, with 252 bytes, is the most that fits.
    row("64 double words", "read CL 200 64", "64 double words do not fit one request (CL allows at most 63 double words");
    // 255 bytes hold 2040 bits. Starting at M3 uses up the three bits before it in the first byte,
    // which leaves 2037, so 2038 is the first count refused.
    row("bits past 255 bytes", "read M 3 2038", "2038 bits from M 3 do not fit one request (at most 2037 bits from there");
    row("watch too wide", "watch T 0 200 --cycles 1", "200 words do not fit one request");
    row("word past 0xFFFF", "read D 29184", "D 29184 with 1 word lies beyond the protocol's 16-bit address field (D numbers go up to 29183");
    // The highest number allowed depends on the count. One word may start at D29183, as the row
    // above says, but two words must start at D29182 so that the second still fits.
    row("range past 0xFFFF", "write D 29183 1 2", "D numbers go up to 29182 for this count");
    row("bit address past 0xFFFF", "write M 64512 1", "M numbers go up to 64511");
    row("station 256", "--station 256 read D 1", "--station expects N from 0 to 255, not '256'");
    // Values.
    row("malformed word", "write D 100 12z", "malformed value '12z' for D (decimal, 0x hex or 0b binary");
    // A word accepts signed and unsigned decimals alike, from -32768 to 65535. This row and the
    // next take the first value beyond each end.
    row("word too large", "write D 100 65536", "value '65536' does not fit a 16-bit word (-32768 to 65535)");
    row("word too small", "write D 100 -32769", "does not fit a 16-bit word");
    // 0x100000000 is 2 to the power of 32, one more than the largest 32-bit value.
    row("u32 too large", "write D 100 0x100000000 --format u32", "does not fit 32 bits");
    row("bad binary", "write D 100 0b102", "malformed value '0b102'");
    row("bad hex", "write D 100 0xfg", "malformed value '0xfg'");
    row("bit value 2", "write M 8 1 0 2", "a bit of M is 0 or 1, not '2'");
    row("float malformed", "write D 100 1.5.2 --format float", "malformed float value '1.5.2'");
    row("no values", "write D 100", "write needs at least one VALUE after D100");
    row("u16 on CL", "read CL 200 --format s16", "CL holds 32-bit double words; --format s16 does not fit them");
    row("raw odd digits", "raw 0 23", "malformed hex '0'");
    row("raw not hex", "raw 02 3g", "malformed hex '3g'");
    row("raw nothing", "raw", "raw needs the bytes to send");
    // Commands and options.
    row("unknown command", "frob D 1", "unknown command 'frob' (commands: read, write, watch, raw, version, shell");
    row("no command", "--json", "no command given");
    row("unknown option", "read D 1 --frob", "unknown option '--frob'");
    row("option without value", "read D 1 --station", "--station needs a value: --station N");
    row("flag with value", "read D 1 --json=yes", "--json takes no value");
    row("unknown format", "read D 1 --format dword", "--format expects u16|s16|hex|u32|s32|float|bits, not 'dword'");
    row("unknown word order", "read D 1 --format u32 --word-order big", "--word-order expects low-first|high-first");
    row("interval outside watch", "read D 1 --interval 10", "--interval applies to watch only");
    row("interval zero", "watch D 1 --interval 0", "--interval expects MS from 1");
    row("too many arguments", "read D 1 2 3", "too many arguments for read: '3'");
    row("version arguments", "version now", "too many arguments for version: 'now'");
    // A trailing separator counts as an empty command and is refused, not ignored.
    row("empty segment", "read D 1 --", "empty command between '--' separators");
    // The first command is valid, yet the peer must receive nothing. This holds the rule that the
    // whole chain is checked before its first command runs.
    row("bad second command", "write D 100 1 -- read Q 1", "unknown device 'Q'");
    // This is an error because of the --tcp that the test puts in front. The same goes for the
    // next row, where --serial becomes the second link.
    row("framing on tcp", "--baud 9600 read D 1", "--baud, --data-bits, --parity and --stop-bits apply to a serial link");
    row("two links", "--serial /dev/null read D 1", "give either --tcp or --serial, not both");
    row("bad timeout", "--timeout 0 read D 1", "--timeout expects MS from 1 to 600000, not '0'");
    // The same bounds as a gateway link's.
    row("retries beyond the bound", "--retries 11 read D 1", "--retries expects N from 0 to 10, not '11'");
    row("connect timeout below the bound", "--connect-timeout 50 read D 1",
        "--connect-timeout expects MS from 100 to 600000, not '50'");
    row("bad parity", "--parity mark read D 1", "--parity expects none|even|odd, not 'mark'");
    row("bad stop bits", "--stop-bits 3 read D 1", "--stop-bits expects 1|1.5|2, not '3'");
    // Several ranges, stations and formats.
    row("station prefix 300", "read 300:D1", "station 300 does not exist (stations are 0 to 255)");
    row("station prefix malformed", "read x:D1", "malformed station 'x' (a decimal number, such as 100)");
    row("station prefix alone", "read 2: 100", "missing the device after '2:' (such as 2:D100)");
    // The 2 is taken as the count of the D range, so M opens a second range that lacks its number.
    row("second range without number", "read D 1 2 M", "missing the number after device M");
    // One bit over the limit: from M0 there is no offset, and 255 bytes hold 2040 bits. The valid
    // first range must not be read either.
    row("second range too wide", "read D 1 M 0 2041", "2041 bits from M 0 do not fit one request");
    row("huge bit count", "read X 0 9999999",
        "9999999 bits from X 0 do not fit one request (at most 2040 bits from there: 255 bytes)");
    row("float on bits", "read M 0 8 --format float", "--format float does not apply to M, a bit device: its values are 0 or 1");
    row("format on a bit write", "write Y 0 1 --format hex", "--format hex does not apply to Y, a bit device");
    row("bits format on a write", "write D 0 1 --format bits", "--format bits only shows words as binary digits; write takes values");
    row("nothing to watch", "watch --cycles 1", "missing DEVICE NUMBER (such as D 100 or D100) or --tags FILE");
    // Output forms and watch options.
    row("json and csv", "read D 1 --json --csv", "--json and --csv exclude each other");
    row("quiet and json", "--quiet --json read D 1", "--quiet and --json exclude each other");
    row("csv on a write", "write D 1 5 --csv", "--csv applies to read and watch only");
    row("fixed rate on a read", "read D 1 --fixed-rate", "--fixed-rate applies to watch only");
    row("max failures zero", "watch D 1 --max-failures 0", "--max-failures expects N from 1 to 1000000000, not '0'");
    row("max failures on a read", "read D 1 --max-failures 3", "--max-failures applies to watch only");
    row("cycles on a read", "read D 1 --cycles 3", "--cycles applies to watch only");
    // Link options.
    row("reconnect negative", "--reconnect -1 watch D 1", "--reconnect expects MS from 0 to 3600000, not '-1'");
    row("reconnect text", "--reconnect soon watch D 1", "--reconnect expects MS from 0 to 3600000, not 'soon'");
    row("trace unwritable", "--trace /nonexistent-folder/trace.txt read D 1",
        "cannot write the trace file /nonexistent-folder/trace.txt: No such file or directory");
    // The line number in the message shows that the option was found in the file, not on the
    // command line, where --version is allowed.
    row("version option in a file", "-f FILE", "commands.txt:1: --version belongs on vhctl's command line", "--version\n");
    // Tag files: the file, the line and the key of a mistake (which ones: tst_host_common).
    row("tags missing", "read --tags /nonexistent-folder/tags.yaml",
        "cannot read tag file /nonexistent-folder/tags.yaml");
    row("tags from a device", "read --tags /dev/zero", "cannot read tag file /dev/zero: not a regular file");
    // 1048577 bytes, one more than the limit. As a line starting with # is a YAML comment, the
    // content itself gives no other reason to refuse the file.
    static const QByteArray too_large((1 << 20) + 1, '#');
    row("tags too large", "read --tags FILE", "is larger than a tag file may be (1048576 bytes)", too_large.constData());
    row("tags on a write", "write D 1 5 --tags FILE", "--tags applies to read and watch only", "- {}\n");
    row("tags not YAML", "watch --tags FILE", "commands.txt:2: not valid YAML", "- {name: a\n");
    row("tags unknown device", "watch --tags FILE",
        "commands.txt:3: key 'device': unknown device 'Q' (devices: X, Y",
        "tags:\n  - {name: a, station: 1, device: D, number: 0}\n  - {name: b, station: 1, device: Q, number: 0}\n");
    row("link without tags", "read D 1 --link line1", "--link NAME chooses the link of a gateway configuration given as --tags FILE");
    // With two links in the file there is no single choice, so the message lists their names for
    // --link.
    row("tags of a link of many", "read --tags FILE", "commands.txt:1: key 'links': 2 links (a, b): choose one with --link NAME",
        "links:\n  - {name: a, tags: []}\n  - {name: b, tags: []}\n");
    row("bad reply wait", "--reply-wait fast read D 1", "--reply-wait expects length|prescribed, not 'fast'");
    // Command files are checked whole before anything runs.
    row("file missing", "-f /nonexistent/commands.txt", "cannot read command file /nonexistent/commands.txt");
    row("file bad line", "-f FILE", "commands.txt:3: unknown device 'Q'", "write D 100 1\n# comment\nread Q 1\n");
    row("file link option", "-f FILE", "commands.txt:1: --tcp sets up the link; give it when starting vhctl",
        "read D 1 --tcp 127.0.0.1:1\n");
    row("file nested shell", "shell -f FILE", "commands.txt:2: shell cannot run inside a shell", "read D 1\nshell\n");
}

void TestVhctlUsage::badInputSendsNothing()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    // The peer really listens, so a request sent by mistake would arrive and be counted instead of
    // being lost in a failed connection.
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    // Lives until the end of the test, because its destructor deletes the folder and the file that
    // vhctl reads.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList args{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(peer.port())};
    args << withFile(arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts), dir, file);

    const VhctlProcess::Result result = VhctlProcess::run(args);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 2);
    checkOneErrorLine(result, message);
    QVERIFY(result.out.isEmpty());
    // Together with the next check this covers both cases: no complete request was counted, and no
    // stray bytes are left waiting.
    QCOMPARE(peer.requestCount(), 0);
    QVERIFY(peer.pendingInput().isEmpty());
}

void TestVhctlUsage::unavailable_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Listening briefly lets the system pick a free port. After close() nobody listens there, so a
    // connection to it is refused at once instead of timing out.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    QTest::newRow("connection refused")
        << QStringList{QStringLiteral("--tcp"), refused, QStringLiteral("read"), QStringLiteral("D100")}
        << QStringLiteral("cannot connect to %1: Connection refused").arg(refused);
    // The expected text stops at the colon, so the reason given after it is not compared.
    QTest::newRow("missing serial device")
        << QStringList{QStringLiteral("--serial"), QStringLiteral("/dev/vhctl-no-such-port"), QStringLiteral("read"), QStringLiteral("D100")}
        << QStringLiteral("cannot open serial device /dev/vhctl-no-such-port:");
    QTest::newRow("missing plug-in")
        << QStringList{QStringLiteral("--plugin"), QStringLiteral("/nonexistent/libdriver.so"), QStringLiteral("version")}
        << QStringLiteral("driver plug-in /nonexistent/libdriver.so not found (give --plugin PATH or set VIGORVH_PLUGIN)");
    // The two plug-ins are test builds whose paths come in as string macros. Each lacks one of the
    // functions vhctl looks up, and the message must name the missing one.
    QTest::newRow("plug-in without create_drvlib")
        << QStringList{QStringLiteral("--plugin"), QStringLiteral(PLUGIN_WITHOUT_CREATE), QStringLiteral("version")}
        << QStringLiteral("driver plug-in %1 does not export create_drvlib").arg(QStringLiteral(PLUGIN_WITHOUT_CREATE));
    // The command is a read, not version, so a plug-in without drv_version must be refused
    // whatever it is needed for.
    QTest::newRow("plug-in without drv_version")
        << QStringList{QStringLiteral("--plugin"), QStringLiteral(PLUGIN_WITHOUT_VERSION), QStringLiteral("read"), QStringLiteral("D1")}
        << QStringLiteral("driver plug-in %1 does not export drv_version").arg(QStringLiteral(PLUGIN_WITHOUT_VERSION));
}

void TestVhctlUsage::unavailable()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const VhctlProcess::Result result = VhctlProcess::run(arguments);
    QVERIFY(result.finished);
    // Exit code 3 separates a link or plug-in that cannot be opened from bad usage (2) and from a
    // reported failure status (1).
    QCOMPARE(result.exit_code, 3);
    checkOneErrorLine(result, message);
    QVERIFY(result.out.isEmpty());
}

void TestVhctlUsage::helpDocumentsExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Help wins over the rest of the line, and needs no plug-in.
    const QStringList broken{QStringLiteral("--plugin"), QStringLiteral("/nonexistent.so")};
    QTest::newRow("--help") << broken + QStringList{QStringLiteral("read"), QStringLiteral("Q1"), QStringLiteral("--help")};
    QTest::newRow("-h") << broken + QStringList{QStringLiteral("-h"), QStringLiteral("read")};
    QTest::newRow("help") << broken + QStringList{QStringLiteral("help")};
}

void TestVhctlUsage::helpDocumentsExitCodes()
{
    QFETCH(QStringList, arguments);
    const VhctlProcess::Result result = VhctlProcess::run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 0);
    QVERIFY(result.err.isEmpty());
    const QString text = QString::fromUtf8(result.out);
    // Checks for key phrases instead of the whole text, so the help may be reworded around them.
    // The missing phrase itself is the failure message.
    for (const char *expected : {"Exit codes:", "0  success", "1  the PLC or the driver reported a failure status",
                                 "2  bad usage", "3  the link or the plug-in could not be opened",
                                 "numbers CL from 200", "--cycles N", "--word-order low-first|high-first",
                                 "VIGORVH_PLUGIN"}) {
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
    }
}

void TestVhctlUsage::helpStatesEnforcedBounds_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value_name");
    // Each option is paired with the placeholder that both the help line and the error message use
    // for its value. A new numeric option with bounds in its help line can be added here.
    for (const char *option : {"--baud", "--timeout", "--retries", "--send-delay", "--connect-timeout"})
        QTest::newRow(option) << QString::fromLatin1(option)
                              << QString::fromLatin1(qstrcmp(option, "--baud") == 0 || qstrcmp(option, "--retries") == 0
                                                         ? "N" : "MS");
}

void TestVhctlUsage::helpStatesEnforcedBounds()
{
    QFETCH(QString, option);
    QFETCH(QString, value_name);
    const VhctlProcess::Result help = VhctlProcess::run({QStringLiteral("--help")});
    QCOMPARE(help.exit_code, 0);
    const QStringList lines = help.outLines();
    // The option's line: the whole line matches.
    const int at = lines.indexOf(QRegularExpression(QStringLiteral(" +%1 %2 .*").arg(option, value_name)));
    QVERIFY2(at >= 0, qPrintable(option));
    // Takes the first "A to B" in the line, so the bounds have to come before any other such pair
    // in an option's description.
    const QRegularExpressionMatch bounds = QRegularExpression(QStringLiteral("(\\d+) to (\\d+)")).match(lines.at(at));
    QVERIFY2(bounds.hasMatch(), qPrintable(lines.at(at)));
    const qint64 lowest = bounds.captured(1).toLongLong();
    const qint64 highest = bounds.captured(2).toLongLong();
    // Just outside either end is refused with the same bounds; the ends are taken.
    for (const qint64 value : {lowest - 1, highest + 1}) {
        const VhctlProcess::Result refused = VhctlProcess::run(
            {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:1"), option, QString::number(value), QStringLiteral("version")});
        QCOMPARE(refused.exit_code, 2);
        // The two-string arg() fills %1 and %2 together, and the calls after it fill %3, %4 and %5
        // in turn. The order of the calls must therefore follow the order of the markers.
        QCOMPARE(refused.errLines(), QStringList{QStringLiteral("vhctl: %1 expects %2 from %3 to %4, not '%5'")
                                                     .arg(option, value_name).arg(lowest).arg(highest).arg(value)});
    }
}

void TestVhctlUsage::version()
{
    const VhctlProcess::Result text = VhctlProcess::run({QStringLiteral("version")});
    QVERIFY(text.finished);
    QCOMPARE(text.exit_code, 0);
    const QStringList lines = text.outLines();
    QCOMPARE(lines.value(0), QStringLiteral("[Driver Version] v1.6.72"));
    // The number packs one part into each byte: 0x00010648 holds 1, 6 and 0x48, which is 72, and
    // 65536 + 6 * 256 + 72 is 67144. A new version changes the decimal, hex and dotted forms
    // together, here and further down.
    QCOMPARE(lines.value(1), QStringLiteral("version 67144 (0x00010648) = 1.6.72"));
    QCOMPARE(lines.value(2), QStringLiteral("plug-in %1").arg(QStringLiteral(VIGORVH_PLUGIN_FILE)));
    QVERIFY(text.err.isEmpty());   // the driver's debug line goes to the output, not to standard error

    const VhctlProcess::Result json = VhctlProcess::run({QStringLiteral("version"), QStringLiteral("--json")});
    QCOMPARE(json.exit_code, 0);
    // The whole output is parsed as one document. A driver line printed outside it would break the
    // parsing and leave an empty object, which is why that line is expected under the key "line".
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(object.value(QStringLiteral("command")).toString(), QStringLiteral("version"));
    QCOMPARE(object.value(QStringLiteral("version")).toInt(), 67144);
    QCOMPARE(object.value(QStringLiteral("version_text")).toString(), QStringLiteral("1.6.72"));
    QCOMPARE(object.value(QStringLiteral("line")).toString(), QStringLiteral("[Driver Version] v1.6.72"));

    // --version: vhctl's own and the number drv_version returns; the driver's debug line stays out of it.
    const VhctlProcess::Result versions = VhctlProcess::run({QStringLiteral("--version")});
    QCOMPARE(versions.exit_code, 0);
    QCOMPARE(versions.outLines(), (QStringList{QStringLiteral("vhctl 1.6.72"),
        QStringLiteral("driver 1.6.72 (0x00010648), plug-in %1").arg(QStringLiteral(VIGORVH_PLUGIN_FILE))}));
    QVERIFY(versions.err.isEmpty());
    // vhctl's own version must still be printed when the driver's cannot be had, so this failure
    // leaves one line on standard output along with exit code 3.
    const VhctlProcess::Result without = VhctlProcess::run(
        {QStringLiteral("--version"), QStringLiteral("--plugin"), QStringLiteral(PLUGIN_WITHOUT_VERSION)});
    QCOMPARE(without.exit_code, 3);
    QCOMPARE(without.outLines(), QStringList{QStringLiteral("vhctl 1.6.72")});
    checkOneErrorLine(without, QStringLiteral("does not export drv_version"));
}

void TestVhctlUsage::tagFifoIsRefused()
{
    // A FIFO that nobody writes would block the read for ever.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("tags.yaml"));
    // Runs the system's mkfifo command. If it cannot be started or fails, execute() returns
    // something other than 0 and the test stops here.
    QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    const VhctlProcess::Result result = VhctlProcess::run({QStringLiteral("read"), QStringLiteral("--tags"), fifo});
    // A run that hung on opening the FIFO would show up here as not finished.
    QVERIFY(result.finished);
    // An unusable tag file counts as bad input, like the /dev/zero row above, and not as a link
    // that cannot be opened.
    QCOMPARE(result.exit_code, 2);
    checkOneErrorLine(result, QStringLiteral("cannot read tag file %1: not a regular file").arg(fifo));
}

// The tests need an event loop and processes but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestVhctlUsage)
#include "tst_vhctl_usage.moc"
