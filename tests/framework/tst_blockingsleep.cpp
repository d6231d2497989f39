// The driver's one way of waiting: never shorter than asked, whatever the
// length (seconds carried over included), and the caller's timer slack is
// left as it was.
#include <QtTest>

#include <chrono>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "BlockingSleep.h"

class TestBlockingSleep : public QObject
{
    Q_OBJECT

private slots:
    void waitsAtLeastTheTime_data();
    void waitsAtLeastTheTime();
    void keepsTheCallersTimerSlack();
};

void TestBlockingSleep::waitsAtLeastTheTime_data()
{
    QTest::addColumn<int>("ms");
    QTest::newRow("one poll step") << 1;
    QTest::newRow("a reply wait") << 19;
    // Longer than a second: the deadline carries into the seconds field.
    QTest::newRow("over a second") << 1200;
}

void TestBlockingSleep::waitsAtLeastTheTime()
{
    QFETCH(int, ms);
    const auto start = std::chrono::steady_clock::now();
    blockingSleep(ms);
    const auto slept = std::chrono::steady_clock::now() - start;
    QVERIFY2(slept >= std::chrono::milliseconds(ms),
             qPrintable(QStringLiteral("slept %1 us").arg(std::chrono::duration_cast<std::chrono::microseconds>(slept).count())));
}

void TestBlockingSleep::keepsTheCallersTimerSlack()
{
#if defined(__linux__)
    const int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    const unsigned long mine = 123456;
    QCOMPARE(prctl(PR_SET_TIMERSLACK, mine, 0, 0, 0), 0);
    blockingSleep(2);
    blockingSleep(0);
    QCOMPARE(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), int(mine));
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before), 0, 0, 0);
#else
    QSKIP("timer slack is a Linux setting");
#endif
}

QTEST_GUILESS_MAIN(TestBlockingSleep)
#include "tst_blockingsleep.moc"
