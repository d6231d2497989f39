// The emulator answers frames as the PLC does: the worked examples byte for
// byte, writes and bit commands that change its memory, an error field for
// each kind of bad request, and junk skipped up to the next STX.
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include "EmulatorProcess.h"
#include "RawLink.h"
#include "TestFrames.h"

namespace {
// Written out with literal checksums, so these frames do not rely on vhFrame. A write reply and a
// set reply share the sum 2B, as the digits 6 and 1 add up to the same as 7 and 0.
const QByteArray kExample3("\x02" "01611CC80434127856" "\x03" "C2");
const QByteArray kExample4("\x02" "01700405" "\x03" "94");
const QByteArray kExample5("\x02" "01710405" "\x03" "95");
const QByteArray kExample6("\x02" "0151000102" "\x03" "ED");
const QByteArray kWriteReply("\x02" "016100" "\x03" "2B");
const QByteArray kSetReply("\x02" "017000" "\x03" "2B");
const QByteArray kResetReply("\x02" "017100" "\x03" "2C");

QByteArray readByte(int address)
{
    return vhFrame("0151" + QByteArray::number(address, 16).toUpper().rightJustified(4, '0') + "01");
}

QByteArray byteReply(const QByteArray &hex)
{
    return vhFrame("015100" + hex);
}

void addTransports(const char *row, const QByteArray &request, const QByteArray &reply)
{
    for (const char *transport : {"tcp", "pty"})
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(transport), QLatin1String(row))))
            << QString::fromLatin1(transport) << request << reply;
}
} // namespace

class TestEmulatorProtocol : public QObject
{
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void writesChangeMemory_data();
    void writesChangeMemory();
    void errorAnswers_data();
    void errorAnswers();
    void junkIsSkipped_data();
    void junkIsSkipped();
    void byteByByteRequest();
    void garbageLeavesItServing();
    void traceShowsEveryFrame();

private:
    // Starts an emulator on the transport and opens a raw link to it.
    void start(EmulatorProcess &emulator, RawLink &link, const QString &transport);
};

// A QVERIFY that fails here leaves just this helper, and the test goes on with a link that is not
// open. Sends on such a link return false, so the next check of the test fails as well.
void TestEmulatorProtocol::start(EmulatorProcess &emulator, RawLink &link, const QString &transport)
{
    QVERIFY2(emulator.start(), emulator.standardError().constData());
    QVERIFY(link.open(transport, emulator.firstLine()));
}

void TestEmulatorProtocol::workedExamples_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    addTransports("read two D words (examples 1 and 2)", kExample1, kExample2);
    // Bits 10 to 21 lie in bytes 1 and 2, so whole bytes are read: two from address 0x0001, which
    // the test presets to A5 5A.
    addTransports("read 12 X bits from bit 10", kExample6, QByteArray("\x02" "015100A55A" "\x03" "16"));
}

void TestEmulatorProtocol::workedExamples()
{
    QFETCH(QString, transport);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    const QString mode = transport == QLatin1String("tcp") ? QStringLiteral("--tcp=0") : QStringLiteral("--pty");
    // Option values may use lower-case hex digits, while a frame with them in its address is
    // answered with an error.
    EmulatorProcess emulator({mode, QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856"),
                              QStringLiteral("--set"), QStringLiteral("1:1=a55a")});
    RawLink link;
    start(emulator, link, transport);
    QCOMPARE(link.exchange(request, reply.size()), reply);
    QCOMPARE(link.receiveUntilQuiet(50), QByteArray());
}

void TestEmulatorProtocol::writesChangeMemory_data()
{
    QTest::addColumn<QString>("transport");
    for (const char *transport : {"tcp", "pty"})
        QTest::newRow(transport) << QString::fromLatin1(transport);
}

void TestEmulatorProtocol::writesChangeMemory()
{
    QFETCH(QString, transport);
    const QString mode = transport == QLatin1String("tcp") ? QStringLiteral("--tcp=0") : QStringLiteral("--pty");
    EmulatorProcess emulator({mode, QStringLiteral("--set"), QStringLiteral("1:0x80=81")});
    RawLink link;
    start(emulator, link, transport);

    QCOMPARE(link.exchange(kExample1, 18), QByteArray(kZeroReply));
    QCOMPARE(link.exchange(kExample3, 10), kWriteReply);
    QCOMPARE(link.exchange(kExample1, 18), kExample2);

    // Bit 5 of M 0..7 (byte 0x80) goes on and off; the other bits stay.
    QCOMPARE(link.exchange(kExample4, 10), kSetReply);
    // 0x0405 is 8 * 0x80 + 5, so the command sets 0x20: 81 becomes A1, and the reset below brings
    // back 81.
    QCOMPARE(link.exchange(readByte(0x80), 12), byteReply("A1"));
    QCOMPARE(link.exchange(kExample5, 10), kResetReply);
    QCOMPARE(link.exchange(readByte(0x80), 12), byteReply("81"));
    // 0x0400 is bit 0 of the same byte, so 81 becomes 80.
    QCOMPARE(link.exchange(vhFrame("01710400"), 10), kResetReply);
    QCOMPARE(link.exchange(readByte(0x80), 12), byteReply("80"));
    // The highest bit address reaches bit 7 of byte 0x1FFF.
    QCOMPARE(link.exchange(vhFrame("0170FFFF"), 10), kSetReply);
    // 0xFFFF is 8 * 0x1FFF + 7, and bit 7 alone is 80.
    QCOMPARE(link.exchange(readByte(0x1FFF), 12), byteReply("80"));
}

// An error answer repeats station and command as received, followed by the error field and no
// data; even 52 and 0G come back. The requests built by vhFrame have a fitting sum, so they fail
// for the reason named in the row and not for the checksum.
void TestEmulatorProtocol::errorAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QByteArray wrong_sum = kExample1;
    // Index 13 is the last of the 14 characters. 1E is a wrong sum, while 1d below is the right
    // value in lower case; both get 11.
    wrong_sum[13] = 'E';
    QByteArray lower_sum = kExample1;
    lower_sum[13] = 'd';
    QTest::newRow("wrong checksum") << wrong_sum << vhFrame("015111");
    QTest::newRow("checksum in lower case") << lower_sum << vhFrame("015111");
    QTest::newRow("unknown command") << vhFrame("01521CC804") << vhFrame("015210");
    QTest::newRow("lower-case address") << vhFrame("01511cc804") << vhFrame("015112");
    QTest::newRow("station not hex") << vhFrame("0G511CC804") << vhFrame("0G5112");
    QTest::newRow("data not hex") << vhFrame("01611CC80212ZZ") << vhFrame("016112");
    // Address plus count may reach 0x10000 at most: 0xFFFF with count 2 is refused with 14, with
    // count 1 it is the last readable byte.
    QTest::newRow("read past 0xFFFF") << vhFrame("0151FFFF02") << vhFrame("015114");
    QTest::newRow("write past 0xFFFF") << vhFrame("0161FFFF021234") << vhFrame("016114");
    QTest::newRow("read of the last byte") << vhFrame("0151FFFF01") << vhFrame("01510000");
    QTest::newRow("count 0") << vhFrame("0151000000") << vhFrame("015128");
    QTest::newRow("fewer data than count") << vhFrame("01611CC80212") << vhFrame("016128");
    QTest::newRow("read with data") << vhFrame("01511CC80400") << vhFrame("015128");
    QTest::newRow("read without count") << vhFrame("01511CC8") << vhFrame("015128");
    QTest::newRow("bit command with count") << vhFrame("0170040501") << vhFrame("017028");
}

void TestEmulatorProtocol::errorAnswers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    EmulatorProcess emulator({QStringLiteral("--tcp=0")});
    RawLink link;
    start(emulator, link, QStringLiteral("tcp"));
    QCOMPARE(link.exchange(request, reply.size()), reply);
    QCOMPARE(link.receiveUntilQuiet(30), QByteArray());
    // Nothing was written, and the emulator still answers.
    QCOMPARE(link.exchange(kExample1, 18), kZeroReply);
    // The refused write at 0xFFFF had a first byte that would still fit; this read shows that it
    // was not stored either.
    QCOMPARE(link.exchange(readByte(0xFFFF), 12), byteReply("00"));
}

void TestEmulatorProtocol::junkIsSkipped_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("replies");
    // The literal is split because a hex escape takes in all hex digits that follow it: the 0x01
    // and the text 99 would otherwise merge.
    QTest::newRow("bytes before STX") << QByteArray("abc\x03\x01" "99") + kExample1 << kExample2;
    QTest::newRow("frame cut by a new STX") << QByteArray("\x02" "0151") + kExample1 << kExample2;
    // The frame lacks its second checksum character. The STX in that place starts the next frame
    // instead of counting as a wrong sum, so no error answer is expected.
    QTest::newRow("STX in the checksum") << QByteArray("\x02" "01511CC804\x03" "1") + kExample1 << kExample2;
    QTest::newRow("no ETX for 600 bytes") << '\x02' + QByteArray(600, 'A') + kExample1 << kExample2;
    // The body holds a station and no command that an answer could repeat, so silence is expected.
    QTest::newRow("too short for a command") << QByteArray("\x02" "01\x03" "31") + kExample1 << kExample2;
    QTest::newRow("station not printable")
        << vhFrame(QByteArray("\x01\x01" "511CC804", 10)) + kExample1 << kExample2;
    // Both are answered, in order. The second reads 0x0001 and 0x0002, which this test leaves at
    // zero.
    QTest::newRow("two requests in one write") << kExample1 + kExample6
                                               << kExample2 + QByteArray("\x02" "0151000000" "\x03" "EA");
}

void TestEmulatorProtocol::junkIsSkipped()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, replies);
    EmulatorProcess emulator({QStringLiteral("--tcp=0"), QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856")});
    RawLink link;
    start(emulator, link, QStringLiteral("tcp"));
    QVERIFY(link.send(input));
    // Collects all that comes until 150 ms of quiet, so an error answer to the junk would show as
    // extra bytes.
    QCOMPARE(link.receiveUntilQuiet(150), replies);
}

void TestEmulatorProtocol::byteByByteRequest()
{
    EmulatorProcess emulator({QStringLiteral("--pty"), QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856")});
    RawLink link;
    start(emulator, link, QStringLiteral("pty"));
    // One write per byte and 2 ms after each, about 28 ms for the request, so the emulator has to
    // put the frame together from pieces and not take a pause for its end.
    for (char c : kExample1) {
        QVERIFY(link.send(QByteArray(1, c)));
        QTest::qSleep(2);
    }
    QCOMPARE(link.receive(18), kExample2);
}

void TestEmulatorProtocol::garbageLeavesItServing()
{
    // Frame-like noise: many STX and ETX among hex digits, command characters and any byte.
    QRandomGenerator random(20240611);
    // The fixed seed gives the same noise on every run, so a failure can be repeated. Of the 36
    // characters 4 are STX or ETX.
    const QByteArray alphabet("\x02\x03\x02\x03" "0123456789ABCDEF" "5167" "0151" "0161" "0170");
    QByteArray noise;
    for (int i = 0; i < 256 * 1024; ++i)
        noise.append(random.bounded(8) == 0 ? char(random.bounded(256)) : alphabet[random.bounded(alphabet.size())]);
    EmulatorProcess emulator({QStringLiteral("--tcp=0"), QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856")});
    RawLink link;
    start(emulator, link, QStringLiteral("tcp"));
    QVERIFY(link.send(noise));
    // A slow emulator may still be working through the noise: a marker request
    // from a station the check below does not use, then everything up to its answer.
    QVERIFY(link.send(vhFrame("EE51FFF0" "01")));
    // Under a sanitizer on a loaded machine the noise alone can take it many seconds.
    QByteArray drained;
    QElapsedTimer waited;
    waited.start();
    // Matches the answer up to its error field, as the noise may have changed the data byte. A
    // pass collects for about 200 ms at most before looking again, and 60 seconds end the wait.
    while (!drained.contains("\x02" "EE5100") && waited.elapsed() < 60000)
        drained += link.receiveUntilQuiet(100, 200);
    QVERIFY2(drained.contains("\x02" "EE5100"), "no answer to the marker after the noise");
    // Takes the rest of the marker's answer off the link, which would otherwise be mistaken for
    // the start of the next reply.
    link.receiveUntilQuiet(100);
    // The noise may have written to memory; the answer shows the emulator is in step.
    QCOMPARE(link.exchange(vhFrame("0151FFF0" "01"), 12).left(7), QByteArray("\x02" "015100"));
    QVERIFY(emulator.stop(SIGTERM));
    QCOMPARE(emulator.exitCode(), 0);
}

void TestEmulatorProtocol::traceShowsEveryFrame()
{
    EmulatorProcess emulator({QStringLiteral("--tcp=0"), QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856"),
                              QStringLiteral("--trace"), QStringLiteral("-")});
    RawLink link;
    start(emulator, link, QStringLiteral("tcp"));
    QCOMPARE(link.exchange("zz" + kExample1, 18), kExample2);
    link.close();
    QVERIFY(emulator.stop(SIGTERM));

    const QStringList lines = QString::fromLatin1(emulator.standardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A line is a time with six decimals, the connection, the event and its bytes in hex.
    const QRegularExpression shape(QStringLiteral("^\\d+\\.\\d{6} tcp#1 (open|req|rep|skip|close)( [0-9A-F]{2})*$"));
    QStringList events;
    for (const QString &line : lines) {
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
        // Dropping the first two fields removes the time, which differs by run: 0.001234 tcp#1
        // skip 7A 7A becomes skip 7A 7A.
        if (!line.endsWith(QLatin1String(" close")))   // the stop may come first
            events << line.section(QLatin1Char(' '), 2);
    }
    QCOMPARE(events, QStringList({QStringLiteral("open"), QStringLiteral("skip 7A 7A"),
                                  QString::fromLatin1("req " + kExample1.toHex(' ').toUpper()),
                                  QString::fromLatin1("rep " + kExample2.toHex(' ').toUpper())}));
}

QTEST_GUILESS_MAIN(TestEmulatorProtocol)
#include "tst_emulator_protocol.moc"
