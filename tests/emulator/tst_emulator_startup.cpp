// Starting and stopping the emulator: what it prints, the serial device it
// can serve, and a clear message with a non-zero exit for bad options and
// for what it cannot use (a busy port, a missing device or file).
#include <QTcpServer>
#include <QtTest>

#include <csignal>

#include "EmulatorProcess.h"
#include "PtyPair.h"
#include "RawLink.h"
#include "TestFrames.h"

// Each test runs the emulator through EmulatorProcess and judges it from outside, by exit code,
// standard output and standard error. Runs that end by themselves go through runToEnd(); the two
// tests that need a serving emulator keep an EmulatorProcess object, check its first output line,
// exchange one example frame and stop it with SIGTERM. The rows of refusedStart_data() feed
// refusedStart(), so one more bad option needs just one more row.
class TestEmulatorStartup : public QObject
{
    Q_OBJECT

private slots:
    void refusedStart_data();
    void refusedStart();
    void busyPort();
    void badMemoryFileNamesTheLine();
    void helpDocumentsEveryOption();
    void version();
    void givenPort();
    void servesSerialDevice();
};

// Exit code 2 marks a command line that is wrong in itself, and 1 a well-formed one whose device,
// file or folder cannot be used. The message column leaves out the program name, which
// refusedStart() puts in front.
void TestEmulatorStartup::refusedStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("message");
    const int usage = 2;
    const int failed = 1;
    const QString no_transport = QStringLiteral("give exactly one of --tcp PORT, --pty and --serial DEVICE");
    auto row = [](const char *name, const QStringList &arguments, int exit_code, const QString &message) {
        QTest::newRow(name) << arguments << exit_code << message;
    };
    row("no transport", {}, usage, no_transport);
    // The missing dump folder row gets past --tcp=0 on its own, so here it is the pair of
    // transports that is refused.
    row("two transports", {QStringLiteral("--tcp=0"), QStringLiteral("--pty")}, usage, no_transport);
    row("port not a number", {QStringLiteral("--tcp=abc")}, usage, QStringLiteral("bad --tcp port 'abc' (0 to 65535)"));
    // One above the highest port, 65535.
    row("port too large", {QStringLiteral("--tcp=65536")}, usage, QStringLiteral("bad --tcp port '65536' (0 to 65535)"));
    row("baud 0", {QStringLiteral("--pty"), QStringLiteral("--baud=0")}, usage,
        QStringLiteral("bad --baud rate '0' (bit/s, 1 or more)"));
    row("framing", {QStringLiteral("--pty"), QStringLiteral("--framing=9N1")}, usage, QStringLiteral("bad framing '9N1'"));
    row("unknown fault", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=nosuch")}, usage,
        QStringLiteral("fault 'nosuch': unknown mode 'nosuch' (see --help)"));
    row("fault without its argument", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=delay")}, usage,
        QStringLiteral("fault 'delay': bad argument (see --help)"));
    row("bad error field", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=error:123")}, usage,
        QStringLiteral("fault 'error:123': bad argument (see --help)"));
    row("refuse without its error field", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=refuse")}, usage,
        QStringLiteral("fault 'refuse': bad argument (see --help)"));
    row("station of one character", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=station:F")}, usage,
        QStringLiteral("fault 'station:F': bad argument (see --help)"));
    row("command without its argument", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=command")}, usage,
        QStringLiteral("fault 'command': bad argument (see --help)"));
    row("every 0th", {QStringLiteral("--tcp=0"), QStringLiteral("--fault=silence@0")}, usage,
        QStringLiteral("fault 'silence@0': @N needs a whole number N of 1 or more"));
    // Three digits make one pair, 12, and leave a lone 3.
    row("odd hex digits", {QStringLiteral("--tcp=0"), QStringLiteral("--set=1:0x1CC8=123")}, usage,
        QStringLiteral("'1:0x1CC8=123': the bytes must be pairs of hex digits"));
    row("station 256", {QStringLiteral("--tcp=0"), QStringLiteral("--set=256:0=00")}, usage,
        QStringLiteral("'256:0=00': the station must be 0 to 255"));
    // The first byte, 01, fits at 0xFFFF; the second, 02, would land at 0x10000.
    row("past 0xFFFF", {QStringLiteral("--tcp=0"), QStringLiteral("--set=1:0xFFFF=0102")}, usage,
        QStringLiteral("'1:0xFFFF=0102': the bytes run past address 0xFFFF"));
    row("not an assignment", {QStringLiteral("--tcp=0"), QStringLiteral("--set=1=00")}, usage,
        QStringLiteral("'1=00' is not STATION:ADDRESS=HEXBYTES"));
    row("unknown option", {QStringLiteral("--tcp=0"), QStringLiteral("--bogus")}, usage,
        QStringLiteral("Unknown option 'bogus'."));
    row("stray argument", {QStringLiteral("--tcp=0"), QStringLiteral("stray")}, usage,
        QStringLiteral("unexpected argument 'stray'"));
    row("two dumps", {QStringLiteral("--tcp=0"), QStringLiteral("--dump=a"), QStringLiteral("--dump=b")}, usage,
        QStringLiteral("--dump may be given once"));
    row("missing device", {QStringLiteral("--serial=/nonexistent-tty")}, failed,
        QStringLiteral("cannot open /nonexistent-tty: No such file or directory"));
    // /dev/null exists, unlike the device in the row above, so the refusal must come from what it
    // is and not from a failed lookup.
    row("not a serial device", {QStringLiteral("--serial=/dev/null")}, failed,
        QStringLiteral("/dev/null is not a serial device"));
    row("missing memory file", {QStringLiteral("--pty"), QStringLiteral("--load=/nonexistent-file")}, failed,
        QStringLiteral("cannot read /nonexistent-file"));
    // refusedStart() wants an empty standard output, so the unwritable dump has to be found before
    // the emulator announces its port, not when the dump is due.
    row("dump folder missing", {QStringLiteral("--tcp=0"), QStringLiteral("--dump=/nonexistent-folder/d")}, failed,
        QStringLiteral("cannot write /nonexistent-folder/d"));
    row("trace folder missing", {QStringLiteral("--pty"), QStringLiteral("--trace=/nonexistent-folder/t")}, failed,
        QStringLiteral("cannot write the trace file /nonexistent-folder/t"));
}

// The message is compared as a prefix, so more text such as the help hint may follow it. Standard
// output must stay empty because a started emulator prints its port or device there, and a caller
// reading that line would take it for a successful start.
void TestEmulatorStartup::refusedStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit_code);
    QFETCH(QString, message);
    QByteArray out;
    QByteArray err;
    QCOMPARE(EmulatorProcess::runToEnd(arguments, &out, &err), exit_code);
    QCOMPARE(out, QByteArray());
    QVERIFY2(err.startsWith("vigorvh-emulator: " + message.toUtf8()), err.constData());
    // The hint belongs to usage errors: it must be there with exit code 2 and absent with 1.
    QCOMPARE(err.contains("Try 'vigorvh-emulator --help'."), exit_code == 2);
}

void TestEmulatorStartup::busyPort()
{
    QTcpServer holder;
    // No port is given, so the system picks a free one. holder keeps it until the test returns,
    // which is what makes it busy for the emulator.
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    QByteArray out;
    QByteArray err;
    // The port is a separate word here, while the rows of refusedStart_data() use the --tcp=PORT
    // form.
    QCOMPARE(EmulatorProcess::runToEnd({QStringLiteral("--tcp"), QString::number(holder.serverPort())}, &out, &err), 1);
    QCOMPARE(out, QByteArray());
    // The whole text is compared up to the newline, so nothing may follow the message.
    QCOMPARE(err, QStringLiteral("vigorvh-emulator: cannot listen on 127.0.0.1:%1: Address already in use\n")
                      .arg(holder.serverPort()).toUtf8());
}

void TestEmulatorStartup::badMemoryFileNamesTheLine()
{
    QByteArray out;
    QByteArray err;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("memory.txt"));
    QFile text(file);
    QVERIFY(text.open(QIODevice::WriteOnly));
    // The first line is a valid assignment and the second is not, so the message must say 2: lines
    // count from 1.
    text.write("1:0=00\nnonsense\n");
    // Closing writes out the buffered text; the emulator reads the file through its own handle and
    // could otherwise find it empty.
    text.close();
    QCOMPARE(EmulatorProcess::runToEnd({QStringLiteral("--pty"), QStringLiteral("--load"), file}, &out, &err), 1);
    QVERIFY2(err.startsWith(QStringLiteral("vigorvh-emulator: %1:2: 'nonsense' is not").arg(file).toUtf8()), err.constData());
}

void TestEmulatorStartup::helpDocumentsEveryOption()
{
    QByteArray out;
    QByteArray err;
    QCOMPARE(EmulatorProcess::runToEnd({QStringLiteral("--help")}, &out, &err), 0);
    // The options are searched together with their value names, so renaming a placeholder in the
    // help text fails here too.
    for (const char *option : {"--tcp <port>", "--pty", "--serial <device>", "--baud <rate>", "--framing <format>",
                               "--set <station:address=hex>", "--load <file>", "--dump <file>", "--fault", "--trace <file>",
                               "--help"})
        QVERIFY2(out.contains(option), option);
    // The newline and two spaces demand that the mode opens its own help line; a mention inside a
    // sentence does not count.
    for (const char *mode : {"silence", "short[:K]", "extra[:HEX]", "checksum", "lowercase", "error:EE", "delay:MS",
                             "split[:AT[:GAP]]", "close[:AT]", "stale[:HEX]", "late[:HEX[:MS]]"})
        QVERIFY2(out.contains(QByteArray("\n  ") + mode), mode);
    // The trailing space keeps 10 from matching the start of something longer, such as 100.
    for (const char *field : {"00", "10", "11", "12", "14", "28"})
        QVERIFY2(out.contains(QByteArray("\n  ") + field + ' '), field);
}

void TestEmulatorStartup::givenPort()
{
    quint16 port = 0;
    {
        // The probe learns a free port from the system, and the end of this scope closes it before
        // the emulator starts. Left open, it would make the port busy as in busyPort().
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    EmulatorProcess emulator({QStringLiteral("--tcp"), QString::number(port)});
    QVERIFY2(emulator.start(), emulator.standardError().constData());
    QCOMPARE(emulator.firstLine(), QString::number(port));
    RawLink link;
    QVERIFY(link.connectTcp(port));
    QCOMPARE(link.exchange(kExample1, 18), kZeroReply);
    QVERIFY(emulator.stop(SIGTERM));
    QCOMPARE(emulator.exitCode(), 0);
    // The port line is the whole output: serving a request and stopping add nothing to it.
    QCOMPARE(emulator.standardOutput(), QString::number(port).toUtf8() + '\n');
}

void TestEmulatorStartup::servesSerialDevice()
{
    PtyPair pair;
    QVERIFY(pair.isValid());
    // The emulator opens one end of the pair by its path, and the test talks to it from the other
    // end.
    EmulatorProcess emulator({QStringLiteral("--serial"), pair.devicePath(), QStringLiteral("--baud=19200"),
                              QStringLiteral("--framing=8E1")});
    QVERIFY2(emulator.start(), emulator.standardError().constData());
    QCOMPARE(emulator.firstLine(), pair.devicePath());
    QVERIFY(pair.write(kExample1));
    // The same request and reply as over TCP in givenPort(), so both transports must give the same
    // bytes.
    QCOMPARE(pair.read(18, 2000), kZeroReply);
    QVERIFY(emulator.stop(SIGTERM));
    QCOMPARE(emulator.exitCode(), 0);
}

void TestEmulatorStartup::version()
{
    QByteArray out, err;
    QCOMPARE(EmulatorProcess::runToEnd({QStringLiteral("--version")}, &out, &err), 0);
    // The version is spelled out, so it has to change together with the program's.
    QCOMPARE(out, QByteArray("vigorvh-emulator 1.6.72\n"));
    QVERIFY(err.isEmpty());
}

QTEST_GUILESS_MAIN(TestEmulatorStartup)
#include "tst_emulator_startup.moc"
