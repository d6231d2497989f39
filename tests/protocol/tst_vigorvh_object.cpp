// The VigorVH driver object: its own serial timing with its log lines, the
// timing after a settings change, and the device table on every kind of link.
#include <QtTest>

#include <limits>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "PeerLink.h"
#include "VigorVHProbe.h"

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
    void numbering_data();
    void numbering();
};

namespace {
const char *const kDevices[] = {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS",
                                "D", "SD", "T", "C", "CL"};

void checkDeviceTable(VigorVHProbe &driver)
{
    for (const char *name : kDevices)
        QCOMPARE(driver.CheckDeviceType(0, QLatin1String(name)), Status_Ok);
    QCOMPARE(driver.CheckDeviceType(0, QStringLiteral("d")), Protocol_Invalid_Device);
}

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

void TestVigorVHObject::timingOnPty()
{
    PeerLink link(ScriptedPeer::Pty);
    QVERIFY(link.open(100));
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("pty"), link.serial(), nullptr);
    QCOMPARE(log.messages(), coreLines(1, 4) + ownLines(1001, 1));
    // Seconds per character, not milliseconds.
    QVERIFY(qAbs(driver.char_time_ - 0.0010417f) < 0.0000001f);
    QCOMPARE(driver.interval_timeout_, 1001);
    QCOMPARE(driver.character_3_5_, 1);
    checkDeviceTable(driver);

    // A settings change brings back the core's millisecond timing for good.
    log.clear();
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
    QCOMPARE(log.messages().mid(2), ownLines(interval, 1));
    QCOMPARE(driver.char_time_, float(double(bits) / speed));
    QCOMPARE(driver.interval_timeout_, interval);
    QCOMPARE(driver.character_3_5_, 1);
}

void TestVigorVHObject::zeroLineSpeed()
{
    DrvSerial port;
    port.setBaudRate(0);
    if (port.baudRate() > 0)
        QSKIP("this serial library refuses a line speed of zero");
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("no speed"), &port, nullptr);
    // No character time: only the settling time and the one-second step remain.
    QCOMPARE(driver.char_time_, 0.0f);
    QCOMPARE(driver.interval_timeout_, 1000);
    QCOMPARE(driver.character_3_5_, 1);
    QCOMPARE(log.messages(), coreLines(1, 2) + ownLines(1000, 1));
}

void TestVigorVHObject::tcpKeepsCoreTiming()
{
    DrvEthernet link;
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("tcp"), nullptr, &link);
    QVERIFY(log.messages().isEmpty());
    QCOMPARE(driver.char_time_, 1.0f);
    QCOMPARE(driver.interval_timeout_, 1);
    QCOMPARE(driver.character_3_5_, 2);
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&link));
    checkDeviceTable(driver);
}

void TestVigorVHObject::linklessHasDeviceTable()
{
    VigorVHProbe driver(QStringLiteral("none"), nullptr, nullptr);
    QVERIFY(driver.no_link_);
    QVERIFY(!driver.link_);
    checkDeviceTable(driver);
}

void TestVigorVHObject::replyWaitParameter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");   // invalid: the parameter is not set
    QTest::addColumn<bool>("length");
    QTest::addColumn<QString>("warning");

    for (ScriptedPeer::Kind kind : {ScriptedPeer::Tcp, ScriptedPeer::Pty}) {
        const auto row = [kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind == ScriptedPeer::Tcp ? "tcp" : "pty",
                                                                        name)))
                   << int(kind);
        };
        row("not set") << QVariant() << false << QString();
        row("length") << QVariant(QStringLiteral("length")) << true << QString();
        row("length as bytes") << QVariant(QByteArray("length")) << true << QString();
        row("prescribed") << QVariant(QStringLiteral("prescribed")) << false << QString();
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

    PeerLink link{ScriptedPeer::Kind(kind)};
    QVERIFY(link.open(100));
    const QString name = QStringLiteral("reply_wait");
    if (value.isValid())
        link.settings().params.insert(name, value);
    MessageLog log;
    VigorVHProbe driver(QStringLiteral("wait"), link.serial(), link.ethernet());
    QCOMPARE(driver.reply_wait_.isLengthDriven(), length);
    // Looked up without being added to the host's block.
    QCOMPARE(link.settings().params.contains(name), value.isValid());
    QCOMPARE(log.count(warning), warning.isEmpty() ? 0 : 1);

    // The settings signal of the link reads it again; the other one leaves it.
    const auto update = [&driver, kind](bool own) {
        if ((kind == ScriptedPeer::Tcp) == own)
            emit driver.SigUpdateDrvEthernet();
        else
            emit driver.SigUpdateDrvSerial();
    };
    link.settings().params.insert(name, length ? QStringLiteral("prescribed") : QStringLiteral("length"));
    update(false);
    QCOMPARE(driver.reply_wait_.isLengthDriven(), length);
    update(true);
    QCOMPARE(driver.reply_wait_.isLengthDriven(), !length);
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
    QVERIFY(qAbs(serial.reply_wait_.lineTiming().char_ms - 1.0417f) < 0.0001f);
    QCOMPARE(serial.reply_wait_.lineTiming().settle_ms, 4);
    QCOMPARE(serial.reply_wait_.lineTiming().interval_ms, 1);
    QVERIFY(pty.serial()->setBaudRate(1200));
    emit serial.SigUpdateDrvSerial();
    QVERIFY(qAbs(serial.reply_wait_.lineTiming().char_ms - 8.3333f) < 0.001f);
    QCOMPARE(serial.reply_wait_.lineTiming().settle_ms, 30);
    QCOMPARE(serial.reply_wait_.lineTiming().interval_ms, 12);

    DrvEthernet link;
    VigorVHProbe tcp(QStringLiteral("tcp"), nullptr, &link);
    QCOMPARE(tcp.reply_wait_.lineTiming().char_ms, 0.0f);
    QCOMPARE(tcp.reply_wait_.lineTiming().settle_ms, 2);
    QCOMPARE(tcp.reply_wait_.lineTiming().interval_ms, 1);
}

void TestVigorVHObject::deviceKinds_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("kind");
    for (const char *name : {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS"})
        QTest::newRow(name) << QString::fromLatin1(name) << 1;
    for (const char *name : {"D", "SD", "T", "C"})
        QTest::newRow(name) << QString::fromLatin1(name) << 2;
    QTest::newRow("CL") << QStringLiteral("CL") << 3;
    // Near misses: case, order, length, letters that stand in other names.
    for (const char *name : {"d", "x", "sm", "Sm", "MS", "DS", "LC", "SC", "SS", "TT", "CT", "ST",
                             "TD", "CD", "XL", "", "DD", "CLX", "SMX", "Q", "XY", " D"})
        QTest::newRow(name[0] ? name : "empty") << QString::fromLatin1(name) << 0;
}

void TestVigorVHObject::deviceKinds()
{
    QFETCH(QString, device);
    QFETCH(int, kind);
    VigorVHProbe driver(QStringLiteral("kinds"), nullptr, nullptr);
    MessageLog log;
    QCOMPARE(driver.DeviceKind(device), kind);
    const QStringList expected = kind == 0
        ? QStringList{QStringLiteral("Warning: unrecognized type: \"%1\"").arg(device)} : QStringList{};
    QCOMPARE(log.messages(), expected);
    // The table and the kinds name the same devices.
    QCOMPARE(driver.CheckDeviceType(1, device), kind == 0 ? Protocol_Invalid_Device : Status_Ok);
}

void TestVigorVHObject::numbering_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::addColumn<qint64>("wire");
    QTest::addColumn<qint64>("memory");
    QTest::newRow("SM 9005") << QStringLiteral("SM") << 9005 << qint64(5) << qint64(5);
    QTest::newRow("SD 9000") << QStringLiteral("SD") << 9000 << qint64(0) << qint64(0);
    QTest::newRow("SD 8999") << QStringLiteral("SD") << 8999 << qint64(-1) << qint64(-1);
    QTest::newRow("CL 200") << QStringLiteral("CL") << 200 << qint64(200) << qint64(0);
    QTest::newRow("CL 2") << QStringLiteral("CL") << 2 << qint64(2) << qint64(-198);
    QTest::newRow("X 10 (decimal, not octal)") << QStringLiteral("X") << 10 << qint64(10) << qint64(10);
    QTest::newRow("S 9000") << QStringLiteral("S") << 9000 << qint64(9000) << qint64(9000);
    QTest::newRow("C 200") << QStringLiteral("C") << 200 << qint64(200) << qint64(200);
    QTest::newRow("SM lowest int") << QStringLiteral("SM") << std::numeric_limits<int>::min()
                                   << qint64(std::numeric_limits<int>::min()) - 9000
                                   << qint64(std::numeric_limits<int>::min()) - 9000;
}

void TestVigorVHObject::numbering()
{
    QFETCH(QString, device);
    QFETCH(int, number);
    QFETCH(qint64, wire);
    QFETCH(qint64, memory);
    QCOMPARE(VigorVHProbe::WireIndex(device, number), wire);
    QCOMPARE(VigorVHProbe::MemoryIndex(device, number), memory);
}

QTEST_GUILESS_MAIN(TestVigorVHObject)
#include "tst_vigorvh_object.moc"
