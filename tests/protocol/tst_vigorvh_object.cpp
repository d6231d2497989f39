// The VigorVH driver object: its own serial timing with its log lines, the
// timing after a settings change, the device table on every kind of link,
// and its protocol operations, which hand the codec's results over to the
// core (the status of a refused request in last_status_, the values of a
// read in the caller's array).
#include <QtTest>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "PeerLink.h"
#include "TestFrames.h"
#include "VigorVHCodec.h"
#include "VigorVHProbe.h"

// Checks the driver object through a probe whose timing fields, reply wait and protocol operations
// the tests read and call directly. Each test builds its own driver on a pseudo-terminal, an
// unopened serial port, an Ethernet link or no link at all; where the constructor's messages
// matter, a MessageLog is set up first. The protocol tests need no link: they compose a request,
// make up a reply and parse it, and compare the results with the codec's own or with frames
// written out by hand. Qt Test pairs a slot with the one of the same name ending in _data and runs
// it once for each row.
class TestVigorVHObject : public QObject
{
    Q_OBJECT

private slots:
    void timingOnPty();
    void timing_data();
    void timing();
    void zeroLineSpeed();
    void tcpKeepsCoreTiming();
    void linklessHasDeviceTable();
    void replyWaitParameter_data();
    void replyWaitParameter();
    void replyWaitLineTiming();
    void deviceKinds_data();
    void deviceKinds();
    void composeAndParse_data();
    void composeAndParse();
    void unknownDeviceInReply();
    void frameOperations();
};

namespace {
// A device added to the driver's table belongs here too, or its entry goes unchecked on the
// different links.
const char *const kDevices[] = {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS",
                                "D", "SD", "T", "C", "CL"};

// A failing QCOMPARE returns from this helper only. The failure is recorded, but the calling test
// runs on, so callers use it as their last check or before steps that do not depend on it.
void checkDeviceTable(VigorVHProbe &driver)
{
    for (const char *name : kDevices)
        QCOMPARE(driver.CheckDeviceType(0, QLatin1String(name)), Status_Ok);
    // The lookup minds case: "D" is in the table, "d" is not.
    QCOMPARE(driver.CheckDeviceType(0, QStringLiteral("d")), Protocol_Invalid_Device);
}

// The prefix tells the core's lines from the driver's own, which carry the same two field names.
QStringList coreLines(int interval, int char35)
{
    return {QStringLiteral("[DriverBasic] interval_timeout_: %1").arg(interval),
            QStringLiteral("[DriverBasic] character_3_5_: %1").arg(char35)};
}

QStringList ownLines(int interval, int char35)
{
    return {QStringLiteral("interval_timeout_: %1").arg(interval),
            QStringLiteral("character_3_5_: %1").arg(char35)};
}
} // namespace

// The constructor first lets the core work out its timing and then replaces it, so four lines are
// logged, the core's pair ahead of the driver's. The log has to exist before the driver does, or
// these lines would be missed.
void TestVigorVHObject::timingOnPty()
{
    PeerLink link(ScriptedPeer::Pty);
    QVERIFY(link.open(100));
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("pty"), link.serial(), nullptr);
    QCOMPARE(log.messages(), coreLines(1, 4) + ownLines(1001, 1));
    // Seconds per character, not milliseconds.
    QVERIFY(qAbs(driver.char_time_ - 0.0010417f) < 0.0000001f);
    // At 9600 baud a character of 10 bits takes 1.04 ms; the interval comes to 1000 ms plus the
    // whole milliseconds of one character.
    QCOMPARE(driver.interval_timeout_, 1001);
    QCOMPARE(driver.character_3_5_, 1);
    checkDeviceTable(driver);

    // A settings change brings back the core's millisecond timing for good.
    log.clear();
    // The log was cleared, so the comparison after this also proves that the driver's own pair of
    // lines does not come again.
    emit driver.SigUpdateDrvSerial();
    QCOMPARE(log.messages(), coreLines(1, 4));
    QVERIFY(qAbs(driver.char_time_ - 1.0417f) < 0.0001f);
    QCOMPARE(driver.interval_timeout_, 1);
    QCOMPARE(driver.character_3_5_, 4);
}

void TestVigorVHObject::timing_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("interval");

    const int n = QSerialPort::NoParity, e = QSerialPort::EvenParity;
    const int one = QSerialPort::OneStop, two = QSerialPort::TwoStop;
    // The bits column counts the start bit as well: 8N1 is 1 + 8 + 0 + 1 = 10, 7E2 is 1 + 7 + 1 +
    // 2 = 11. The interval drops the fraction of a millisecond: 11 bits at 1200 baud take 9.17 ms
    // and give 1009, 10 bits at 19200 baud take 0.52 ms and give 1000.
    QTest::newRow("1200 8N1") << 1200 << 8 << n << one << 10 << 1008;
    QTest::newRow("9600 8N1") << 9600 << 8 << n << one << 10 << 1001;
    QTest::newRow("19200 8N1") << 19200 << 8 << n << one << 10 << 1000;
    QTest::newRow("115200 8N1") << 115200 << 8 << n << one << 10 << 1000;
    QTest::newRow("1200 7E2") << 1200 << 7 << e << two << 11 << 1009;
    QTest::newRow("9600 7E2") << 9600 << 7 << e << two << 11 << 1001;
}

void TestVigorVHObject::timing()
{
    QFETCH(int, speed);
    QFETCH(int, data);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(int, bits);
    QFETCH(int, interval);

    // A configured port that is not opened reports what was set.
    DrvSerial port;
    port.setBaudRate(speed);
    port.setDataBits(QSerialPort::DataBits(data));
    port.setParity(QSerialPort::Parity(parity));
    port.setStopBits(QSerialPort::StopBits(stop));
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("serial"), &port, nullptr);
    // Skips the core's pair of lines, whose numbers change with the speed and are not part of the
    // rows.
    QCOMPARE(log.messages().mid(2), ownLines(interval, 1));
    // The division is done in double and then narrowed; QCOMPARE on floats allows for a small
    // relative difference, so the last bit need not match.
    QCOMPARE(driver.char_time_, float(double(bits) / speed));
    QCOMPARE(driver.interval_timeout_, interval);
    QCOMPARE(driver.character_3_5_, 1);
}

void TestVigorVHObject::zeroLineSpeed()
{
    // A speed of zero must not end up as a divisor. The driver is expected to fall back to a
    // character time of 0, not to an infinite one.
    DrvSerial port;
    port.setBaudRate(0);
    // The port may turn the value down and keep its former speed, so the speed is read back; with
    // a positive one the case cannot be set up.
    if (port.baudRate() > 0)
        QSKIP("this serial library refuses a line speed of zero");
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("no speed"), &port, nullptr);
    // No character time: only the settling time and the one-second step remain.
    QCOMPARE(driver.char_time_, 0.0f);
    QCOMPARE(driver.interval_timeout_, 1000);
    QCOMPARE(driver.character_3_5_, 1);
    // The core's numbers here, 1 and 2, are the ones a TCP link has as well.
    QCOMPARE(log.messages(), coreLines(1, 2) + ownLines(1000, 1));
}

void TestVigorVHObject::tcpKeepsCoreTiming()
{
    DrvEthernet link;
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("tcp"), nullptr, &link);
    // On Ethernet neither the core nor the driver logs any timing, and the one-second interval of
    // the serial case is not applied.
    QVERIFY(log.messages().isEmpty());
    QCOMPARE(driver.char_time_, 1.0f);
    QCOMPARE(driver.interval_timeout_, 1);
    QCOMPARE(driver.character_3_5_, 2);
    // The cast gives both sides the same pointer type, which QCOMPARE needs. The driver works on
    // the caller's link object itself.
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&link));
    checkDeviceTable(driver);
}

// The table is filled even when both link pointers are null. The tests of the device kinds and of
// the protocol operations below build on this, as their drivers have no link.
void TestVigorVHObject::linklessHasDeviceTable()
{
    VigorVHProbe driver(QStringLiteral("none"), nullptr, nullptr);
    QVERIFY(driver.no_link_);
    QVERIFY(!driver.link_);
    checkDeviceTable(driver);
}

// Every case runs once on each kind of link, because the driver reads the parameter from the
// settings of whichever link it was given.
void TestVigorVHObject::replyWaitParameter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");   // invalid: the parameter is not set
    QTest::addColumn<bool>("length");
    QTest::addColumn<QString>("warning");

    for (ScriptedPeer::Kind kind : {ScriptedPeer::Tcp, ScriptedPeer::Pty}) {
        // Starts a row and fills its first column, so each case below streams just the remaining
        // three: value, length and warning.
        const auto row = [kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind == ScriptedPeer::Tcp ? "tcp" : "pty",
                                                                        name)))
                   << int(kind);
        };
        row("not set") << QVariant() << false << QString();
        row("length") << QVariant(QStringLiteral("length")) << true << QString();
        // A host may store the value as text or as bytes; both have to be recognised.
        row("length as bytes") << QVariant(QByteArray("length")) << true << QString();
        row("prescribed") << QVariant(QStringLiteral("prescribed")) << false << QString();
        // Values are matched with their case. An unknown one is not fatal: it is reported and the
        // prescribed wait stays in force.
        row("upper case") << QVariant(QStringLiteral("Length")) << false
                          << QStringLiteral("reply_wait: unknown value \"Length\", the prescribed reply wait "
                                            "stays (known: length, prescribed)");
        row("empty") << QVariant(QString()) << false
                     << QStringLiteral("reply_wait: unknown value \"\", the prescribed reply wait stays "
                                       "(known: length, prescribed)");
    }
}

void TestVigorVHObject::replyWaitParameter()
{
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    QFETCH(bool, length);
    QFETCH(QString, warning);

    // The braces matter: with parentheses this line would declare a function called link that
    // takes a parameter named kind.
    PeerLink link{ScriptedPeer::Kind(kind)};
    QVERIFY(link.open(100));
    const QString name = QStringLiteral("reply_wait");
    if (value.isValid())
        link.settings().params.insert(name, value);
    MessageLog log;
    // The constructor reads the parameter, so it has to be in the settings block by now.
    VigorVHProbe driver(QStringLiteral("wait"), link.serial(), link.ethernet());
    QCOMPARE(driver.reply_wait_.isLengthDriven(), length);
    // Looked up without being added to the host's block.
    QCOMPARE(link.settings().params.contains(name), value.isValid());
    QCOMPARE(log.count(warning), warning.isEmpty() ? 0 : 1);

    // The settings signal of the link reads it again; the other one leaves it.
    const auto update = [&driver, kind](bool own) {
        // Picks the signal from link and wish together. For Tcp, own sends the Ethernet signal and
        // not own the serial one; for Pty it is the other way round.
        if ((kind == ScriptedPeer::Tcp) == own)
            emit driver.SigUpdateDrvEthernet();
        else
            emit driver.SigUpdateDrvSerial();
    };
    // Stores the opposite of what is in force, so that reading the parameter again shows as a
    // flip.
    link.settings().params.insert(name, length ? QStringLiteral("prescribed") : QStringLiteral("length"));
    // The other link's signal goes first. After the driver's own signal the new value would
    // already be in force, and a wrong reaction to this one could not be seen.
    update(false);
    QCOMPARE(driver.reply_wait_.isLengthDriven(), length);
    update(true);
    QCOMPARE(driver.reply_wait_.isLengthDriven(), !length);
    // Taking the parameter away must bring back the prescribed wait, not keep the value read last.
    link.settings().params.remove(name);
    update(true);
    QVERIFY(!driver.reply_wait_.isLengthDriven());
    QVERIFY(!link.settings().params.contains(name));
}

void TestVigorVHObject::replyWaitLineTiming()
{
    // The length-driven wait uses the line's real character time, whatever
    // unit the prescribed timing keeps it in.
    PeerLink pty(ScriptedPeer::Pty);
    QVERIFY(pty.open(100));
    MessageLog log;
    VigorVHProbe serial(QStringLiteral("pty"), pty.serial(), nullptr);
    // Here the character time is in milliseconds although char_time_ holds 0.00104 seconds on the
    // same driver; the two must not be mixed up.
    QVERIFY(qAbs(serial.reply_wait_.lineTiming().char_ms - 1.0417f) < 0.0001f);
    // These match the core's lines for this speed, 4 and 1, and not the driver's own 1 and 1001.
    QCOMPARE(serial.reply_wait_.lineTiming().settle_ms, 4);
    QCOMPARE(serial.reply_wait_.lineTiming().interval_ms, 1);
    QVERIFY(pty.serial()->setBaudRate(1200));
    // The new speed reaches the wait through this signal. At 1200 baud a character takes 10 / 1200
    // s = 8.3333 ms, and 3.5 of them make 29.2 ms, expected as 30.
    emit serial.SigUpdateDrvSerial();
    QVERIFY(qAbs(serial.reply_wait_.lineTiming().char_ms - 8.3333f) < 0.001f);
    QCOMPARE(serial.reply_wait_.lineTiming().settle_ms, 30);
    QCOMPARE(serial.reply_wait_.lineTiming().interval_ms, 12);

    DrvEthernet link;
    VigorVHProbe tcp(QStringLiteral("tcp"), nullptr, &link);
    // A TCP link has no character time, so the wait gets 0, although char_time_ itself is 1.0 on
    // such a driver.
    QCOMPARE(tcp.reply_wait_.lineTiming().char_ms, 0.0f);
    QCOMPARE(tcp.reply_wait_.lineTiming().settle_ms, 2);
    QCOMPARE(tcp.reply_wait_.lineTiming().interval_ms, 1);
}

void TestVigorVHObject::deviceKinds_data()
{
    // Kinds run from 1 to 3, and 0 means that the name is no device.
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("kind");
    // One of each kind and a few names that are none; the table's own test has them all.
    QTest::newRow("X") << QStringLiteral("X") << 1;
    QTest::newRow("TS") << QStringLiteral("TS") << 1;
    QTest::newRow("SD") << QStringLiteral("SD") << 2;
    QTest::newRow("CL") << QStringLiteral("CL") << 3;
    // Near misses: lower case, a longer name that begins like SM, and a leading blank. Names are
    // neither trimmed nor cut.
    for (const char *name : {"d", "", "SMX", " D"})
        QTest::newRow(name[0] ? name : "empty") << QString::fromLatin1(name) << 0;
}

void TestVigorVHObject::deviceKinds()
{
    QFETCH(QString, device);
    QFETCH(int, kind);
    VigorVHProbe driver(QStringLiteral("kinds"), nullptr, nullptr);
    // Set up after the driver, so that only messages from the lookup itself are caught.
    MessageLog log;
    QCOMPARE(driver.DeviceKind(device), kind);
    const QStringList expected = kind == 0
        ? QStringList{QStringLiteral("Warning: unrecognized type: \"%1\"").arg(device)} : QStringList{};
    // Comparing the whole list also shows that a known device is looked up without any message.
    QCOMPARE(log.messages(), expected);
    // The table and the kinds name the same devices.
    QCOMPARE(driver.CheckDeviceType(1, device), kind == 0 ? Protocol_Invalid_Device : Status_Ok);
}

// Rows up to "set M 5" are ordinary requests, reads without data and writes with it. The rest
// probe the limits: station 256 does not fit the two hex digits a frame has for the station, and
// 128 words are 256 bytes, one more than its two-digit byte count can hold.
void TestVigorVHObject::composeAndParse_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("station");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("read D 100, 2 words") << kRead << "D" << 100 << 2 << 1 << QByteArray();
    QTest::newRow("read SM 9005, 3 bits") << kRead << "SM" << 9005 << 3 << 7 << QByteArray();
    QTest::newRow("read CL 2") << kRead << "CL" << 2 << 1 << 1 << QByteArray();
    QTest::newRow("write D 100, 2 words") << kWrite << "D" << 100 << 2 << 1 << byteList({0x34, 0x12, 0x78, 0x56});
    QTest::newRow("write X 8, 16 bits") << kWrite << "X" << 8 << 16 << 1 << QByteArray(16, '\1');
    QTest::newRow("set M 5") << kWrite << "M" << 5 << 1 << 1 << byteList({1});
    QTest::newRow("unknown name") << kRead << "d" << 0 << 1 << 1 << QByteArray();
    QTest::newRow("station 256") << kWrite << "D" << 0 << 1 << 256 << byteList({1, 2});
    QTest::newRow("bit below bit 0") << kRead << "X" << -1 << 1 << 1 << QByteArray();
    QTest::newRow("128 words") << kRead << "D" << 0 << 128 << 1 << QByteArray();
}

// The codec is asked first and its result is the yardstick for the driver, so this checks the
// handing over and not the frames themselves. For accepted requests a reply is made up from the
// request's station and command, the error field 00 and as many 'A' characters as the expected
// length leaves beside the ten fixed ones: 18 - 10 = 8 for two words.
void TestVigorVHObject::composeAndParse()
{
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, number);
    QFETCH(int, count);
    QFETCH(int, station);
    QFETCH(QByteArray, data);

    // Count stands before station here but after it in the driver's calls. Both are ints, so a
    // mix-up would compile.
    const VigorVHRequest asked{direction, device, number, count, 0, station, 0};
    const VigorVHCodec::Frame frame = VigorVHCodec::compose(asked, data);

    VigorVHProbe driver(QStringLiteral("operations"), nullptr, nullptr);
    QByteArray values = data;
    QByteArray request("kept");   // the frame is appended
    driver.last_status_ = Status_Ok;
    QCOMPARE(driver.ComposeRequest(direction, device, number, 0, values, request, station, 0, count),
             frame.reply_length);
    QCOMPARE(request, "kept" + frame.bytes);
    QCOMPARE(driver.last_status_, frame.status);
    // Composing reads the caller's values and must not change them, for a refused request either.
    QCOMPARE(values, data);
    // A refused request has no reply to parse, so its rows end here.
    if (frame.status != Status_Ok)
        return;

    // A reply that checks out hands its values to a read; one that does not
    // leaves the caller's array as it was. Neither status is stored here:
    // that is the transaction's to do.
    const QByteArray good = vhFrame(frame.bytes.mid(1, 4) + "00" + QByteArray(frame.reply_length - 10, 'A'));
    // The last character is a checksum digit, and 'x' is no hex digit, so this reply cannot check
    // out whatever its content.
    QByteArray bad = good;
    bad[bad.size() - 1] = 'x';
    const VigorVHCodec::Reply parsed = VigorVHCodec::parse(asked, frame.bytes, good);
    QCOMPARE(parsed.status, Status_Ok);
    values = "untouched";
    QCOMPARE(driver.ParseResponse(direction, device, number, 0, values, frame.bytes, good, station, 0, count),
             Status_Ok);
    // The reply to a write carries nothing for the caller, so the array must stay as it was.
    QCOMPARE(values, direction == kRead ? parsed.values : QByteArray("untouched"));
    values = "untouched";
    QCOMPARE(driver.ParseResponse(direction, device, number, 0, values, frame.bytes, bad, station, 0, count),
             Protocol_Invalid_Checksum);
    QCOMPARE(values, QByteArray("untouched"));
    QCOMPARE(driver.last_status_, Status_Ok);
}

void TestVigorVHObject::unknownDeviceInReply()
{
    // The device check is the one failure ParseResponse stores itself.
    VigorVHProbe driver(QStringLiteral("operations"), nullptr, nullptr);
    QByteArray data("untouched");
    // Starts from Status_Ok, so the status found afterwards was stored by this very call. The
    // reply passes the checksum, as the last check of frameOperations shows, which leaves the name
    // as the reason for the refusal.
    driver.last_status_ = Status_Ok;
    QCOMPARE(driver.ParseResponse(kRead, QStringLiteral("d"), 0, 0, data, kExample1, kExample2, 1, 0, 2),
             Protocol_Invalid_Device);
    QCOMPARE(driver.last_status_, Protocol_Invalid_Device);
    QCOMPARE(data, QByteArray("untouched"));
}

// Calls the builders and parsers one by one, below ComposeRequest and ParseResponse. A builder
// returns the length of the reply to expect: ten fixed characters plus two hex digits for each
// data byte.
void TestVigorVHObject::frameOperations()
{
    VigorVHProbe driver(QStringLiteral("operations"), nullptr, nullptr);
    // The builders take the number on the wire and append whole frames.
    QByteArray request;
    // Two words are 4 bytes, so 10 + 8 = 18.
    QCOMPARE(driver.BuildReadWords(1, QStringLiteral("D"), 100, 2, request, 2), 18);
    QCOMPARE(request, kExample1);
    request.clear();
    // CL elements take 4 bytes each: three of them ask for 0x0C bytes and give 10 + 24 = 34.
    QCOMPARE(driver.BuildReadWords(1, QStringLiteral("CL"), 0, 3, request, 3), 34);
    QCOMPARE(request, vhFrame("01511A000C"));
    request.clear();
    // Bits 10 to 21 lie in bytes 1 and 2, so the frame asks for two bytes from address 0001 and
    // the reply has 10 + 4 characters.
    QCOMPARE(driver.BuildReadBits(1, QStringLiteral("X"), 10, 12, request), 14);
    QCOMPARE(request, vhFrame("0151000102"));
    request.clear();
    // A single bit goes out by its bit address: M starts at byte 0x80, which is bit 0x400, and bit
    // 5 gives 0405.
    QCOMPARE(driver.BuildWriteBits(1, QStringLiteral("M"), 5, 1, byteList({1}), request), 10);
    QCOMPARE(request, vhFrame("01700405"));
    request.clear();
    // Word 100 lies 200 bytes (0xC8) past the start of D at 1C00, hence 1CC8; the data bytes
    // follow in the order of the array.
    QCOMPARE(driver.BuildWriteWords(1, QStringLiteral("D"), 100, 2, byteList({0x34, 0x12, 0x78, 0x56}),
                                    request, 2), 10);
    QCOMPARE(request, vhFrame("01611CC80434127856"));
    // A name that is none has base address 0; the builders refuse nothing.
    request.clear();
    QCOMPARE(driver.BuildReadWords(1, QStringLiteral("Q"), 0, 1, request, 2), 14);
    QCOMPARE(request, vhFrame("0151000002"));

    // The parsers check the frame and the error field, without the request.
    QByteArray data("untouched");
    // The reply holds whole bytes, and the values start at bit 6 of the first: C0 gives bits 6 and
    // 7, 03 gives the next two, and the other six are 0.
    QCOMPARE(driver.ParseReadReply(1, QStringLiteral("M"), 6, data, vhFrame("015100C003"), 10), Status_Ok);
    QCOMPARE(data, byteList({1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    data = "untouched";
    // The two digits after the command are the error field. 14 stands for an invalid device, and
    // the data behind it must not reach the caller.
    QCOMPARE(driver.ParseReadReply(1, QStringLiteral("D"), 0, data, vhFrame("015114" "3412"), 1),
             Protocol_Invalid_Device);
    QCOMPARE(data, QByteArray("untouched"));
    QCOMPARE(driver.ParseWriteReply(1, QStringLiteral("D"), 0, data, vhFrame("016128"), 1), Protocol_Invalid_Length);
    QCOMPARE(driver.CheckReplyError(vhFrame("016130")), Protocol_Reply_Error);
    // The sum starts after the leading byte and stops before index 12, so the closing byte is in
    // it and the two checksum digits are not. Only the low byte of the sum is kept.
    QCOMPARE(int(driver.CalcChecksum(kExample1.constData(), 1, 12)), 0x1D);
    QCOMPARE(driver.VerifyChecksum(kExample2.constData(), 1, int(kExample2.size()) - 2), Status_Ok);
}

QTEST_GUILESS_MAIN(TestVigorVHObject)
#include "tst_vigorvh_object.moc"
