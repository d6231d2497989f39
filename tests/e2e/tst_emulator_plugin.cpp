// The real plug-in against the emulator: loaded as a host loads it, the
// driver object known only as a DrvInterface and driven through its signals,
// over TCP and over a pseudo-terminal at 9600 bit/s 8N1. What the driver
// reports is checked against what the emulator's memory and trace show.
#include <QtTest>

#include "DriverPlugin.h"
#include "DrvStatus.h"
#include "EmulatedLink.h"
#include "MessageLog.h"
#include "TestFrames.h"

namespace {
// The fault rows are built around this: a delay of 50 ms has to fit into it and one of 700 ms has
// to exceed it. Changing it means checking those rows.
constexpr int kRecvTimeoutMs = 200;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
} // namespace

// Each _data slot fills the table for the slot of the same name, which then runs once per row.
// Every run builds its own EmulatedLink, so no memory contents or faults carry over from one row
// to the next.
class TestEmulatorPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void fieldLimits_data();
    void fieldLimits();
    void widenedWrite_data();
    void widenedWrite();
    void replyFaults_data();
    void replyFaults();
    void failedReadHalf_data();
    void failedReadHalf();
    void closedConnection();

private:
    // Loaded once and shared by the tests. The drivers made from it belong to EmulatedLink objects
    // local to a test function, so they are gone before the plug-in object is.
    DriverPlugin plugin_;
};

void TestEmulatorPlugin::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

// The expected addresses follow from each device's first byte. Words take two bytes (T 3: 0x1400 +
// 6), CL values four (CL 2: 0x1A00 + 8), and bits eight to a byte (CC 255: byte 31 after 0x07A0,
// bit 7, hence 80). SD and SM count from 9000, so SD 9010 is ten words after 0x1600.
void TestEmulatorPlugin::roundTrip_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("memory");        // first PLC byte the write lands in
    QTest::addColumn<QByteArray>("stored"); // the PLC bytes afterwards
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        // Starts a row with its transport column filled in, so the values streamed after it begin
        // with the device. They must follow the addColumn order and types; a plain string literal
        // is stored as a QString.
        auto row = [&](const char *label) -> QTestData & {
            return QTest::newRow(qPrintable(transport + QLatin1Char(' ') + QLatin1String(label))) << transport;
        };
        row("D 100, two words") << "D" << 100 << 2 << hex("34127856") << 0x1CC8 << hex("34127856");
        row("T 3, one word") << "T" << 3 << 1 << hex("ABCD") << 0x1406 << hex("ABCD");
        row("C 0, three words") << "C" << 0 << 3 << hex("010203040506") << 0x1800 << hex("010203040506");
        row("SD 9010, one word") << "SD" << 9010 << 1 << hex("5AA5") << 0x1614 << hex("5AA5");
        row("CL 2, one double word") << "CL" << 2 << 1 << hex("11223344") << 0x1A08 << hex("11223344");
        row("M 5, one bit") << "M" << 5 << 1 << byteList({1}) << 0x0080 << hex("20");
        row("SM 9005, one bit") << "SM" << 9005 << 1 << byteList({1}) << 0x03E0 << hex("20");
        row("CC 255, one bit") << "CC" << 255 << 1 << byteList({1}) << 0x07BF << hex("80");
        // The first value goes to the lowest bit: 1, 0, 1, 0, 0, 0, 0, 1 is 0x01 + 0x04 + 0x80 =
        // 0x85.
        row("Y 8, eight bits") << "Y" << 8 << 8 << byteList({1, 0, 1, 0, 0, 0, 0, 1}) << 0x0041 << hex("85");
        row("S 16, sixteen bits") << "S" << 16 << 16 << byteList({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})
                                  << 0x0302 << hex("0380");
    }
    const QString paced = QStringLiteral("paced pty");
    QTest::newRow("paced pty D 100, two words") << paced << "D" << 100 << 2 << hex("34127856") << 0x1CC8 << hex("34127856");
    QTest::newRow("paced pty M 5, one bit") << paced << "M" << 5 << 1 << byteList({1}) << 0x0080 << hex("20");
    // Forty bytes travel as 80 hex digits. At 9600 bit/s with ten bits to a character that is
    // about 83 ms for the data alone, a large part of the 200 ms receive time-out.
    QTest::newRow("paced pty C 0, 20 words") << paced << "C" << 0 << 20 << QByteArray(40, '\x5A') << 0x1800
                                              << QByteArray(40, '\x5A');
}

// Reads, writes and reads back through the driver, then compares with the emulator's own memory.
// The last step matters: a driver that used the same wrong address for reading and writing would
// pass the read-back.
void TestEmulatorPlugin::roundTrip()
{
    QFETCH(QString, transport);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, values);
    QFETCH(int, memory);
    QFETCH(QByteArray, stored);
    EmulatedLink plc(transport, {});
    QVERIFY(plc.start(plugin_, kRecvTimeoutMs));

    // Nothing was preloaded, so the area reads as zeros. That shows the values in the second read
    // came from the write between them.
    const HostResponse before = plc.request({kRead, device, address, count, QByteArray()});
    QCOMPARE(before.status, Status_Ok);
    QCOMPARE(before.values, QByteArray(values.size(), '\0'));
    const HostResponse written = plc.request({kWrite, device, address, count, values});
    // One request has to cause exactly one response signal.
    QCOMPARE(written.responses, 1);
    QCOMPARE(written.status, Status_Ok);
    const HostResponse after = plc.request({kRead, device, address, count, QByteArray()});
    QCOMPARE(after.status, Status_Ok);
    QCOMPARE(after.values, values);

    QVERIFY(plc.finish());
    QCOMPARE(plc.memory(1, memory, stored.size()), stored);
    // The bytes on either side have to stay zero, which shows that the write did not spill over
    // its area.
    QCOMPARE(plc.memory(1, memory - 1, 1), QByteArray(1, '\0'));
    QCOMPARE(plc.memory(1, memory + stored.size(), 1), QByteArray(1, '\0'));
}

void TestEmulatorPlugin::fieldLimits_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("memory");   // first PLC byte the write lands in
    QTest::addColumn<int>("bytes");    // PLC bytes it covers
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        auto row = [&](const char *label) -> QTestData & {
            return QTest::newRow(qPrintable(transport + QLatin1Char(' ') + QLatin1String(label))) << transport;
        };
        // Requests whose fields are full, and numbers below a device's origin: all go out.
        row("D -1 below D 0") << "D" << -1 << 1 << 1 << 0x1BFE << 2;
        // One word below the origin: 0x1600 - 2 = 0x15FE.
        row("SD 8999 below SD 9000") << "SD" << 8999 << 1 << 1 << 0x15FE << 2;
        row("station 0") << "D" << 100 << 2 << 0 << 0x1CC8 << 4;
        row("station 255") << "D" << 100 << 2 << 255 << 0x1CC8 << 4;
        // 127 words are 254 bytes and 63 double words 252. One more of either would make 256
        // bytes, past the 255 that the longest rows here reach.
        row("127 words") << "D" << 0 << 127 << 1 << 0x1C00 << 254;
        row("63 double words") << "CL" << 0 << 63 << 1 << 0x1A00 << 252;
        row("2040 bits") << "M" << 0 << 2040 << 1 << 0x80 << 255;
        // Bits 3 to 2034 touch bytes 0 to 254, so the widened request covers 255 bytes with a
        // partly used byte at each end.
        row("widened, 255 bytes") << "M" << 3 << 2032 << 1 << 0x80 << 255;
        // 524280 / 8 = 65535, the last byte a 16-bit address can name.
        row("byte 0xFFFF") << "X" << 524280 << 8 << 1 << 0xFFFF << 1;
        // 0x1C00 + 2 * 0x71FF = 0xFFFE, so the word ends on the last byte.
        row("word at 0xFFFE") << "D" << 0x71FF << 1 << 1 << 0xFFFE << 2;
    }
}

void TestEmulatorPlugin::fieldLimits()
{
    QFETCH(QString, transport);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(int, station);
    QFETCH(int, memory);
    QFETCH(int, bytes);
    // Has to name each bit device of the table above: bits take one value byte per bit, the others
    // as many value bytes as they cover in the PLC.
    const bool bits = device == QLatin1String("M") || device == QLatin1String("X");
    QByteArray values;
    // Every third bit is set, and the other bytes run from A0 to DF without a zero, so data in the
    // wrong place or order shows up.
    for (int i = 0; i < (bits ? count : bytes); ++i)
        values.append(bits ? char(i % 3 == 0) : char(0xA0 + i % 64));
    EmulatedLink plc(transport, {});
    QVERIFY(plc.start(plugin_, kRecvTimeoutMs));
    const HostResponse written = plc.request({kWrite, device, address, count, values, station});
    QCOMPARE(written.status, Status_Ok);
    const HostResponse read = plc.request({kRead, device, address, count, QByteArray(), station});
    QCOMPARE(read.status, Status_Ok);
    QCOMPARE(read.values, values);
    QVERIFY(plc.finish());
    // The dump may hold only the station addressed, which shows that 0 and 255 went out as given
    // and were not replaced by station 1.
    QCOMPARE(plc.stations(), QList<int>{station});
    // The read-back has already compared the values; this shows that they landed at the expected
    // address. The byte after the area is not checked, since two rows end at 0xFFFF.
    QVERIFY(plc.memory(station, memory, bytes) != QByteArray(bytes, '\0'));
    QCOMPARE(plc.memory(station, memory - 1, 1), QByteArray(1, '\0'));
}

// Each row has a first or last bit off a byte boundary, so bits outside the write share a byte
// with it and have to survive. The preload gives them a known pattern, written as
// station:address=bytes.
void TestEmulatorPlugin::widenedWrite_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("preload");
    QTest::addColumn<int>("memory");
    QTest::addColumn<QByteArray>("stored");
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        auto row = [&](const char *label) -> QTestData & {
            return QTest::newRow(qPrintable(transport + QLatin1Char(' ') + QLatin1String(label))) << transport;
        };
        row("M 5, six bits") << "M" << 5 << byteList({1, 0, 1, 0, 1, 0}) << "1:0x80=5AA5" << 0x80 << hex("BAA2");
        // M 12 to M 15 become 0, which turns FF into 0F; M 16 to M 20 become 1, which turns 00
        // into 1F.
        row("M 12, nine bits") << "M" << 12 << byteList({0, 0, 0, 0, 1, 1, 1, 1, 1}) << "1:0x81=FF00" << 0x81
                               << hex("0F1F");
        // Starts on a byte boundary but ends inside the byte: only M 8 and M 10 change to 0, so FF
        // becomes FA.
        row("M 8, three bits") << "M" << 8 << byteList({0, 1, 0}) << "1:0x81=FF" << 0x81 << hex("FA");
        // X 10 to X 15 replace the upper six bits of A5, giving 99; X 16 to X 21 replace the lower
        // six of 5A, giving 65.
        row("X 10, twelve bits") << "X" << 10 << byteList({0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1}) << "1:1=A55A" << 0x01
                                 << hex("9965");
    }
    QTest::newRow("paced pty M 5, six bits") << QStringLiteral("paced pty") << "M" << 5 << byteList({1, 0, 1, 0, 1, 0})
                                             << "1:0x80=5AA5" << 0x80 << hex("BAA2");
}

void TestEmulatorPlugin::widenedWrite()
{
    QFETCH(QString, transport);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(QByteArray, values);
    QFETCH(QString, preload);
    QFETCH(int, memory);
    QFETCH(QByteArray, stored);
    EmulatedLink plc(transport, {QStringLiteral("--set"), preload});
    QVERIFY(plc.start(plugin_, kRecvTimeoutMs));
    QCOMPARE(plc.request({kWrite, device, address, int(values.size()), values}).status, Status_Ok);
    const HostResponse after = plc.request({kRead, device, address, int(values.size()), QByteArray()});
    QCOMPARE(after.status, Status_Ok);
    QCOMPARE(after.values, values);
    QVERIFY(plc.finish());
    // Read the covering bytes, write them back merged, read to check.
    QCOMPARE(plc.commands(), QByteArray("51 61 51"));
    // The six characters after the command are the same in the read and the write frame, so the
    // merged bytes go back to the span they were read from.
    QCOMPARE(plc.requests().at(0).mid(5, 6), plc.requests().at(1).mid(5, 6));
    // Compares whole bytes, so the neighbouring bits from the preload are checked along with the
    // written ones.
    QCOMPARE(plc.memory(1, memory, stored.size()), stored);
}

// "@2" puts the fault on the second request, between a good read before it and one after it. An
// empty log means that the driver must report the fault through the status alone.
void TestEmulatorPlugin::replyFaults_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("log");     // the driver's line for it, if any
    QTest::addColumn<int>("settle_ms");   // until late bytes of the fault are in
    const QString timeout = QStringLiteral("Command_Timeout");
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        auto row = [&](const char *label) -> QTestData & {
            return QTest::newRow(qPrintable(transport + QLatin1Char(' ') + QLatin1String(label))) << transport;
        };
        row("silence") << "silence@2" << Command_Timeout << timeout << 0;
        row("one byte short") << "short@2" << Command_Timeout << timeout << 0;
        // The line gives the length received and then the expected one: the reply has 18 bytes and
        // the junk byte makes 19. The stale bytes further down make it 20.
        row("junk byte") << "extra@2" << Protocol_Invalid_Length << "Protocol_Invalid_Length: 19 ( 18 )" << 0;
        row("wrong checksum") << "checksum@2" << Protocol_Invalid_Checksum << QString() << 0;
        // Works only while the checksum of this reply contains a letter; with digits alone lower
        // case would change nothing.
        row("lower-case checksum") << "lowercase@2" << Protocol_Invalid_Checksum << QString() << 0;
        // The error field of the reply decides the status, and different codes can share a status
        // with a fault the driver finds itself, as 11 does with a wrong checksum. Code 13 is
        // expected to count as success, values included.
        row("error field 10") << "error:10@2" << Protocol_Invalid_Device << QString() << 0;
        row("error field 11") << "error:11@2" << Protocol_Invalid_Checksum << QString() << 0;
        row("error field 28") << "error:28@2" << Protocol_Invalid_Length << QString() << 0;
        row("error field 30") << "error:30@2" << Protocol_Reply_Error << QString() << 0;
        row("error field 13") << "error:13@2" << Status_Ok << QString() << 0;
        row("delay within the budget") << "delay:50@2" << Status_Ok << QString() << 0;
        // The driver gives up after its time-out while the reply is still on its way. Waiting
        // another 700 ms lets it arrive before the next request, which then has to cope with the
        // old bytes.
        row("delay past the budget") << "delay:700@2" << Command_Timeout << timeout << 700;
        row("split with a short gap") << "split:9:50@2" << Status_Ok << QString() << 0;
        row("split past the budget") << "split:9:700@2" << Command_Timeout << timeout << 700;
        row("stale bytes first") << "stale@2" << Protocol_Invalid_Length << "Protocol_Invalid_Length: 20 ( 18 )" << 0;
        // The reply itself is good and the extra bytes follow 150 ms later; the wait of 300 ms
        // makes sure that they are in.
        row("late bytes after") << "late:3030:150@2" << Status_Ok << QString() << 300;
    }
}

void TestEmulatorPlugin::replyFaults()
{
    QFETCH(QString, transport);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, log);
    QFETCH(int, settle_ms);
    EmulatedLink plc(transport, {QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856"),
                                QStringLiteral("--fault"), fault});
    QVERIFY(plc.start(plugin_, kRecvTimeoutMs));
    const QByteArray values = hex("34127856");
    // Uses up the first request, so the fault meets the next one, and shows that the link works
    // before it.
    QCOMPARE(plc.request({kRead, QStringLiteral("D"), 100, 2, QByteArray()}).values, values);

    // Created after the good read, so lines from the start or from that read cannot end up in the
    // comparison.
    MessageLog messages;
    const HostResponse faulted = plc.request({kRead, QStringLiteral("D"), 100, 2, QByteArray()});
    QCOMPARE(faulted.responses, 1);
    QCOMPARE(faulted.status, status);
    QCOMPARE(messages.messages(), log.isEmpty() ? QStringList() : QStringList{log});
    // Values are compared only for a fault the driver is expected to get over; after a failure the
    // test makes no demand on them.
    if (status == Status_Ok)
        QCOMPARE(faulted.values, values);

    // The next request is served as usual, whatever the fault left on the line.
    if (settle_ms > 0)
        QTest::qSleep(settle_ms);
    const HostResponse next = plc.request({kRead, QStringLiteral("D"), 100, 2, QByteArray()});
    QCOMPARE(next.status, Status_Ok);
    QCOMPARE(next.values, values);
    QVERIFY(plc.finish());
    // Three requests, three frames: start() was called with its default of no retries, so a fault
    // must not cause a second attempt.
    QCOMPARE(plc.requests().size(), 3);
}

// "@1" hits the first frame, which for a widened write is the read of the covering bytes.
void TestEmulatorPlugin::failedReadHalf_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("log");
    for (const char *name : {"tcp", "pty"}) {
        const QString transport = QString::fromLatin1(name);
        auto row = [&](const char *label) -> QTestData & {
            return QTest::newRow(qPrintable(transport + QLatin1Char(' ') + QLatin1String(label))) << transport;
        };
        row("checksum") << "checksum@1" << Protocol_Invalid_Checksum << QStringList();
        row("silence") << "silence@1" << Command_Timeout << QStringList{QStringLiteral("Command_Timeout")};
        row("error 28") << "error:28@1" << Protocol_Invalid_Length << QStringList();
    }
}

void TestEmulatorPlugin::failedReadHalf()
{
    QFETCH(QString, transport);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QStringList, log);
    EmulatedLink plc(transport, {QStringLiteral("--set"), QStringLiteral("1:0x80=5AA5"), QStringLiteral("--fault"), fault});
    QVERIFY(plc.start(plugin_, kRecvTimeoutMs));
    MessageLog messages;
    // Had the write gone out, M 5 to M 10 set to 1 would have turned 5AA5 into FAA7, so the memory
    // check below would notice it.
    QCOMPARE(plc.request({kWrite, QStringLiteral("M"), 5, 6, byteList({1, 1, 1, 1, 1, 1})}).status, status);
    QCOMPARE(messages.messages(), log);
    QVERIFY(plc.finish());
    // Without the covering bytes there is nothing to merge into, so the driver must stop after the
    // read and leave the memory as it was.
    QCOMPARE(plc.commands(), QByteArray("51"));
    QCOMPARE(plc.memory(1, 0x80, 2), hex("5AA5"));
}

// TCP only, since a serial line has no connection to close. The fault closes it during the second
// reply.
void TestEmulatorPlugin::closedConnection()
{
    EmulatedLink plc(QStringLiteral("tcp"), {QStringLiteral("--set"), QStringLiteral("1:0x1CC8=34127856"),
                                            QStringLiteral("--fault"), QStringLiteral("close:9@2")});
    QVERIFY(plc.start(plugin_, kRecvTimeoutMs));
    const QByteArray values = hex("34127856");
    QCOMPARE(plc.request({kRead, QStringLiteral("D"), 100, 2, QByteArray()}).values, values);
    MessageLog messages;
    // The driver reports a closed connection just like a silent PLC: as a time-out, with the same
    // line in the log.
    QCOMPARE(plc.request({kRead, QStringLiteral("D"), 100, 2, QByteArray()}).status, Command_Timeout);
    QCOMPARE(messages.messages(), QStringList{QStringLiteral("Command_Timeout")});
    // The host connects the link again; the same driver object goes on.
    QVERIFY(plc.reconnect());
    // The reconnect used the same socket object, so the driver can carry on without being created
    // again.
    const HostResponse next = plc.request({kRead, QStringLiteral("D"), 100, 2, QByteArray()});
    QCOMPARE(next.status, Status_Ok);
    QCOMPARE(next.values, values);
    QVERIFY(plc.finish());
}

// Runs with a QCoreApplication, so the test needs no display. The moc file is included after it
// because the class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEmulatorPlugin)
#include "tst_emulator_plugin.moc"
