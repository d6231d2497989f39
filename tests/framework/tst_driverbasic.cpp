// The driver object on its link: binding, copied settings, serial timing with
// its log lines, the settings-changed signals, and requests delivered through
// a queue to a driver that lives in a worker thread.
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "ScriptedPeer.h"
#include "TrivialDriver.h"

// Checks a driver built on a serial port, a TCP link, both or neither, by comparing its public
// members and log lines with expected values. Each test fills the link's settings block, builds a
// TrivialDriver on it and, where an update is tested, changes the link and emits a
// settings-changed signal. The driver works from copies, so a change to the link shows only after
// that signal. Where a MessageLog is created matters too: before the driver it catches the
// constructor's lines, after it only those of later steps. The last test moves a linkless driver
// to a worker thread and waits for its response signal.
class TestDriverBasic : public QObject
{
    Q_OBJECT

private slots:
    void timing_data();
    void timing();
    void timingOnOpenPty();
    void tcpOnlyKeepsDefaults();
    void linklessDefaults();
    void bothLinksBindSerial();
    void updateSerialRecomputes();
    void updateEthernetCopiesOnly();
    void updateWithoutThatLink();
    void zeroLineSpeed();
    void metaTypeRegistered();
    void queuedToWorkerThread();
};

namespace {
void configure(DrvSerial &port, int speed, QSerialPort::DataBits data, QSerialPort::Parity parity,
               QSerialPort::StopBits stop)
{
    port.setBaudRate(speed);
    port.setDataBits(data);
    port.setParity(parity);
    port.setStopBits(stop);
}

void setSettings(DrvBase &block, int delay, int timeout, int retries, int aux1, int aux2)
{
    block.send_delay = delay;
    block.recv_timeout = timeout;
    block.retry_count = retries;
    block.aux_value1 = aux1;
    block.aux_value2 = aux2;
}

// Compares the driver's own copies, not the link's block. A failed QCOMPARE returns from this
// helper only, so the calling test runs on after the failure is recorded.
void checkSettings(const TrivialDriver &d, int delay, int timeout, int retries, int aux1, int aux2)
{
    QCOMPARE(d.send_delay_, delay);
    QCOMPARE(d.recv_timeout_, timeout);
    QCOMPARE(d.retry_count_, retries);
    QCOMPARE(d.aux_value1_, aux1);
    QCOMPARE(d.aux_value2_, aux2);
}

void checkDefaultTiming(const TrivialDriver &d)
{
    QCOMPARE(d.char_time_, 1.0f);
    QCOMPARE(d.character_3_5_, 2);
    QCOMPARE(d.interval_timeout_, 1);
}

// The interval line comes first. Callers compare the whole list, so an extra, missing or reordered
// line fails the test.
QStringList timingLines(int interval, int char35)
{
    return {QStringLiteral("[DriverBasic] interval_timeout_: %1").arg(interval),
            QStringLiteral("[DriverBasic] character_3_5_: %1").arg(char35)};
}
} // namespace

void TestDriverBasic::timing_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("char35");

    // The enum values travel as plain ints because the columns are declared int; timing() casts
    // them back.
    const int n = QSerialPort::NoParity, e = QSerialPort::EvenParity;
    const int one = QSerialPort::OneStop, two = QSerialPort::TwoStop, half = QSerialPort::OneAndHalfStop;
    // The bits column counts the start bit, data, parity and stop bits: 1 + 8 + 0 + 1 = 10. At
    // 1200 baud a character takes 8.33 ms; 1.5 of them are 12.5, cut to 12, and 3.5 are 29.17,
    // rounded up to 30.
    QTest::newRow("1200 8N1") << 1200 << 8 << n << one << 10 << 12 << 30;
    QTest::newRow("9600 8N1") << 9600 << 8 << n << one << 10 << 1 << 4;
    QTest::newRow("19200 8N1") << 19200 << 8 << n << one << 10 << 1 << 2;
    // Here a character takes 0.087 ms, so both results would fall below their floors of 1 and 2
    // ms; the row pins those floors.
    QTest::newRow("115200 8N1") << 115200 << 8 << n << one << 10 << 1 << 2;
    QTest::newRow("1200 7E2") << 1200 << 7 << e << two << 11 << 13 << 33;
    // 3.5 characters of 1.146 ms are 4.01 ms, just past a whole number, so this row tells rounding
    // up (5) from rounding to nearest (4).
    QTest::newRow("9600 7E2") << 9600 << 7 << e << two << 11 << 1 << 5;
    QTest::newRow("19200 7E2") << 19200 << 7 << e << two << 11 << 1 << 3;
    QTest::newRow("115200 7E2") << 115200 << 7 << e << two << 11 << 1 << 2;
    // One and a half stop bits count as two.
    QTest::newRow("1200 8N1.5") << 1200 << 8 << n << half << 11 << 13 << 33;
    QTest::newRow("9600 8N1.5") << 9600 << 8 << n << half << 11 << 1 << 5;
    QTest::newRow("19200 8N1.5") << 19200 << 8 << n << half << 11 << 1 << 3;
    QTest::newRow("115200 8N1.5") << 115200 << 8 << n << half << 11 << 1 << 2;
}

void TestDriverBasic::timing()
{
    QFETCH(int, speed);
    QFETCH(int, data);
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(int, bits);
    QFETCH(int, interval);
    QFETCH(int, char35);

    // A configured port that is not opened reports what was set.
    DrvSerial port;
    configure(port, speed, QSerialPort::DataBits(data), QSerialPort::Parity(parity),
              QSerialPort::StopBits(stop));
    setSettings(port, 3, 250, 2, 7, 9);
    // The log has to exist before the driver, since the timing lines are written while the driver
    // is constructed.
    MessageLog log;
    TrivialDriver driver(&port, nullptr);
    QCOMPARE(log.messages(), timingLines(interval, char35));
    QCOMPARE(driver.char_time_, float(1000.0 * bits / speed));
    QCOMPARE(driver.interval_timeout_, interval);
    QCOMPARE(driver.character_3_5_, char35);
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&port));
    QVERIFY(!driver.no_link_);
    checkSettings(driver, 3, 250, 2, 7, 9);
}

void TestDriverBasic::timingOnOpenPty()
{
    ScriptedPeer peer(ScriptedPeer::Pty);
    QVERIFY(peer.isValid());
    DrvSerial port(peer.devicePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    // The port is already open here, so the settings go to a real device, unlike in timing(),
    // where they are only stored.
    configure(port, 9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    MessageLog log;
    TrivialDriver driver(&port, nullptr);
    QCOMPARE(log.messages(), timingLines(1, 4));
    // 1000 * 10 / 9600 is 1.04167 ms; the tolerance covers the rounded literal and float
    // precision.
    QVERIFY(qAbs(driver.char_time_ - 1.0417f) < 0.0001f);
}

void TestDriverBasic::tcpOnlyKeepsDefaults()
{
    DrvEthernet link;
    setSettings(link, 5, 300, 1, 11, 12);
    MessageLog log;
    TrivialDriver driver(nullptr, &link);
    QVERIFY(log.messages().isEmpty());
    checkDefaultTiming(driver);
    checkSettings(driver, 5, 300, 1, 11, 12);
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&link));
    QVERIFY(!driver.serial_);
    QVERIFY(!driver.no_link_);
}

void TestDriverBasic::linklessDefaults()
{
    MessageLog log;
    TrivialDriver driver(nullptr, nullptr);
    QVERIFY(log.messages().isEmpty());
    QVERIFY(driver.no_link_);
    QVERIFY(!driver.link_);
    checkDefaultTiming(driver);
    // With no block to copy from, these are the driver's own starting values.
    checkSettings(driver, 0, 10, 0, 0, 255);
    QVERIFY(driver.station_memory_.isEmpty());
}

void TestDriverBasic::bothLinksBindSerial()
{
    DrvSerial port;
    configure(port, 9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    setSettings(port, 1, 100, 1, 1, 1);
    DrvEthernet link;
    // The two blocks differ in every value, so the checks below show which one was copied.
    setSettings(link, 2, 200, 2, 2, 2);
    TrivialDriver driver(&port, &link);
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&port));
    checkSettings(driver, 1, 100, 1, 1, 1);
    QCOMPARE(driver.character_3_5_, 4);

    // The TCP link is still known: its settings-changed signal copies its block.
    emit driver.SigUpdateDrvEthernet();
    // Only the five settings change hands: the bound link and the timing computed from the serial
    // port stay as they were.
    checkSettings(driver, 2, 200, 2, 2, 2);
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&port));
    QCOMPARE(driver.character_3_5_, 4);
}

void TestDriverBasic::updateSerialRecomputes()
{
    DrvSerial port;
    configure(port, 9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    TrivialDriver driver(&port, nullptr);
    // The port changes after the driver took its copies, so the new values can reach the driver
    // only through the signal below.
    port.setBaudRate(1200);
    setSettings(port, 4, 400, 3, 5, 6);
    MessageLog log;
    emit driver.SigUpdateDrvSerial();
    QCOMPARE(log.messages(), timingLines(12, 30));
    QCOMPARE(driver.character_3_5_, 30);
    checkSettings(driver, 4, 400, 3, 5, 6);
    QCOMPARE(driver.link_, static_cast<QIODevice *>(&port));
}

void TestDriverBasic::updateEthernetCopiesOnly()
{
    DrvEthernet link;
    TrivialDriver driver(nullptr, &link);
    setSettings(link, 8, 800, 4, 3, 2);
    MessageLog log;
    emit driver.SigUpdateDrvEthernet();
    QVERIFY(log.messages().isEmpty());
    checkSettings(driver, 8, 800, 4, 3, 2);
    checkDefaultTiming(driver);
}

void TestDriverBasic::updateWithoutThatLink()
{
    DrvEthernet link;
    setSettings(link, 5, 300, 1, 11, 12);
    TrivialDriver tcp(nullptr, &link);
    // This one log spans both drivers, and it is checked at the end: neither the signals nor
    // building the second driver may write a line.
    MessageLog log;
    emit tcp.SigUpdateDrvSerial();
    checkSettings(tcp, 5, 300, 1, 11, 12);
    checkDefaultTiming(tcp);

    TrivialDriver none(nullptr, nullptr);
    emit none.SigUpdateDrvSerial();
    emit none.SigUpdateDrvEthernet();
    checkSettings(none, 0, 10, 0, 0, 255);
    QVERIFY(none.no_link_);
    QVERIFY(log.messages().isEmpty());
}

void TestDriverBasic::zeroLineSpeed()
{
    DrvSerial port;
    configure(port, 9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
    TrivialDriver driver(&port, nullptr);
    port.setBaudRate(0);
    // A speed still above 0 means the library kept the old one, and the case cannot be set up.
    if (port.baudRate() > 0)
        QSKIP("this serial library refuses a line speed of zero");
    // The character time divides by the line speed, so a speed of 0 needs a result of its own: the
    // expected values are the smallest ones in the timing table.
    emit driver.SigUpdateDrvSerial();
    QCOMPARE(driver.interval_timeout_, 1);
    QCOMPARE(driver.character_3_5_, 2);
}

void TestDriverBasic::metaTypeRegistered()
{
    // The name is looked up only once a driver exists. A queued signal needs this type registered,
    // because Qt has to copy the argument into the event.
    TrivialDriver driver(nullptr, nullptr);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QVERIFY(QMetaType::fromName("QSharedPointer<AddrData>").isValid());
#else
    QVERIFY(QMetaType::type("QSharedPointer<AddrData>") != QMetaType::UnknownType);
#endif
}

void TestDriverBasic::queuedToWorkerThread()
{
    QThread worker;
    // Created on the heap without a parent: moveToThread() refuses an object that has one, and
    // deleteLater() below needs an object made with new.
    auto *driver = new TrivialDriver(nullptr, nullptr);
    driver->moveToThread(&worker);
    connect(&worker, &QThread::finished, driver, &QObject::deleteLater);
    worker.start();

    // The spy must be connected before the request goes out, or a fast worker could answer unseen.
    QSignalSpy spy(driver, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->count = 1;
    // Emitted from the test's thread while the driver lives in the worker, so the request waits in
    // the worker's event queue until its loop takes it.
    emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1, addr);
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("unit"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("link"));
    QCOMPARE(spy.at(0).at(2).toByteArray(), QByteArray("sim"));
    QCOMPARE(spy.at(0).at(3).toInt(), Status_Ok);
    // Read only after the response has arrived and before the thread quits, as the driver is
    // deleted when the thread finishes.
    QCOMPARE(driver->simulate_calls, 1);

    worker.quit();   // the driver goes with the thread
    // The thread must have ended before the local QThread is destroyed; Qt aborts the program if a
    // running one is.
    QVERIFY(worker.wait(2000));
}

QTEST_GUILESS_MAIN(TestDriverBasic)
#include "tst_driverbasic.moc"
