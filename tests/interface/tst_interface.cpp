// The meta-object face that hosts rely on: signal and slot signatures in
// order, parameter names, casts by name, and the members of a new object.
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include "DrvStatus.h"
#include "TrivialDriver.h"

class TestInterface : public QObject
{
    Q_OBJECT

private slots:
    void signalsInOrder_data();
    void signalsInOrder();
    void slotsFollowSignals_data();
    void slotsFollowSignals();
    void castsByName();
    void freshMembers();
    void baseOperations();
    void unhandledSignalsHaveNoEffect();
};

namespace {
void addMethodRow(int index, const char *signature, const char *names)
{
    QTest::newRow(signature) << index << QByteArray(signature) << QByteArray(names);
}

void addMethodColumns()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("names");
}

QByteArray joinedNames(const QMetaMethod &method)
{
    return method.parameterNames().join(',');
}
} // namespace

void TestInterface::signalsInOrder_data()
{
    addMethodColumns();
    addMethodRow(0, "SigResponse(QString,QString,QByteArray,int)", "unit_name,link_name,ba,status");
    addMethodRow(1, "SigEventResponse(QString,QMap<QString,QByteArray>,int)", "link_name,type_data,result");
    addMethodRow(2, "SigSetValuesByteArray(QString,QString,int,QByteArray,QSharedPointer<AddrData>)",
                 "unit_name,link_name,station_no,ba,addr");
    addMethodRow(3, "SigGetValuesByteArray(QString,QString,int,QSharedPointer<AddrData>)",
                 "unit_name,link_name,station_no,addr");
    addMethodRow(4, "SigUpdateDrvSerial()", "");
    addMethodRow(5, "SigUpdateDrvEthernet()", "");
    addMethodRow(6, "SigGetValuesByteArrayMix(QString,QString,int,QList<DataElementGroup>)",
                 "unit_name,link_name,station_no,map");
    addMethodRow(7, "SigInternalCmdResponse(uchar,QByteArray,int)", "cmd,ba,status");
    addMethodRow(8, "SigInternalCmd(uchar,int,ushort,QByteArray)", "cmd,station_no,key_code,i_ba");
    addMethodRow(9, "SigTransparentResponse(QByteArray,int)", "ba,status");
}

void TestInterface::signalsInOrder()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, names);
    const QMetaObject &mo = DrvInterface::staticMetaObject;
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 10);
    const int row = mo.indexOfSignal(signature.constData());
    QVERIFY2(row >= 0, signature.constData());
    QCOMPARE(row - mo.methodOffset(), index);
    const QMetaMethod method = mo.method(row);
    QCOMPARE(method.methodType(), QMetaMethod::Signal);
    QCOMPARE(joinedNames(method), names);
    // Hosts spell the normalised form; it must be what the meta-object holds.
    QCOMPARE(QMetaObject::normalizedSignature(signature.constData()), signature);
}

void TestInterface::slotsFollowSignals_data()
{
    addMethodColumns();
    addMethodRow(0, "SlotSetValuesByteArray(QString,QString,int,QByteArray,QSharedPointer<AddrData>)",
                 "unit_name,link_name,station_no,ba,addr");
    addMethodRow(1, "SlotGetValuesByteArray(QString,QString,int,QSharedPointer<AddrData>)",
                 "unit_name,link_name,station_no,addr");
    addMethodRow(2, "SlotUpdateDrvSerial()", "");
    addMethodRow(3, "SlotUpdateDrvEthernet()", "");
}

void TestInterface::slotsFollowSignals()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, names);
    const QMetaObject &mo = DriverBasic::staticMetaObject;
    QCOMPARE(QByteArray(mo.className()), QByteArray("DriverBasic"));
    QCOMPARE(mo.methodOffset(), DrvInterface::staticMetaObject.methodCount());
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 4);
    const int row = mo.indexOfSlot(signature.constData());
    QVERIFY2(row >= 0, signature.constData());
    QCOMPARE(row - mo.methodOffset(), index);
    const QMetaMethod method = mo.method(row);
    QCOMPARE(method.access(), QMetaMethod::Protected);
    QCOMPARE(joinedNames(method), names);
}

void TestInterface::castsByName()
{
    TrivialDriver driver(nullptr, nullptr);
    QCOMPARE(QByteArray(DrvInterface::staticMetaObject.className()), QByteArray("DrvInterface"));
    QCOMPARE(driver.qt_metacast("DrvInterface"), static_cast<void *>(static_cast<DrvInterface *>(&driver)));
    QCOMPARE(driver.qt_metacast("DriverBasic"), static_cast<void *>(static_cast<DriverBasic *>(&driver)));
    QCOMPARE(driver.qt_metacast("QObject"), static_cast<void *>(static_cast<QObject *>(&driver)));
    QVERIFY(!driver.qt_metacast("DrvSerial"));
}

void TestInterface::freshMembers()
{
    TrivialDriver driver(nullptr, nullptr);
    QVERIFY(!driver.unit_list_);
    QVERIFY(driver.unit_name_.isEmpty());
    QVERIFY(!driver.unit_name_.isNull());
    QVERIFY(!driver.stop_flag_);
    QVERIFY(driver.stop_flag_.is_always_lock_free);
    QCOMPARE(driver.last_status_, Status_Ok);
    QCOMPARE(driver.drv_name_, QStringLiteral("trivial"));
}

void TestInterface::baseOperations()
{
    DrvInterface plain;
    QSignalSpy spy(&plain, SIGNAL(SigTransparentResponse(QByteArray,int)));
    QCOMPARE(plain.ReservedQuery(), 0);
    plain.TransparentSend("abc");
    QCOMPARE(spy.count(), 0);

    TrivialDriver driver(nullptr, nullptr);
    QCOMPARE(driver.ReservedQuery(), 0);
    QCOMPARE(driver.CheckDeviceType(0, QStringLiteral("D")), No_Device_Check);
    QCOMPARE(driver.DecodeErrorReply(QByteArray("x")), Function_Not_Supported);
    int received = 7;
    QCOMPARE(driver.DriverBasic::ReceiveReply(14, 18, received), Function_Not_Supported);
    QCOMPARE(received, 7);
    QVERIFY(!driver.DriverBasic::StationMemory(1));
}

void TestInterface::unhandledSignalsHaveNoEffect()
{
    TrivialDriver driver(nullptr, nullptr);
    QSignalSpy responses(&driver, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    QSignalSpy raw(&driver, SIGNAL(SigTransparentResponse(QByteArray,int)));
    emit driver.SigGetValuesByteArrayMix(QStringLiteral("u"), QStringLiteral("l"), 1,
                                         QList<DataElementGroup>() << DataElementGroup());
    emit driver.SigInternalCmd(1, 2, 3, QByteArray("x"));
    QCoreApplication::processEvents();
    QCOMPARE(responses.count(), 0);
    QCOMPARE(raw.count(), 0);
    QCOMPARE(driver.simulate_calls, 0);
    QVERIFY(driver.unit_name_.isEmpty());
    QCOMPARE(driver.last_status_, Status_Ok);
}

QTEST_GUILESS_MAIN(TestInterface)
#include "tst_interface.moc"
