// The meta-object face that hosts rely on: signal and slot signatures in
// order, parameter names, casts by name, and the members of a new object.
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include <QElapsedTimer>

#include <poll.h>

#include <thread>

#include "DrvStatus.h"
#include "TrivialDriver.h"
#include "WakeWait.h"

// Checks what a host can see of a driver through Qt's meta-object and through the stop flag, with
// no device attached. Slots ending in _data fill a table, and Qt Test runs the slot of the same
// name once for each row. The method tables pin signatures, positions and parameter names; the
// other tests look at casts, initial values, default operations and the waking of a blocked wait.
// Driver objects are local to their test, so nothing carries over from one test to the next.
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
    void stopFlagWakes_data();
    void stopFlagWakes();
    void stopFlagEndsAWait();
    void unhandledSignalsHaveNoEffect();
};

namespace {
// The signature doubles as the row name, so a failure names the method concerned. The values must
// be streamed in the order in which addMethodColumns() declares the columns.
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

// Names are joined by a bare comma without a space, and a method without parameters gives an empty
// string, so the tables must be written the same way.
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
    // methodCount() includes the inherited methods and methodOffset() is where the class's own
    // begin. The difference of 10 covers rows 0 to 9, so one method more in DrvInterface fails
    // every row, even if the old ones keep their places.
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 10);
    const int row = mo.indexOfSignal(signature.constData());
    QVERIFY2(row >= 0, signature.constData());
    // indexOfSignal() answers with an index that counts inherited methods too. If methodOffset()
    // were 5, SigUpdateDrvSerial() would be found at 9 and compared as 4.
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
    // Equality here means that no class between DrvInterface and DriverBasic adds methods of its
    // own: the slots begin right after the last signal.
    QCOMPARE(mo.methodOffset(), DrvInterface::staticMetaObject.methodCount());
    QCOMPARE(mo.methodCount() - mo.methodOffset(), 4);
    const int row = mo.indexOfSlot(signature.constData());
    QVERIFY2(row >= 0, signature.constData());
    QCOMPARE(row - mo.methodOffset(), index);
    const QMetaMethod method = mo.method(row);
    // Protected keeps outside code from calling the slots directly in C++, while the meta-object
    // still lists them by signature.
    QCOMPARE(method.access(), QMetaMethod::Protected);
    QCOMPARE(joinedNames(method), names);
}

void TestInterface::castsByName()
{
    TrivialDriver driver(nullptr, nullptr);
    QCOMPARE(QByteArray(DrvInterface::staticMetaObject.className()), QByteArray("DrvInterface"));
    // The expected pointers go through the base type before becoming void *, so each comparison is
    // with the address of that base part, which need not equal that of the whole object.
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
    // isEmpty() is also true for a null QString, so this second check is what requires an empty
    // but non-null name.
    QVERIFY(!driver.unit_name_.isNull());
    QVERIFY(!driver.stop_flag_);
    QVERIFY(driver.stop_flag_.is_always_lock_free);
    QCOMPARE(driver.last_status_, Status_Ok);
    QCOMPARE(driver.drv_name_, QStringLiteral("trivial"));
}

namespace {
// A timeout of 0 makes poll() only look: it neither waits nor reads, so a pending wake-up stays
// until consumeWake(). POLLIN is tested separately because a positive result can also report an
// error condition.
bool wakeReadable(const StopFlag &flag)
{
    pollfd entry{flag.wakeDescriptor(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}
} // namespace

// The operation numbers are the case labels in stopFlagWakes(), which has no default: a new row
// needs its own case there.
void TestInterface::stopFlagWakes_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("wakes");
    QTest::newRow("= true") << 0 << true;
    QTest::newRow("store(true)") << 1 << true;
    QTest::newRow("store(true, relaxed)") << 2 << true;
    QTest::newRow("exchange(true)") << 3 << true;
    QTest::newRow("compare_exchange_strong") << 4 << true;
    QTest::newRow("= false") << 5 << false;
    QTest::newRow("through a std::atomic<bool> pointer") << 6 << false;
}

void TestInterface::stopFlagWakes()
{
    // The ways hosts set the flag, as they set a std::atomic<bool>: each
    // sets it, and each write of the flag itself wakes a waiting driver.
    QFETCH(int, operation);
    QFETCH(bool, wakes);
    TrivialDriver driver(nullptr, nullptr);
    QVERIFY(driver.stop_flag_.wakeDescriptor() >= 0);
    QVERIFY(!wakeReadable(driver.stop_flag_));
    bool expected = false;
    // StopFlag converts to a std::atomic<bool> pointer, and the store() of that class is not
    // virtual. Case 6 therefore sets the value without passing through StopFlag, which is why its
    // row expects a true flag and no wake-up.
    std::atomic<bool> *plain = &driver.stop_flag_;
    switch (operation) {
    case 0: driver.stop_flag_ = true; break;
    case 1: driver.stop_flag_.store(true); break;
    case 2: driver.stop_flag_.store(true, std::memory_order_relaxed); break;
    case 3: QVERIFY(!driver.stop_flag_.exchange(true)); break;
    case 4: QVERIFY(driver.stop_flag_.compare_exchange_strong(expected, true)); break;
    case 5: driver.stop_flag_ = false; break;
    case 6: plain->store(true); break;
    }
    // Case 5 is the one that writes false; after any other the flag must read true, whether or not
    // it woke anything.
    QCOMPARE(driver.stop_flag_.load(), operation != 5);
    QCOMPARE(bool(driver.stop_flag_), operation != 5);
    QCOMPARE(wakeReadable(driver.stop_flag_), wakes);
    // In cases 5 and 6 nothing is pending, and the call must still return.
    driver.stop_flag_.consumeWake();
    QVERIFY(!wakeReadable(driver.stop_flag_));
}

void TestInterface::stopFlagEndsAWait()
{
    // A wait of 10 s that blocks on the flag ends when another thread sets
    // it; one that a stale wake-up (a stop taken back) woke goes on waiting.
    TrivialDriver driver(nullptr, nullptr);
    driver.stop_flag_ = true;
    driver.stop_flag_ = false;
    const qint64 soon = WakeWait::nowNs() + 20 * WakeWait::kNsPerMs;
    QCOMPARE(WakeWait::until(-1, driver.stop_flag_, soon), WakeWait::Wake::Time);
    // The first wait must have used up the stale wake-up, or the second one below would start with
    // a readable descriptor.
    QVERIFY(!wakeReadable(driver.stop_flag_));

    std::thread host([&driver] {
        // The delay gives this thread time to be blocked in the wait before the flag is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        driver.stop_flag_ = true;
    });
    QElapsedTimer clock;
    clock.start();
    WakeWait::Wake woke = WakeWait::Wake::Time;
    const qint64 deadline = WakeWait::nowNs() + 10000 * WakeWait::kNsPerMs;
    // The deadline is a fixed point in time, so calling until() again after an early Time result
    // does not lengthen the 10 s.
    while (woke == WakeWait::Wake::Time && WakeWait::nowNs() < deadline)
        woke = WakeWait::until(-1, driver.stop_flag_, deadline);
    // Joining comes before the checks because a failed QCOMPARE returns at once, and destroying a
    // thread that is still joinable terminates the program. The lambda also refers to the local
    // driver.
    host.join();
    QCOMPARE(woke, WakeWait::Wake::Stop);
    QVERIFY(clock.elapsed() < 10000);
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
    // The qualified name bypasses virtual dispatch, so the base version runs even if TrivialDriver
    // overrides it. The 7 is a marker that shows the output argument is left untouched.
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
    // Anything posted to the event loop gets its chance to run first, so the zero counts below do
    // not merely mean that delivery is still pending.
    QCoreApplication::processEvents();
    QCOMPARE(responses.count(), 0);
    QCOMPARE(raw.count(), 0);
    QCOMPARE(driver.simulate_calls, 0);
    QVERIFY(driver.unit_name_.isEmpty());
    QCOMPARE(driver.last_status_, Status_Ok);
}

QTEST_GUILESS_MAIN(TestInterface)
#include "tst_interface.moc"
