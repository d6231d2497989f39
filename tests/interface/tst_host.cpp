// A host as the README tells host authors to build one: the interface headers,
// linked against the interface library, the plug-in loaded with QLibrary and
// its two exports resolved by name. Built twice: linked against the shared
// interface library, where qobject_cast works on the driver and on the links
// across the plug-in boundary, and with its own copy of the interface sources
// compiled in (HOST_OWN_COPY), where the casts by class name keep working.
#include <QLibrary>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "EmulatorProcess.h"

namespace {
typedef DrvInterface *(*CreateDrvlib)(QString name, DrvSerial *serial, DrvEthernet *ethernet);
typedef int (*DrvVersion)();

#if defined(HOST_OWN_COPY)
constexpr bool kSharedMetaObjects = false;
#else
constexpr bool kSharedMetaObjects = true;
#endif

QSharedPointer<AddrData> wordsAt(int number, int count)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->address = number;
    addr->count = count;
    addr->length = 2 * count;
    return addr;
}

// A write of values to D 100 and a read back, through the signals; the
// driver lives in this thread, so each answer is in when the emit returns.
QStringList writeAndRead(DrvInterface *driver, const QByteArray &values)
{
    QSignalSpy spy(driver, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    emit driver->SigSetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1, values,
                                       wordsAt(100, int(values.size() / 2)));
    emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1,
                                       wordsAt(100, int(values.size() / 2)));
    QStringList got;
    for (const QList<QVariant> &args : spy)
        got << QString::fromLatin1(statusName(args.at(3).toInt())) + QLatin1Char(' ')
                   + QString::fromLatin1(args.at(2).toByteArray().toHex());
    return got;
}
} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void driverCasts();
    void tcpLink();
    void serialLink();

private:
    std::unique_ptr<DrvInterface> create(DrvSerial *serial, DrvEthernet *ethernet);

    QLibrary library_;
    CreateDrvlib create_ = nullptr;
};

void TestHost::initTestCase()
{
    library_.setFileName(QStringLiteral(VIGORVH_PLUGIN_FILE));
    QVERIFY2(library_.load(), qPrintable(library_.errorString()));
    create_ = reinterpret_cast<CreateDrvlib>(library_.resolve("create_drvlib"));
    QVERIFY(create_);
    QVERIFY(library_.resolve("drv_version"));
}

std::unique_ptr<DrvInterface> TestHost::create(DrvSerial *serial, DrvEthernet *ethernet)
{
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                          const QString &) {});
    std::unique_ptr<DrvInterface> driver(create_(QStringLiteral("plc"), serial, ethernet));
    qInstallMessageHandler(previous);   // the timing lines of a serial driver
    return driver;
}

void TestHost::driverCasts()
{
    std::unique_ptr<DrvInterface> driver = create(nullptr, nullptr);
    QVERIFY(driver);
    QObject *object = driver.get();
    // By class name: whatever copy of the headers the host compiled.
    QCOMPARE(object->qt_metacast("DrvInterface"), static_cast<void *>(driver.get()));
    QVERIFY(object->inherits("DrvInterface"));
    QVERIFY(object->inherits("DriverBasic"));
    QVERIFY(!object->qt_metacast("DrvEthernet"));
    // By meta-object: one DrvInterface meta-object in the process, or the host's own.
    QCOMPARE(qobject_cast<DrvInterface *>(object) != nullptr, kSharedMetaObjects);
    QCOMPARE(object->metaObject()->inherits(&DrvInterface::staticMetaObject), kSharedMetaObjects);
    QVERIFY(!qobject_cast<DrvEthernet *>(object));
    QCOMPARE(writeAndRead(driver.get(), QByteArray::fromHex("34127856")),
             (QStringList{"Status_Ok 34127856", "Status_Ok 34127856"}));
}

void TestHost::tcpLink()
{
    EmulatorProcess emulator({QStringLiteral("--tcp"), QStringLiteral("0")});
    QVERIFY(emulator.start());
    DrvEthernet link;
    link.recv_timeout = 1000;
    link.connectToHost(QStringLiteral("127.0.0.1"), emulator.port());
    QVERIFY(link.waitForConnected(3000));
    QObject *object = &link;
    QCOMPARE(qobject_cast<DrvEthernet *>(object), &link);
    QVERIFY(!qobject_cast<DrvSerial *>(object));
    QVERIFY(!qobject_cast<DrvInterface *>(object));
    QCOMPARE(object->qt_metacast("DrvBase"), static_cast<void *>(static_cast<DrvBase *>(&link)));
    std::unique_ptr<DrvInterface> driver = create(nullptr, &link);
    QCOMPARE(qobject_cast<DrvInterface *>(static_cast<QObject *>(driver.get())) != nullptr,
             kSharedMetaObjects);
    QCOMPARE(writeAndRead(driver.get(), QByteArray::fromHex("0102")),
             (QStringList{"Status_Ok 0102", "Status_Ok 0102"}));
    driver.reset();
    link.close();
    QVERIFY(emulator.stop(SIGTERM));
}

void TestHost::serialLink()
{
    EmulatorProcess emulator({QStringLiteral("--pty")});
    QVERIFY(emulator.start());
    DrvSerial link(emulator.firstLine());
    link.recv_timeout = 2000;
    QVERIFY(link.open(QIODevice::ReadWrite));
    QVERIFY(link.setBaudRate(9600));
    QObject *object = &link;
    QCOMPARE(qobject_cast<DrvSerial *>(object), &link);
    QVERIFY(!qobject_cast<DrvEthernet *>(object));
    QCOMPARE(object->qt_metacast("DrvBase"), static_cast<void *>(static_cast<DrvBase *>(&link)));
    std::unique_ptr<DrvInterface> driver = create(&link, nullptr);
    QCOMPARE(writeAndRead(driver.get(), QByteArray::fromHex("a1b2")),
             (QStringList{"Status_Ok a1b2", "Status_Ok a1b2"}));
    driver.reset();
    link.close();
    QVERIFY(emulator.stop(SIGTERM));
}

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
