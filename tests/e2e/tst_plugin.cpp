// The plug-in as a host uses it: loaded with QLibrary, the driver object
// known only as a DrvInterface and driven through its signals, on a real TCP
// connection and a real pseudo-terminal to a scripted PLC.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>

#include "TestFrames.h"
#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "DrvStatus.h"
#include "FakePlc.h"
#include "MessageLog.h"
#include "PeerLink.h"

namespace {

// What came back for one request. The defaults stand for no usable response: answered stays false
// and status stays -1 unless exactly one SigResponse was caught. Tests check answered first, so
// that a missing response is reported as such and not as a wrong status.
struct Response
{
    bool answered = false;
    QByteArray values;
    int status = -1;
};

// One driver object from the plug-in on a link to a scripted PLC.
class PluginHost
{
public:
    // reply_wait: the link parameter of that name, if not empty.
    PluginHost(const DriverPlugin &plugin, ScriptedPeer::Kind kind, int recv_timeout_ms,
               const QString &reply_wait = QString())
        : link_(kind)
    {
        // A link that does not open leaves driver_ null, and isReady() then returns false. A
        // constructor cannot fail the calling test, so a test checks isReady() before it touches
        // driver().
        if (!link_.open(recv_timeout_ms))
            return;
        // The parameter goes into the link settings before create() runs, so that the driver is
        // built with its reply wait already chosen. An empty string leaves the parameter out
        // altogether.
        if (!reply_wait.isEmpty())
            link_.settings().params.insert(QStringLiteral("reply_wait"), reply_wait);
        // The emulated PLC answers each frame for which no reply was queued. It works on plc_, so
        // memory that a test sets after construction is what later reads return. A reply queued on
        // the peer takes the place of the PLC's own answer for one frame.
        link_.peer().setResponder(plc_.responder());
        driver_.reset(plugin.create(QStringLiteral("plc"), link_.serial(), link_.ethernet()));
    }

    bool isReady() const { return bool(driver_); }
    DrvInterface *driver() { return driver_.get(); }
    ScriptedPeer &peer() { return link_.peer(); }
    FakePlc &plc() { return plc_; }

private:
    PeerLink link_;
    FakePlc plc_;
    std::unique_ptr<DrvInterface> driver_;   // deleted before its link
};

// The length stays 0 in requests that go over a link. Only the linkless test sets it, to 2, the
// byte size of its one word.
QSharedPointer<AddrData> addressBlock(const QString &device, int address, int count, int length)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = address;
    addr->count = count;
    addr->length = length;
    return addr;
}

// Emits one request as a host does and collects the response it caused.
Response request(DrvInterface *driver, int direction, const QString &device, int address,
                 int count, const QByteArray &data = QByteArray(), int length = 0)
{
    // The spy must exist before the emit: the driver lives in the calling thread, so the whole
    // exchange, reply wait included, runs inside the emit and the response is already recorded
    // when it returns. With a driver in another thread the count below would be read too early.
    QSignalSpy spy(driver, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    const QString unit = QStringLiteral("unit");
    const QString link = QStringLiteral("link");
    if (direction == kRead)
        emit driver->SigGetValuesByteArray(unit, link, 1, addressBlock(device, address, count, length));
    else
        emit driver->SigSetValuesByteArray(unit, link, 1, data, addressBlock(device, address, count, length));
    Response response;
    // No response and more than one are treated alike: the result keeps its defaults with answered
    // false. A driver that answers a widened write once per frame would therefore fail here.
    if (spy.count() != 1)
        return response;
    const QList<QVariant> arguments = spy.takeFirst();
    // The unit and link names must come back unchanged, as a host uses them to match a response to
    // its request. A response under other names counts as unanswered, though its values and status
    // are still filled in.
    response.answered = arguments.at(0).toString() == unit && arguments.at(1).toString() == link;
    response.values = arguments.at(2).toByteArray();
    response.status = arguments.at(3).toInt();
    return response;
}

// Skips the start byte and the two station digits, so a frame that begins with STX and "0151"
// gives "51". In these tests 51 is the read command and 61 the write command for whole bytes.
QByteArray commandOf(const QByteArray &frame)
{
    return frame.mid(3, 2);
}

// Gives the transport part of a row name. Rows that run on both transports need it, since their
// names would otherwise be the same twice.
const char *kindName(ScriptedPeer::Kind kind)
{
    return kind == ScriptedPeer::Tcp ? "tcp" : "pty";
}
} // namespace

// Each test builds its own drivers, links and PLC memory, so no stop flag, queued reply or stored
// value carries over to the next one. Only the loaded plug-in is shared.
class TestPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void version();
    void castByName_data();
    void castByName();
    void readBack_data();
    void readBack();
    void widenedWrite_data();
    void widenedWrite();
    void failedReadHalf();
    void replyFaults_data();
    void replyFaults();
    void replyWaitsAgree_data();
    void replyWaitsAgree();
    void passThroughOnSerialTiming_data();
    void passThroughOnSerialTiming();
    void stopFlag();
    void independentObjects();
    void bothLinksBindSerial();
    void linklessSimulates();

private:
    DriverPlugin plugin_;
};

// Qt Test runs this before the other slots and skips them all if it fails, so the tests can use
// plugin_ without checking that it is loaded.
void TestPlugin::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestPlugin::version()
{
    // The log has to be in place before the first call, because each call to version() writes one
    // line. The two calls below therefore account for exactly two equal lines.
    MessageLog log;
    // The number packs the version by bytes: 0x01, 0x06 and 0x48 are 1, 6 and 72, the 1.6.72 of
    // the log line. As a decimal that is 65536 + 6 * 256 + 72 = 67144, which the next line checks.
    QCOMPARE(plugin_.version(), 0x00010648);
    QCOMPARE(plugin_.version(), 67144);
    const QString line = QStringLiteral("\"[Driver Version] v1.6.72\"");
    QCOMPARE(log.messages(), QStringList({line, line}));
}

void TestPlugin::castByName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("yields");

    // The driver's own class and the chain a host knows; the protocol
    // operations are no interface of the object.
    for (const char *name : {"VigorVH", "DriverBasic", "DrvInterface", "QObject"})
        QTest::newRow(name) << QByteArray(name) << true;
    // Near misses: a name in the wrong case, link classes the driver only uses, and the empty
    // string. The empty string gets a row name of its own, as it would leave the row without a
    // label.
    for (const char *name : {"ProtocolBasic", "vigorvh", "DrvSerial", "DrvEthernet", "DrvBase", ""})
        QTest::newRow(*name ? name : "empty name") << QByteArray(name) << false;
}

void TestPlugin::castByName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, yields);
    std::unique_ptr<DrvInterface> driver(plugin_.create(QStringLiteral("cast"), nullptr, nullptr));
    QVERIFY(driver);
    // The metacast returns a void pointer, so it is compared with the address of the QObject part.
    // The names that are known must all lead to this same address.
    void *object = static_cast<QObject *>(driver.get());
    QCOMPARE(driver->qt_metacast(name.constData()), yields ? object : nullptr);
    QCOMPARE(driver->qt_metacast(nullptr), nullptr);
}

void TestPlugin::readBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("memory");        // first PLC byte the write changes
    QTest::addColumn<QByteArray>("stored"); // those PLC bytes afterwards

    for (ScriptedPeer::Kind kind : {ScriptedPeer::Tcp, ScriptedPeer::Pty}) {
        // Starts a row with the transport in its name and in its first column, so each line below
        // continues with the device column. The name is built in a temporary string, which is fine
        // because Qt Test copies it.
        const auto row = [kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(kindName(kind), name))) << int(kind);
        };
        // M starts at PLC byte 128, so M 5 is bit 5 of that byte, 0x20. SM counts from 9000: SM
        // 9013 is bit 13 of its area, which is bit 5 of the second byte, 993.
        row("bit") << "M" << 5 << 1 << byteList({1}) << 128 << byteList({0x20});
        row("bit, SM") << "SM" << 9013 << 1 << byteList({1}) << 993 << byteList({0x20});
        // Address and count are both multiples of 8, so the write fills whole bytes and needs no
        // read first. The lowest address is the lowest bit: 1,0,0,0,0,0,0,1 packs to 0x81, and
        // 0,1,0,0,0,0,0,0 to 0x02.
        row("whole bit bytes") << "X" << 8 << 16 << byteList({1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0})
                                << 1 << byteList({0x81, 0x02});
        // D starts at byte 7168 with two bytes a word, so D 100 is at 7168 + 200 = 7368. SD 9001
        // is the second word of its area, and CL takes four bytes each, so CL 3 lies 12 bytes into
        // its own. Values travel in PLC byte order, with no swap.
        row("words") << "D" << 100 << 2 << byteList({0x34, 0x12, 0x78, 0x56}) << 7368
                      << byteList({0x34, 0x12, 0x78, 0x56});
        row("word, SD") << "SD" << 9001 << 1 << byteList({0xCD, 0xAB}) << 5634 << byteList({0xCD, 0xAB});
        row("double word") << "CL" << 3 << 1 << byteList({1, 2, 3, 4}) << 6668 << byteList({1, 2, 3, 4});
    }
}

void TestPlugin::readBack()
{
    QFETCH(int, kind);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, values);
    QFETCH(int, memory);
    QFETCH(QByteArray, stored);

    PluginHost host(plugin_, ScriptedPeer::Kind(kind), 200);
    QVERIFY(host.isReady());
    const Response written = request(host.driver(), kWrite, device, address, count, values);
    QVERIFY(written.answered);
    QCOMPARE(written.status, Status_Ok);
    QCOMPARE(written.values, values);
    // The PLC memory is checked between the write and the read. Reading back alone would also
    // succeed if both directions used the same wrong address or bit order.
    QCOMPARE(FakePlc::hex(host.plc().memory(memory, int(stored.size()))), FakePlc::hex(stored));

    const Response read = request(host.driver(), kRead, device, address, count);
    QVERIFY(read.answered);
    QCOMPARE(read.status, Status_Ok);
    QCOMPARE(read.values, values);
    // One frame for the write and one for the read. A third would mean that a write took the
    // read-first path of a widened bit write, which none of these rows needs.
    QCOMPARE(host.peer().requestCount(), 2);
}

void TestPlugin::widenedWrite_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("tcp") << int(ScriptedPeer::Tcp);
    QTest::newRow("pty") << int(ScriptedPeer::Pty);
}

void TestPlugin::widenedWrite()
{
    QFETCH(int, kind);
    PluginHost host(plugin_, ScriptedPeer::Kind(kind), 200);
    QVERIFY(host.isReady());
    // Both bytes that the write touches start with a mix of ones and zeros, so a neighbouring bit
    // that is lost or set by mistake shows in the result.
    host.plc().setMemory(128, byteList({0x0F, 0xF0}));

    // Bits 5 to 10 of M become 1, 0, 1, 0, 1, 0; bits 0-4 and 11-15 keep their values.
    const QByteArray values = byteList({1, 0, 1, 0, 1, 0});
    const Response response = request(host.driver(), kWrite, QStringLiteral("M"), 5, 6, values);
    QVERIFY(response.answered);
    QCOMPARE(response.status, Status_Ok);
    QCOMPARE(response.values, values);
    const QList<QByteArray> sent = host.peer().requests();
    // The host sees one response, but the driver sends two frames: a read of the bytes around the
    // bits, then a write of those bytes with the new bits merged in. The order matters, since the
    // bits that are kept come from the read.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(commandOf(sent.at(0)), QByteArray("51"));
    QCOMPARE(commandOf(sent.at(1)), QByteArray("61"));
    // In the first byte bits 5 and 7 are added to 0x0F, giving 0xAF. In the second only bit 9 is
    // set, as bits 8 and 10 become 0, so 0xF0 turns into 0xF2.
    QCOMPARE(FakePlc::hex(host.plc().memory(128, 2)), QByteArray("AFF2"));
}

void TestPlugin::failedReadHalf()
{
    PluginHost host(plugin_, ScriptedPeer::Tcp, 200);
    QVERIFY(host.isReady());
    const QByteArray good = FakePlc::reply("01", "51", "00", byteList({0x0F, 0xF0}));
    // The checksum is the low byte of the sum from the station to ETX, here 0x216 and so "16";
    // writing "00" over it makes the reply invalid. The change is made on a copy because replace()
    // works in place.
    host.peer().queueReply(QByteArray(good).replace(good.size() - 2, 2, "00"));

    const QByteArray values(6, '\1');
    const Response response = request(host.driver(), kWrite, QStringLiteral("M"), 5, 6, values);
    QVERIFY(response.answered);
    QCOMPARE(response.status, Protocol_Invalid_Checksum);
    // A failed write still hands the host's own values back, whereas a failed read returns none.
    QCOMPARE(response.values, values);
    // The write half must not follow a failed read half. Merging the new bits into bytes that were
    // never validly read would overwrite neighbouring bits, so the PLC memory has to remain all
    // zero.
    QCOMPARE(host.peer().requestCount(), 1);
    QCOMPARE(host.plc().memory(128, 2), QByteArray(2, '\0'));
}

void TestPlugin::replyFaults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("log");   // the transaction's log line, if any

    const int tcp = ScriptedPeer::Tcp;
    const int pty = ScriptedPeer::Pty;
    // Replies to a read of two words from D 100 (18 bytes expected).
    const QByteArray data = byteList({0x34, 0x12, 0x78, 0x56});
    // A reply has ten bytes besides its data: STX, two digits each for station, command and error
    // field, ETX and two checksum digits. Four data bytes add eight digits, which makes 18 and
    // puts the checksum at offset 16.
    const QByteArray good = FakePlc::reply("01", "51", "00", data);
    // The right checksum is "CE", so "CF" is off by one. The next row has the right value in lower
    // case, which is refused as well: the digits are compared as text.
    QTest::newRow("bad checksum") << tcp << 200 << QByteArray(good).replace(16, 2, "CF")
                                  << Protocol_Invalid_Checksum << QString();
    QTest::newRow("lower-case checksum") << tcp << 200 << QByteArray(good).replace(16, 2, "ce")
                                         << Protocol_Invalid_Checksum << QString();
    // Only these error fields turn a well-formed reply into a failure. The loop also tries their
    // neighbours and both ends of the range; a value that is not in the map, such as 13 or 99,
    // counts as success and the data is handed out.
    const QMap<int, int> failures{{10, Protocol_Invalid_Device},  {11, Protocol_Invalid_Checksum},
                                  {12, Protocol_Invalid_Device},  {14, Protocol_Invalid_Device},
                                  {28, Protocol_Invalid_Length}, {30, Protocol_Reply_Error}};
    for (int value : {0, 9, 10, 11, 12, 13, 14, 15, 19, 20, 27, 28, 29, 30, 31, 99}) {
        const QByteArray field = QByteArray::number(value).rightJustified(2, '0');
        QTest::newRow(("error field " + field).constData()) << tcp << 200
            << FakePlc::reply("01", "51", field, data) << failures.value(value, Status_Ok) << QString();
    }
    // A reply is this request's answer only when it names its station and command.
    QTest::newRow("station FE") << tcp << 200 << FakePlc::reply("FE", "51", "00", data) << Protocol_Reply_Error
                                << QString();
    QTest::newRow("station FE, pty") << pty << 200 << FakePlc::reply("FE", "51", "00", data) << Protocol_Reply_Error
                                     << QString();
    QTest::newRow("command 71") << tcp << 200 << FakePlc::reply("01", "71", "00", data) << Protocol_Reply_Error
                                << QString();
    // Error field 13 alone would pass as success, as the loop above shows, so this status can only
    // come from the station that does not match.
    QTest::newRow("station 00, error 13") << tcp << 200 << FakePlc::reply("00", "51", "13", data)
                                          << Protocol_Reply_Error << QString();
    // Over TCP a short reply is still waited for when the 150 ms are spent, hence a time-out. The
    // pseudo-terminal row below has 3000 ms, enough for the reply to settle first, and then fails
    // on its length. The log line gives the received length and, in brackets, the expected one.
    QTest::newRow("one byte short, time-out") << tcp << 150 << good.left(17) << Command_Timeout
                                              << QStringLiteral("Command_Timeout");
    // On the pseudo-terminal the wait polls every millisecond: 1000 unchanged polls end it.
    QTest::newRow("one byte short, settled") << pty << 3000 << good.left(17) << Protocol_Invalid_Length
                                             << QStringLiteral("Protocol_Invalid_Length: 17 ( 18 )");
    // An error reply without data, as a PLC refuses a read: a reply of another
    // length than the read's, which is not decoded.
    QTest::newRow("error reply without data, time-out") << tcp << 150 << FakePlc::reply("01", "51", "30")
                                                        << Command_Timeout << QStringLiteral("Command_Timeout");
    QTest::newRow("error reply without data, settled") << pty << 3000 << FakePlc::reply("01", "51", "30")
                                                       << Protocol_Invalid_Length
                                                       << QStringLiteral("Protocol_Invalid_Length: 10 ( 18 )");
    // A reply that is too long fails on its length within 200 ms on both transports. That is far
    // less than a short reply needs to settle, so these rows need no larger budget.
    QTest::newRow("one byte long") << tcp << 200 << good + 'x' << Protocol_Invalid_Length
                                   << QStringLiteral("Protocol_Invalid_Length: 19 ( 18 )");
    QTest::newRow("one byte long, pty") << pty << 200 << good + 'x' << Protocol_Invalid_Length
                                        << QStringLiteral("Protocol_Invalid_Length: 19 ( 18 )");
    // An empty queued reply means that the peer takes the request and sends nothing. Without it
    // the emulated PLC would answer.
    QTest::newRow("silence") << tcp << 150 << QByteArray() << Command_Timeout
                             << QStringLiteral("Command_Timeout");
    QTest::newRow("silence, pty") << pty << 150 << QByteArray() << Command_Timeout
                                  << QStringLiteral("Command_Timeout");
}

void TestPlugin::replyFaults()
{
    QFETCH(int, kind);
    QFETCH(int, timeout);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, log);

    PluginHost host(plugin_, ScriptedPeer::Kind(kind), timeout);
    QVERIFY(host.isReady());
    host.peer().queueReply(reply);
    // Started after the host is built, because a driver on a serial link logs its timing lines at
    // construction and they would spoil the comparison below. Faults found while decoding a reply
    // log nothing; time-outs and wrong lengths log one line.
    MessageLog messages;
    const Response response = request(host.driver(), kRead, QStringLiteral("D"), 100, 2);
    QVERIFY(response.answered);
    QCOMPARE(response.status, status);
    // A failed read hands out no values.
    QCOMPARE(response.values, status == Status_Ok ? byteList({0x34, 0x12, 0x78, 0x56}) : QByteArray());
    QCOMPARE(messages.messages(), log.isEmpty() ? QStringList() : QStringList(log));
    // The driver sends the request once and does not repeat it after a fault.
    QCOMPARE(host.peer().requestCount(), 1);
}

void TestPlugin::replyWaitsAgree_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QByteArray>("reply");   // the first frame's answer; empty: the PLC's own

    const QByteArray bits = byteList({1, 0, 1, 1, 0, 1});
    const QByteArray words = byteList({0x34, 0x12, 0x78, 0x56});
    const QByteArray good = FakePlc::reply("01", "51", "00", byteList({0x0F, 0xF0}));
    for (ScriptedPeer::Kind kind : {ScriptedPeer::Tcp, ScriptedPeer::Pty}) {
        const auto row = [kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(kindName(kind), name))) << int(kind);
        };
        row("read bits") << kRead << "M" << 5 << 6 << QByteArray() << QByteArray();
        row("read words") << kRead << "D" << 100 << 2 << QByteArray() << QByteArray();
        row("read double word") << kRead << "CL" << 3 << 1 << QByteArray() << QByteArray();
        row("read SD") << kRead << "SD" << 9001 << 1 << QByteArray() << QByteArray();
        row("write one bit") << kWrite << "SM" << 9013 << 1 << byteList({1}) << QByteArray();
        row("write whole bit bytes") << kWrite << "X" << 8 << 8 << QByteArray(8, '\1') << QByteArray();
        row("widened bit write") << kWrite << "M" << 5 << 6 << bits << QByteArray();
        row("write words") << kWrite << "D" << 100 << 2 << words << QByteArray();
        // 200 words are 400 bytes, more than the two hex digits of the count field can hold. Both
        // drivers must refuse the request themselves, so both lists of frames are empty.
        row("refused before sending") << kRead << "D" << 100 << 200 << QByteArray() << QByteArray();
        row("bad checksum") << kRead << "M" << 0 << 16 << QByteArray()
                            << QByteArray(good).replace(good.size() - 2, 2, "00");
        row("reply of another station") << kRead << "M" << 0 << 16 << QByteArray()
                                        << FakePlc::reply("02", "51", "00", byteList({0x0F, 0xF0}));
        // The refusal answers the read half of a widened write. It is 10 bytes long where the two
        // bytes read call for 14, so both waits meet a short reply and neither may go on to the
        // write.
        row("error field 30") << kWrite << "M" << 5 << 6 << bits << FakePlc::reply("01", "51", "30");
        row("one byte long") << kRead << "M" << 0 << 16 << QByteArray() << good + '0';
        row("one byte short") << kRead << "M" << 0 << 16 << QByteArray() << good.left(good.size() - 1);
        // The single "-" is a mark that run() turns into a silent peer. The empty value cannot
        // serve for this, as it already stands for the PLC's own answer.
        row("silence") << kWrite << "D" << 100 << 2 << words << QByteArray("-");
    }
}

void TestPlugin::replyWaitsAgree()
{
    QFETCH(int, kind);
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QByteArray, values);
    QFETCH(QByteArray, reply);

    // The same request on two drivers, one with each reply wait, against PLCs
    // alike: the same frames, the same answer and the same log lines.
    struct Outcome
    {
        QList<QByteArray> frames;
        Response response;
        QStringList log;
        QByteArray memory;
    };
    const auto run = [&](const QString &wait) {
        Outcome outcome;
        MessageLog quiet;   // the timing lines of a serial driver's construction
        PluginHost host(plugin_, ScriptedPeer::Kind(kind), 120, wait);
        if (!host.isReady())
            return outcome;
        // These are the bytes behind X, M and D 100, the places that the write rows change and
        // most read rows return. Values other than zero make a missing or misplaced write visible.
        host.plc().setMemory(0, byteList({0x5A, 0xA5}));
        host.plc().setMemory(128, byteList({0x0F, 0xF0}));
        host.plc().setMemory(7368, byteList({0x11, 0x22, 0x33, 0x44}));
        if (!reply.isEmpty())
            host.peer().queueReply(reply == "-" ? QByteArray() : reply);
        // Only the lines of the request itself are kept for comparison; those from building the
        // driver went to the outer log.
        MessageLog log;
        outcome.response = request(host.driver(), direction, device, address, count, values);
        outcome.log = log.messages();
        outcome.frames = host.peer().requests();
        outcome.memory = host.plc().memory(0, FakePlc::kMemoryBytes);
        return outcome;
    };
    const Outcome prescribed = run(QStringLiteral("prescribed"));
    const Outcome length = run(QStringLiteral("length"));
    // If a host could not be built, run() returns an outcome with answered false. This check stops
    // there, since two empty outcomes would compare as equal.
    QVERIFY(prescribed.response.answered && length.response.answered);
    // Here one wait is only measured against the other. The statuses that each fault must give are
    // fixed in replyFaults.
    QCOMPARE(length.response.status, prescribed.response.status);
    QCOMPARE(length.response.values, prescribed.response.values);
    QCOMPARE(length.frames, prescribed.frames);
    QCOMPARE(length.log, prescribed.log);
    // The whole PLC memory is compared, so a stray write outside the requested range counts as a
    // difference too.
    QVERIFY(length.memory == prescribed.memory);
}

void TestPlugin::passThroughOnSerialTiming_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("status");
    // The driver's own serial timing polls a pass-through once a second, so
    // half a second of budget never sees the answer settle. With the
    // length-driven reply wait the settle rule counts real character times.
    QTest::newRow("prescribed") << "prescribed" << Command_Timeout;
    QTest::newRow("length-driven") << "length" << Status_Ok;
}

void TestPlugin::passThroughOnSerialTiming()
{
    QFETCH(QString, wait);
    QFETCH(int, status);
    MessageLog quiet;
    PluginHost host(plugin_, ScriptedPeer::Pty, 500, wait);
    QVERIFY(host.isReady());
    const QByteArray answer = FakePlc::reply("01", "51", "00", byteList({0x34, 0x12}));
    host.peer().queueReply(answer);
    QSignalSpy spy(host.driver(), SIGNAL(SigTransparentResponse(QByteArray,int)));
    QElapsedTimer timer;
    timer.start();
    // The body reads as station 01, command 51, address 1CC8 and two bytes, which is D 100 at byte
    // 7368. The call returns only when the exchange has ended, so the spy can be read at once.
    host.driver()->TransparentSend(vhFrame("01511CC802"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).toInt(), status);
    // After a time-out the bytes that did arrive are withheld: the host gets an empty array, not a
    // partial or unsettled answer.
    QCOMPARE(spy.first().at(0).toByteArray(), status == Status_Ok ? answer : QByteArray());
    // Either way the answer had to stand still for 51 polls of at least 1 ms.
    QVERIFY(timer.elapsed() >= 51);
    // The frame must reach the line exactly as the host gave it, once, with nothing added by the
    // driver.
    QCOMPARE(host.peer().requests(), QList<QByteArray>{vhFrame("01511CC802")});
}

void TestPlugin::stopFlag()
{
    PluginHost host(plugin_, ScriptedPeer::Tcp, 3000);
    QVERIFY(host.isReady());
    DrvInterface *driver = host.driver();

    // Set before the request: no attempt and no response.
    driver->stop_flag_ = true;
    // The signal is emitted by hand here because request() reports no response and several
    // responses alike, and this case has to show that there was none.
    QSignalSpy spy(driver, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1,
                                       addressBlock(QStringLiteral("D"), 0, 1, 0));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(host.peer().requestCount(), 0);

    // Set while the driver waits for a silent PLC: the wait ends with Dcc_Stop.
    driver->stop_flag_ = false;
    // Queued only after the first case, which sends nothing, so the silent reply is still there
    // for the next request.
    host.peer().queueReply(QByteArray());
    // The request below blocks this thread until it ends, so the flag has to come from another
    // one. The 80 ms leave time for the frame to go out, and the budget of 3000 ms keeps a
    // time-out from ending the wait first.
    std::thread stopper([driver] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        driver->stop_flag_ = true;
    });
    MessageLog messages;
    const Response stopped = request(driver, kRead, QStringLiteral("D"), 0, 1);
    // Joined before any check: a failing check returns from the function, and destroying a thread
    // that is still joinable would end the whole program.
    stopper.join();
    QVERIFY(stopped.answered);
    QCOMPARE(stopped.status, Dcc_Stop);
    QCOMPARE(messages.messages(), QStringList(QStringLiteral("Dcc_Stop")));

    // The driver stays usable.
    driver->stop_flag_ = false;
    // The silent reply has been used up, so the PLC answers this request itself.
    QCOMPARE(request(driver, kRead, QStringLiteral("D"), 0, 1).status, Status_Ok);
}

void TestPlugin::independentObjects()
{
    PluginHost first(plugin_, ScriptedPeer::Tcp, 200);
    PluginHost second(plugin_, ScriptedPeer::Tcp, 200);
    QVERIFY(first.isReady() && second.isReady());
    QVERIFY(first.driver() != second.driver());
    second.plc().setMemory(7168, byteList({0x11, 0x22}));

    // The flag belongs to one object. If the plug-in kept it in shared data, the request on the
    // second driver would go unanswered.
    first.driver()->stop_flag_ = true;
    const Response response = request(second.driver(), kRead, QStringLiteral("D"), 0, 1);
    QCOMPARE(response.status, Status_Ok);
    // These are the bytes set at 7168, where D 0 lies, so the answer comes from the second PLC;
    // the first one holds zeros there.
    QCOMPARE(response.values, byteList({0x11, 0x22}));
    QCOMPARE(second.peer().requestCount(), 1);
    QCOMPARE(first.peer().requestCount(), 0);
}

void TestPlugin::bothLinksBindSerial()
{
    PeerLink serial(ScriptedPeer::Pty);
    PeerLink ethernet(ScriptedPeer::Tcp);
    QVERIFY(serial.open(200) && ethernet.open(200));
    // Both peers serve the same PLC, so the request would succeed over either link. Only the
    // request counts at the end tell which one carried it.
    FakePlc plc;
    serial.peer().setResponder(plc.responder());
    ethernet.peer().setResponder(plc.responder());

    // Must be in place before create(), which logs the timing lines while it builds the driver.
    MessageLog log;
    std::unique_ptr<DrvInterface> driver(plugin_.create(QStringLiteral("both"), serial.serial(),
                                                        ethernet.ethernet()));
    QVERIFY(driver);
    // The serial timing lines show that the serial link was bound.
    QCOMPARE(log.messages(), QStringList({QStringLiteral("[DriverBasic] interval_timeout_: 1"),
                                          QStringLiteral("[DriverBasic] character_3_5_: 4"),
                                          QStringLiteral("interval_timeout_: 1001"),
                                          QStringLiteral("character_3_5_: 1")}));
    QCOMPARE(request(driver.get(), kRead, QStringLiteral("D"), 0, 1).status, Status_Ok);
    QCOMPARE(serial.peer().requestCount(), 1);
    QCOMPARE(ethernet.peer().requestCount(), 0);
}

void TestPlugin::linklessSimulates()
{
    MessageLog log;
    std::unique_ptr<DrvInterface> driver(plugin_.create(QStringLiteral("none"), nullptr, nullptr));
    QVERIFY(driver);
    // No serial timing lines appear, as there is no link to take the timing from.
    QVERIFY(log.messages().isEmpty());
    const QByteArray values = byteList({0x12, 0x34});
    // With no link the driver keeps the value itself, and the read below must return it under the
    // same device and address.
    QCOMPARE(request(driver.get(), kWrite, QStringLiteral("D"), 5, 1, values, 2).status, Status_Ok);
    const Response read = request(driver.get(), kRead, QStringLiteral("D"), 5, 1, QByteArray(), 2);
    QCOMPARE(read.status, Status_Ok);
    QCOMPARE(read.values, values);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlugin)
#include "tst_plugin.moc"
