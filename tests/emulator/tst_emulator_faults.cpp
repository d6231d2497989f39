// Each fault mode of the emulator, measured on the raw bytes a driver would
// receive: what arrives, when it arrives, and that the request itself was
// carried out all the same.
#include <QtTest>

#include "EmulatorProcess.h"
#include "RawLink.h"
#include "TestFrames.h"

namespace {
const QByteArray kReadFrame = kExample1;
const QByteArray kReply = kExample2;
// These four bytes at 0x1CC8 turn the answer to kReadFrame into kReply; without them the data
// would be zeros.
const QStringList kPreload = {QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856")};

// Replaces the two checksum characters at the end and recomputes nothing. kReply ends in CE, so CF
// is off by one and ce is the right value in the wrong case.
QByteArray withChecksum(const QByteArray &frame, const QByteArray &checksum)
{
    return frame.left(frame.size() - 2) + checksum;
}

// With --tcp=0 the port is not known beforehand; the tests take it from the first line the
// emulator prints.
QStringList faultArguments(const QString &transport, const QStringList &faults)
{
    QStringList arguments = kPreload;
    arguments << (transport == QLatin1String("tcp") ? QStringLiteral("--tcp=0") : QStringLiteral("--pty"));
    for (const QString &fault : faults)
        arguments << QStringLiteral("--fault") << fault;
    return arguments;
}
} // namespace

// The tests start an emulator of their own, so memory and request counts begin afresh in each.
class TestEmulatorFaults : public QObject
{
    Q_OBJECT

private slots:
    void replyBytes_data();
    void replyBytes();
    void timedFaults_data();
    void timedFaults();
    void everyNthRequest();
    void requestIsCarriedOut();
    void closeMidReply();
    void closeOnSerialLineCutsTheReply();
};

void TestEmulatorFaults::replyBytes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArray>("received");
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        // Fills the transport column and returns the open row, so the caller has to stream the two
        // remaining columns, faults and received.
        auto row = [&](const char *label) -> QTestData & {
            return QTest::newRow(qPrintable(transport + QLatin1Char(' ') + QLatin1String(label))) << transport;
        };
        row("no fault") << QStringList() << kReply;
        row("silence") << QStringList{QStringLiteral("silence")} << QByteArray();
        // The full reply has 18 bytes: STX, 4 for station and command, 2 for the error field, 8
        // data digits, ETX and 2 checksum digits. One byte short leaves 17, five short leave 13.
        row("one byte short") << QStringList{QStringLiteral("short")} << kReply.left(17);
        row("five bytes short") << QStringList{QStringLiteral("short:5")} << kReply.left(13);
        row("junk byte") << QStringList{QStringLiteral("extra")} << kReply + QByteArray(1, '\0');
        row("given junk") << QStringList{QStringLiteral("extra:4142")} << kReply + "AB";
        row("wrong checksum") << QStringList{QStringLiteral("checksum")} << withChecksum(kReply, "CF");
        row("lower-case checksum") << QStringList{QStringLiteral("lowercase")} << withChecksum(kReply, "ce");
        row("error field 28") << QStringList{QStringLiteral("error:28")} << vhFrame("01512834127856");
        row("error field 1A") << QStringList{QStringLiteral("error:1A")} << vhFrame("01511A34127856");
        row("error reply without data") << QStringList{QStringLiteral("refuse:30")} << vhFrame("015130");
        // A refused reply ends after the error field, and its code 14 replaces the 28 of the other
        // fault.
        row("error field, then refused") << QStringList{QStringLiteral("error:28"), QStringLiteral("refuse:14")}
                                          << vhFrame("015114");
        row("another station") << QStringList{QStringLiteral("station:FE")} << vhFrame("FE510034127856");
        row("another command") << QStringList{QStringLiteral("command:71")} << vhFrame("01710034127856");
        row("another station and command") << QStringList{QStringLiteral("station:02"), QStringLiteral("command:61")}
                                            << vhFrame("02610034127856");
        row("split without gap") << QStringList{QStringLiteral("split:5:0")} << kReply;
        row("stale bytes") << QStringList{QStringLiteral("stale")} << "00" + kReply;
        row("given stale bytes") << QStringList{QStringLiteral("stale:0203")} << "\x02\x03" + kReply;
        // The cut comes before the junk: 17 bytes of the reply, then A. In the other order the A
        // itself would be cut off.
        row("short and junk") << QStringList{QStringLiteral("short"), QStringLiteral("extra:41")}
                               << kReply.left(17) + "A";
        row("silence wins") << QStringList{QStringLiteral("stale"), QStringLiteral("silence")} << QByteArray();
    }
}

void TestEmulatorFaults::replyBytes()
{
    QFETCH(QString, transport);
    QFETCH(QStringList, faults);
    QFETCH(QByteArray, received);
    EmulatorProcess emulator(faultArguments(transport, faults));
    QVERIFY2(emulator.start(), emulator.standardError().constData());
    RawLink link;
    QVERIFY(link.open(transport, emulator.firstLine()));
    QVERIFY(link.send(kReadFrame));
    // Waits up to 2 seconds for the expected bytes, then 60 ms more for any surplus. For the
    // silence rows the expected size is 0, so the 60 ms are the whole wait.
    const QByteArray got = link.receive(received.size());
    QCOMPARE(got + link.receiveUntilQuiet(60), received);
}

void TestEmulatorFaults::timedFaults_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("gap_before");   // index of the byte that must come late
    QTest::addColumn<double>("gap_ms");
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        QTest::newRow(qPrintable(transport + QLatin1String(" delay")))
            << transport << QStringLiteral("delay:200") << kReply << 0 << 200.0;
        // Split after 7 bytes, so the byte at index 7 is the first of the second part.
        QTest::newRow(qPrintable(transport + QLatin1String(" split")))
            << transport << QStringLiteral("split:7:150") << kReply << 7 << 150.0;
        // Without numbers the split falls at 9 of 18 bytes, with a gap of 50 ms.
        QTest::newRow(qPrintable(transport + QLatin1String(" split in half")))
            << transport << QStringLiteral("split") << kReply << 9 << 50.0;
        // Index 18 is the first byte after the complete reply, the A of AB.
        QTest::newRow(qPrintable(transport + QLatin1String(" late bytes")))
            << transport << QStringLiteral("late:4142:120") << kReply + "AB" << 18 << 120.0;
    }
}

void TestEmulatorFaults::timedFaults()
{
    QFETCH(QString, transport);
    QFETCH(QString, fault);
    QFETCH(QByteArray, received);
    QFETCH(int, gap_before);
    QFETCH(double, gap_ms);
    EmulatorProcess emulator(faultArguments(transport, {fault}));
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.open(transport, emulator.firstLine()));
    QVERIFY(link.send(kReadFrame));
    // Equal bytes also mean one arrival time for each, so gap_before is a valid index below.
    QCOMPARE(link.receive(received.size(), 3000), received);
    const QVector<double> at = link.arrivalsMs();
    // The late byte cannot be in before the gap has passed since the request,
    // however late this process reads (times count from before the request).
    QVERIFY2(at[gap_before] >= gap_ms, qPrintable(QStringLiteral("late byte after %1 ms").arg(at[gap_before])));
    // Bytes before it that were read on time also show the gap between them.
    const double previous = gap_before > 0 ? at[gap_before - 1] : 0.0;
    // Had this process read the earlier bytes late, the measured gap would shrink although the
    // emulator kept it. For split:7:150 with byte 6 read at 4 ms, byte 7 must come at least 140 ms
    // after it.
    if (previous <= 10.0) {
        QVERIFY2(at[gap_before] - previous >= gap_ms - 10.0,
                 qPrintable(QStringLiteral("gap of %1 ms").arg(at[gap_before] - previous)));
    }
}

void TestEmulatorFaults::everyNthRequest()
{
    EmulatorProcess emulator(faultArguments(QStringLiteral("tcp"),
                                            {QStringLiteral("checksum@2"), QStringLiteral("extra:41@3")}));
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.connectTcp(emulator.port()));
    const QByteArray bad_sum = withChecksum(kReply, "CF");
    // Requests 2, 4 and 6 get the wrong sum, 3 and 6 the extra A; request 6 shows both faults on
    // one reply.
    const QList<QByteArray> expected = {kReply, bad_sum, kReply + "A", bad_sum, kReply, bad_sum + "A", kReply};
    for (int i = 0; i < expected.size(); ++i) {
        // Dropped junk is no request and does not count.
        QVERIFY(link.send("junk" + kReadFrame));
        QCOMPARE(link.receiveUntilQuiet(80), expected[i]);
    }
}

void TestEmulatorFaults::requestIsCarriedOut()
{
    EmulatorProcess emulator(faultArguments(QStringLiteral("pty"), {QStringLiteral("silence@2")}));
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.openSerial(emulator.firstLine()));
    QCOMPARE(link.exchange(kReadFrame, 18), kReply);
    // Request 2 writes 01 02 to 0x1CC8 and its reply is held back. Request 3 is answered again and
    // shows 01 02 78 56, so the write took place.
    QVERIFY(link.send(vhFrame("01611CC8020102")));
    QCOMPARE(link.receiveUntilQuiet(100), QByteArray());
    QCOMPARE(link.exchange(kReadFrame, 18), vhFrame("01510001027856"));
}

void TestEmulatorFaults::closeMidReply()
{
    EmulatorProcess emulator(faultArguments(QStringLiteral("tcp"), {QStringLiteral("close:9@2")}));
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.connectTcp(emulator.port()));
    QCOMPARE(link.exchange(kReadFrame, 18), kReply);
    QVERIFY(link.send(kReadFrame));
    // Nine bytes reach from STX through the first data byte: 1 + 4 + 2 + 2.
    QCOMPARE(link.receiveUntilQuiet(200), kReply.left(9));
    QVERIFY(link.closedByPeer(3000));
    // The emulator serves the next connection as before.
    RawLink next;
    QVERIFY(next.connectTcp(emulator.port()));
    // Whether the count went on or started again, this is an odd request, 3 or 1, which close:9@2
    // leaves whole.
    QCOMPARE(next.exchange(kReadFrame, 18), kReply);
}

void TestEmulatorFaults::closeOnSerialLineCutsTheReply()
{
    EmulatorProcess emulator(faultArguments(QStringLiteral("pty"), {QStringLiteral("close")}));
    QVERIFY(emulator.start());
    RawLink link;
    QVERIFY(link.openSerial(emulator.firstLine()));
    // The serial line stays open here, so the reply is just cut, by default at half of its 18
    // bytes. The second round shows that the line is still served.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(link.send(kReadFrame));
        QCOMPARE(link.receiveUntilQuiet(100), kReply.left(9));
    }
}

QTEST_GUILESS_MAIN(TestEmulatorFaults)
#include "tst_emulator_faults.moc"
