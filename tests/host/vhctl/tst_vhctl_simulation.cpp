// vhctl against the driver's built-in simulation: what a write leaves is read
// back within one run (commands joined by "--", a shell, a command file), in
// every value format, as a table and as JSON; watch, stations, and what the
// simulation refuses.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "PtyPair.h"
#include "VhctlProcess.h"

// Runs the vhctl program as a separate process and compares its exit code, standard output and
// standard error with exact expected text. Each run starts with fresh simulated memory, so a test
// that reads a value back puts the write and the read in one chain, shell session or command file.
// The data-driven tests take their rows from the _data slot of the same name. Two tests put a
// pseudo-terminal on one of vhctl's streams, because the prompt, Ctrl-C and redrawing are terminal
// behaviour.
class TestVhctlSimulation : public QObject
{
    Q_OBJECT

private slots:
    void writeThenReadBack();
    void formats_data();
    void formats();
    void shellKeepsMemory();
    void shellStopsAtFirstFailure();
    void terminalShellGoesOn();
    void commandFile();
    void stationsAreSeparate();
    void watchCycles();
    void watchRedrawsOnTerminal();
    void refusals_data();
    void refusals();
    void simulationIsSaid_data();
    void simulationIsSaid();
    void simulationOrLink_data();
    void simulationOrLink();
};

namespace {
// Splits at spaces and knows no quoting, so an argument that contains a space cannot be written
// this way. commandFile() builds its list by hand because it passes a temporary path.
QStringList words(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Compared as a whole with the first error line in simulationIsSaid(), so a change to the
// program's wording has to be made here too.
const QString kSimulationLine = QStringLiteral(
    "vhctl: no --tcp or --serial: answering from the driver's built-in simulation (--sim to say so and silence this)");

// Without output the index is -1, value() returns an empty string and the result is an empty
// object. A caller's comparison then fails as an ordinary mismatch instead of reading out of
// range.
QJsonObject lastJson(const VhctlProcess::Result &result)
{
    return QJsonDocument::fromJson(result.outLines().value(result.outLines().size() - 1).toUtf8()).object();
}
} // namespace

void TestVhctlSimulation::writeThenReadBack()
{
    // The demo of scripts/run: a bit, a word range and a double word.
    const VhctlProcess::Result result = VhctlProcess::run(words(
        "--sim write M 8 1 -- read M 8 2 -- write D 100 4660 0x5678 0b1010 -- read D 100 3 "
        "-- write CL 200 0x12345678 -- read CL200 -- write SM 9001 1 -- read SM9000 3 -- read SD 9000"));
    QVERIFY(result.finished);
    // With --sim given, the notice about the simulation must stay away, so standard error has to
    // be empty.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exit_code, 0);
    // The three words are written in three notations and come back in decimal and hex: 4660 is
    // 0x1234, 0x5678 is 22136 and 0b1010 is 10. The decimal column is right-aligned to its widest
    // value, which is why 10 has extra spaces. The neighbours of the written bits, M9, SM9000 and
    // SM9002, must still be 0.
    QCOMPARE(result.outLines(), (QStringList{
        "wrote 1 bit to M8", "M8  1 0",
        "wrote 3 words to D100..D102", "D100   4660  0x1234", "D101  22136  0x5678", "D102     10  0x000A",
        "wrote 1 double word to CL200", "CL200  305419896  0x12345678",
        "wrote 1 bit to SM9001", "SM9000  0 1 0",
        "SD9000  0  0x0000"}));
}

// Each row gives a write, a read of the same place, and the read's result in three forms: table
// lines, raw bytes as hex digits, and JSON values. The bytes are in memory order, low byte of a
// word first, so 0xBEEF appears as EFBE.
void TestVhctlSimulation::formats_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QJsonArray>("values");
    QTest::newRow("u16") << "write D 0 65535" << "read D 0" << QStringList{"D0  65535  0xFFFF"} << "FFFF"
                         << QJsonArray{65535};
    // The write names no format: a negative decimal is accepted and stored as its 16-bit pattern.
    // The memory equals that of the u16 row, and the read's format alone makes it -1 instead of
    // 65535.
    QTest::newRow("s16") << "write D 0 -1" << "read D 0 --format s16" << QStringList{"D0  -1  0xFFFF"} << "FFFF"
                         << QJsonArray{-1};
    QTest::newRow("hex") << "write D 0 0xBEEF" << "read D 0 --format hex" << QStringList{"D0  0xBEEF"} << "EFBE"
                         << QJsonArray{"0xBEEF"};
    // Underscores are accepted between binary digits on input and printed in groups of four. The
    // value is 0x8001, hence the bytes 01 80.
    QTest::newRow("bits") << "write D 0 0b1000_0000_0000_0001" << "read D 0 --format bits"
                          << QStringList{"D0  0b1000_0000_0000_0001"} << "0180" << QJsonArray{"0b1000_0000_0000_0001"};
    // Each value fills two words, so the second line is D2, not D1, and the read's count of 2
    // means values, not words. 4294967295.0 is a double because the number does not fit the int of
    // a QJsonValue.
    QTest::newRow("u32") << "write D 0 4294967295 7 --format u32" << "read D 0 2 --format u32"
                         << QStringList{"D0  4294967295  0xFFFFFFFF", "D2           7  0x00000007"}
                         << "FFFFFFFF07000000" << QJsonArray{4294967295.0, 7};
    QTest::newRow("s32") << "write D 0 -2147483648 --format s32" << "read D 0 --format s32"
                         << QStringList{"D0  -2147483648  0x80000000"} << "00000080" << QJsonArray{-2147483648.0};
    // -0.1 has no exact single-precision form: 0xBDCCCCCD widened to double is about
    // -0.1000000015. The expected JSON value is the double -0.1, so the output must carry the
    // short decimal, not the widened number.
    QTest::newRow("float") << "write D 0 -0.1 1e6 --format float" << "read D 0 2 --format float"
                           << QStringList{"D0     -0.1  0xBDCCCCCD", "D2  1000000  0x49742400"} << "CDCCCCBD00247449"
                           << QJsonArray{-0.1, 1000000};
    // Read back as plain words to show the order in memory: the high half 0x1234 lands in D0. The
    // rows without --word-order keep the low word first, as 7 stored as 07000000 shows.
    QTest::newRow("high word first") << "write D 0 0x12345678 --format u32 --word-order high-first"
                                     << "read D 0 2 --format hex" << QStringList{"D0  0x1234", "D1  0x5678"}
                                     << "34127856" << QJsonArray{"0x1234", "0x5678"};
    QTest::newRow("CL s32") << "write CL 200 -5 --format s32" << "read CL 200 --format s32"
                            << QStringList{"CL200  -5  0xFFFFFFFB"} << "FBFFFFFF" << QJsonArray{-5};
    QTest::newRow("CL float") << "write CL 200 2.5 --format float" << "read CL 200 --format float"
                              << QStringList{"CL200  2.5  0x40200000"} << "00002040" << QJsonArray{2.5};
    // Bits 1 1 0 1 written from X3 set X3, X4 and X6. The table starts a new line after eight
    // bits, and the raw form spends a whole byte on each bit, so 12 bits give 24 hex digits.
    QTest::newRow("bits of X") << "write X 3 1 1 0 1" << "read X 0 12"
                               << QStringList{"X0  0 0 0 1 1 0 1 0", "X8  0 0 0 0"} << "000000010100010000000000"
                               << QJsonArray{0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
}

// Runs the same chain twice, once as text and once with --json. The second process starts with
// empty memory, so it repeats the write itself.
void TestVhctlSimulation::formats()
{
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(QStringList, table);
    QFETCH(QString, bytes);
    QFETCH(QJsonArray, values);
    const QStringList chain = words(write) << QStringLiteral("--") << words(read);
    const VhctlProcess::Result text = VhctlProcess::run(chain);
    QCOMPARE(text.exit_code, 0);
    // The first line is the write's own report, which the table column leaves out.
    QCOMPARE(text.outLines().mid(1), table);

    const VhctlProcess::Result json = VhctlProcess::run(QStringList{QStringLiteral("--json")} + chain);
    QCOMPARE(json.exit_code, 0);
    const QStringList lines = json.outLines();
    // In JSON mode each command prints one object on one line, so the output is parsed line by
    // line rather than as one document.
    QCOMPARE(lines.size(), 2);
    const QJsonObject written = QJsonDocument::fromJson(lines.at(0).toUtf8()).object();
    const QJsonObject back = QJsonDocument::fromJson(lines.at(1).toUtf8()).object();
    QCOMPARE(written.value("command").toString(), QStringLiteral("write"));
    QCOMPARE(back.value("command").toString(), QStringLiteral("read"));
    QCOMPARE(back.value("status").toInt(), 0);
    QCOMPARE(back.value("status_name").toString(), QStringLiteral("Status_Ok"));
    QCOMPARE(back.value("bytes").toString(), bytes);
    QCOMPARE(back.value("values").toArray(), values);
    // The write may cover less than the read: the X row writes 4 bits and reads 12.
    QCOMPARE(written.value("bytes").toString().size() <= bytes.size(), true);
}

void TestVhctlSimulation::shellKeepsMemory()
{
    // The input mixes in a comment, an empty line and leading spaces, which must be skipped
    // without an error. The line after quit names an unknown device, so the run would fail if it
    // were still executed.
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("--sim"), QStringLiteral("shell")},
        "# set up\nwrite D 10 0x1234 --station 3\n\n  read D 10 --station 3 --format hex\nread D10 --json\nquit\nread Q 1\n");
    QVERIFY(result.finished);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exit_code, 0);
    const QStringList lines = result.outLines();
    QCOMPARE(lines.mid(0, 2), (QStringList{"wrote 1 word to D10", "D10  0x1234"}));
    QCOMPARE(lines.size(), 3);
    // This read names no station, so it goes to the default one, where D10 is still 0. The 0x1234
    // belongs to station 3.
    QCOMPARE(QJsonDocument::fromJson(lines.at(2).toUtf8()).object().value("values").toArray(), QJsonArray{0});
}

void TestVhctlSimulation::shellStopsAtFirstFailure()
{
    // Not a terminal: the first failing line ends the run with its exit code.
    // The bad line is named by its number, as in a command file.
    const VhctlProcess::Result usage = VhctlProcess::run({QStringLiteral("--sim"), QStringLiteral("shell")}, "write D 1 5\n\nread D 1 2x\nread D 1\n");
    QCOMPARE(usage.exit_code, 2);
    QCOMPARE(usage.outLines(), QStringList{QStringLiteral("wrote 1 word to D1")});
    QCOMPARE(usage.errLines(), QStringList{QStringLiteral("vhctl: stdin:3: malformed COUNT '2x' (a decimal number, such as 100)")});

    // The line is well formed but its address is refused when it runs, so the exit code is 1, not
    // the 2 of a usage error. The read of D1 must not follow, which the empty output shows.
    const VhctlProcess::Result failure = VhctlProcess::run({QStringLiteral("--sim"), QStringLiteral("shell")}, "read D 562\nread D 1\n");
    QCOMPARE(failure.exit_code, 1);
    QVERIFY(failure.out.isEmpty());
    QCOMPARE(failure.errLines().size(), 1);
    QVERIFY(failure.errLines().first().startsWith(QLatin1String("vhctl: read D562 (1 word): Protocol_Invalid_Device")));
}

void TestVhctlSimulation::terminalShellGoesOn()
{
    // On a terminal a failed line and Ctrl-C end the command, not the shell.
    PtyPair terminal;
    QVERIFY(terminal.isValid());
    VhctlProcess vhctl({QStringLiteral("--sim"), QStringLiteral("shell")}, terminal.devicePath());
    QVERIFY(vhctl.started());
    // Each step waits for the output that proves the previous one took effect. Input or an
    // interrupt sent too early would reach the shell in a different state.
    QVERIFY(vhctl.waitForOutput("vhctl> ", 10000));
    QVERIFY(terminal.write("write D 1 7\nread Q 1\nwatch D 1 --interval 20\n"));
    // The watch has no --cycles, so it runs until interrupted. Seeing cycle 2 makes sure that
    // Ctrl-C hits a running watch.
    QVERIFY(vhctl.waitForOutput("cycle 2 at", 10000));
    vhctl.interrupt();
    // The watch's summary, then a new line after Ctrl-C and a prompt.
    QVERIFY(vhctl.waitForOutput(" ms\n\nvhctl> ", 10000));
    vhctl.interrupt();   // at the prompt: a fresh prompt
    QVERIFY(vhctl.waitForOutput("vhctl> \nvhctl> ", 10000));
    QVERIFY(terminal.write("read D 1 --format hex\nquit\n"));
    const VhctlProcess::Result result = vhctl.finish();
    QCOMPARE(result.exit_code, 0);
    // On a terminal the message has no "stdin:N:" prefix, unlike the piped shell in
    // shellStopsAtFirstFailure(), and the failed line does not change the final exit code.
    QCOMPARE(result.errLines(), QStringList{QStringLiteral(
        "vhctl: unknown device 'Q' (devices: X, Y, M, S, TS, CS, SM, TC, CC, T, SD, C, CL, D)")});
    // The two prompts in a row are the trace of "read Q 1": its message went to standard error, so
    // standard output shows nothing between them.
    QVERIFY(result.out.startsWith("vhctl> wrote 1 word to D1\nvhctl> vhctl> watch D1"));
    QVERIFY(result.out.endsWith("vhctl> \nvhctl> D1  0x0007\nvhctl> "));
}

void TestVhctlSimulation::commandFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("setup.vhctl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One line holds a chain joined by "--", and help runs as a command among the others. The file
    // must be closed before vhctl starts so that the buffered text is on disk.
    file.write("write M 100 1\nwrite D 0 1 2 3 -- read D 0 3 --format s16\nhelp\nread M 96 8\n");
    file.close();
    // Commands around the file share its memory.
    const VhctlProcess::Result result = VhctlProcess::run(
        {QStringLiteral("write"), QStringLiteral("D2"), QStringLiteral("9"), QStringLiteral("--"), QStringLiteral("-f"),
         path, QStringLiteral("--"), QStringLiteral("read"), QStringLiteral("D2")});
    QCOMPARE(result.exit_code, 0);
    const QStringList lines = result.outLines();
    QCOMPARE(lines.mid(0, 6), (QStringList{"wrote 1 word to D2", "wrote 1 bit to M100", "wrote 3 words to D0..D2",
                                           "D0  1  0x0001", "D1  2  0x0002", "D2  3  0x0003"}));
    // The help text sits between the two compared parts. It is recognised by one of its lines, and
    // what follows is counted from the end, so its length does not matter.
    QVERIFY(lines.contains(QStringLiteral("Exit codes:")));
    // M100 is the fifth bit from M96. D2 ends as 3, not 9, because the file's write ran after the
    // one on the command line.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"M96  0 0 0 0 1 0 0 0", "D2  3  0x0003"}));
}

// The same D5 is read at three stations and holds 77 at station 2 alone. The third command also
// shows that --station may stand before the command word.
void TestVhctlSimulation::stationsAreSeparate()
{
    const VhctlProcess::Result ok = VhctlProcess::run(words(
        "write D 5 77 --station 2 -- read D 5 --station 1 -- --station 2 read D 5 -- read D 5 --station 0"));
    QCOMPARE(ok.exit_code, 0);
    QCOMPARE(ok.outLines(), (QStringList{"wrote 1 word to D5", "D5  0  0x0000", "D5  77  0x004D", "D5  0  0x0000"}));
}

void TestVhctlSimulation::watchCycles()
{
    const VhctlProcess::Result result = VhctlProcess::run(words(
        "write T 0 5 6 -- watch T 0 2 --interval 10 --cycles 3 --format s16"));
    QVERIFY(result.finished);
    QCOMPARE(result.exit_code, 0);
    const QStringList lines = result.outLines();
    // 14 lines: the write's report and the watch's heading, three cycles of a time line and two
    // values, then three closing lines. Cycle 2 therefore starts at index 5.
    QCOMPARE(lines.size(), 2 + 3 * 3 + 3);
    QCOMPARE(lines.at(1), QStringLiteral("watch T0 (2 words), s16, station 1, every 10 ms; Ctrl-C ends it"));
    for (int cycle = 1; cycle <= 3; ++cycle) {
        const int at = 2 + (cycle - 1) * 3;
        QVERIFY2(lines.at(at).startsWith(QStringLiteral("cycle %1 at ").arg(cycle)), qPrintable(lines.at(at)));
        QCOMPARE(lines.mid(at + 1, 2), (QStringList{"T0  5  0x0005", "T1  6  0x0006"}));
    }
}

void TestVhctlSimulation::watchRedrawsOnTerminal()
{
    PtyPair terminal;
    QVERIFY(terminal.isValid());
    // Here the terminal is vhctl's output, where terminalShellGoesOn() uses it as input, so the
    // text is read from the terminal and not from the result.
    VhctlProcess vhctl(words("write D 0 5 -- watch D 0 2 --interval 10 --cycles 3"), QString(), terminal.devicePath());
    QVERIFY(vhctl.started());
    const VhctlProcess::Result result = vhctl.finish();
    QCOMPARE(result.exit_code, 0);
    const QString screen = QString::fromUtf8(terminal.read(1 << 16, 500));
    // After each table the cursor goes back up over it and clears what is below.
    const QString redraw = QStringLiteral("\x1b[3A\r\x1b[J");
    // The cursor goes up three lines: the cycle line, D0 and D1. Three cycles give two redraws,
    // because the last table stays on the screen. A change in the number of watched values changes
    // the 3 in the sequence.
    QCOMPARE(screen.count(redraw), 2);
    QCOMPARE(screen.count(QStringLiteral("D0  5  0x0005\n")), 3);
    // Section 2 is everything after the second redraw, that is, the third cycle and the closing
    // lines.
    QVERIFY(screen.section(redraw, 2).startsWith(QLatin1String("cycle 3 at ")));
    QVERIFY(!screen.contains(QLatin1String("\n\n")));
}

// These commands are valid usage and are refused when they run, so refusals() expects exit code 1
// and a status name instead of exit code 2.
void TestVhctlSimulation::refusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("status_name");
    // Accesses beyond the simulated areas, and raw without a link.
    QTest::newRow("D past its area") << "read D 562" << "Protocol_Invalid_Device";
    QTest::newRow("CL below 200") << "read CL 199" << "Protocol_Invalid_Device";
    // Two values from T15 reach T16, so the range as a whole is refused.
    QTest::newRow("write T past its area") << "write T 15 1 2" << "Protocol_Invalid_Device";
    QTest::newRow("raw") << "raw 02 30 03" << "Link_Unavailable";
}

void TestVhctlSimulation::refusals()
{
    QFETCH(QString, command);
    QFETCH(QString, status_name);
    const VhctlProcess::Result result = VhctlProcess::run(QStringList{QStringLiteral("--sim")} + words(command) << QStringLiteral("--json"));
    QCOMPARE(result.exit_code, 1);
    // The status is reported twice: in the JSON object on standard output, for programs, and in
    // one line on standard error.
    QCOMPARE(lastJson(result).value("status_name").toString(), status_name);
    QCOMPARE(result.errLines().size(), 1);
    QVERIFY(result.errLines().first().contains(status_name));
}

void TestVhctlSimulation::simulationIsSaid_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("error");   // after the simulation's line, if any
    QTest::newRow("read") << "read D 100" << 0 << "";
    QTest::newRow("watch") << "watch D 100 --cycles 1 --interval 10" << 0 << "";
    // The shell gets its commands from the input that simulationIsSaid() passes to every row. Its
    // "read D 100" is what makes this row print something.
    QTest::newRow("shell") << "shell" << 0 << "";
    QTest::newRow("failure after the line") << "read D 562" << 1
                                            << "vhctl: read D562 (1 word): Protocol_Invalid_Device";
    QTest::newRow("json") << "read D 100 --json" << 0 << "";
}

void TestVhctlSimulation::simulationIsSaid()
{
    // Without a link option one line before the first command says where the
    // answers come from; --sim chooses the simulation and silences it. What
    // goes to standard output is the same either way.
    QFETCH(QString, command);
    QFETCH(int, exit_code);
    QFETCH(QString, error);
    const QByteArray input = "read D 100\nquit\n";
    const VhctlProcess::Result unsaid = VhctlProcess::run(words(command), input);
    const VhctlProcess::Result chosen = VhctlProcess::run(QStringList{QStringLiteral("--sim")} + words(command), input);
    QCOMPARE(unsaid.exit_code, exit_code);
    QCOMPARE(chosen.exit_code, exit_code);
    // Guards the comparison below: two empty outputs would be equal without showing anything.
    QVERIFY(!unsaid.out.isEmpty() || exit_code != 0);
    // Time stamps and measured times aside.
    static const QRegularExpression time(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.+-]+|[0-9]+\\.[0-9]+"));
    QCOMPARE(QString::fromUtf8(unsaid.out).replace(time, QStringLiteral("TIME")),
             QString::fromUtf8(chosen.out).replace(time, QStringLiteral("TIME")));
    QCOMPARE(unsaid.errLines().value(0), kSimulationLine);
    const QStringList rest = unsaid.errLines().mid(1);
    // Apart from the notice both runs must report the same errors, so --sim removes that line and
    // nothing else.
    QCOMPARE(chosen.errLines(), rest);
    if (error.isEmpty())
        QCOMPARE(rest, QStringList());
    else
        QVERIFY2(rest.size() == 1 && rest.first().startsWith(error), unsaid.err.constData());
}

void TestVhctlSimulation::simulationOrLink_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("error");
    const QString both = QStringLiteral("vhctl: --sim chooses the driver's built-in simulation, which has no link: "
                                        "give either --sim or --tcp/--serial, not both");
    // The conflict is refused in either order, and also when --sim comes after the command.
    QTest::newRow("--sim --tcp") << "--sim --tcp 127.0.0.1:1 read D 100" << 2 << both;
    QTest::newRow("--tcp --sim") << "--tcp 127.0.0.1:1 read D 100 --sim" << 2 << both;
    QTest::newRow("--serial --sim") << "--serial /dev/null --sim read D 100" << 2 << both;
    // Asks the driver, not a PLC: nothing to say.
    QTest::newRow("version") << "version" << 0 << "";
    QTest::newRow("--version") << "--version" << 0 << "";
    QTest::newRow("help") << "--help" << 0 << "";
    // A mistake is said alone.
    QTest::newRow("usage") << "read Q 1" << 2
                           << "vhctl: unknown device 'Q' (devices: X, Y, M, S, TS, CS, SM, TC, CC, T, SD, C, CL, D)";
}

void TestVhctlSimulation::simulationOrLink()
{
    QFETCH(QString, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, error);
    const VhctlProcess::Result result = VhctlProcess::run(words(arguments));
    QCOMPARE(result.exit_code, exit_code);
    // The whole of standard error is compared, so an extra notice fails the version and help rows
    // too.
    QCOMPARE(result.errLines(), error.isEmpty() ? QStringList() : QStringList{error});
    if (exit_code == 2)
        QVERIFY(result.out.isEmpty());
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestVhctlSimulation)
#include "tst_vhctl_simulation.moc"
