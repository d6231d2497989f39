// The VigorVH reply wait on a real TCP link: the two sleeps while the
// request goes out and the reply comes in, the polling, the budget, a reply
// that stops growing, and the stop flag.
#include <QElapsedTimer>
#include <QtTest>

#include <thread>

#include "DrvStatus.h"
#include "PeerLink.h"
#include "TestFrames.h"
#include "VigorVHProbe.h"

class TestVigorVHReply : public QObject
{
    Q_OBJECT

private slots:
    void receive_data();
    void receive();
    void receiveSettlesOnShortReply();
    void receiveCompleteOnLastPoll_data();
    void receiveCompleteOnLastPoll();
    void receiveStoppedWhilePolling();
};

void TestVigorVHReply::receive_data()
{
    QTest::addColumn<int>("arrived");   // bytes the peer sent before the wait
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("polled");    // ms of polling at least

    // A 14-byte request and an 18-byte reply on TCP timing: first waits 16 and 20 ms.
    QTest::newRow("complete, no polling") << 18 << 100 << true << Status_Ok << 18 << 0;
    QTest::newRow("longer counts all") << 20 << 100 << false << Status_Ok << 20 << 0;
    QTest::newRow("complete, no budget") << 18 << 0 << false << Command_Timeout << 18 << 0;
    QTest::newRow("silence, no budget") << 0 << -5 << false << Command_Timeout << 0 << 0;
    QTest::newRow("stopped before polling") << 5 << 100 << true << Dcc_Stop << -1 << 0;
    QTest::newRow("silence") << 0 << 10 << false << Command_Timeout << 0 << 10;
    QTest::newRow("short, budget used") << 12 << 50 << false << Command_Timeout << 12 << 50;
}

void TestVigorVHReply::receive()
{
    QFETCH(int, arrived);
    QFETCH(int, timeout);
    QFETCH(bool, stop);
    QFETCH(int, status);
    QFETCH(int, received);
    QFETCH(int, polled);

    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(timeout));
    VigorVHProbe driver(QStringLiteral("wait"), nullptr, link.ethernet());
    if (arrived > 0)
        link.peer().send(QByteArray(arrived, 'r'));
    driver.stop_flag_ = stop;

    int count = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(14, 18, count), status);
    QVERIFY(timer.elapsed() >= 36 + polled);
    QCOMPARE(count, received);
    // The wait never takes bytes off the link.
    QCOMPARE(driver.link_->bytesAvailable(), qint64(arrived));
}

void TestVigorVHReply::receiveSettlesOnShortReply()
{
    // A reply that stops growing ends the wait after 1000 unchanged polls, within the budget.
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(5000));
    VigorVHProbe driver(QStringLiteral("settle"), nullptr, link.ethernet());
    driver.char_time_ = 0.0f;
    driver.character_3_5_ = 1;
    link.peer().send(QByteArray(12, 'r'));

    int count = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(14, 18, count), Status_Ok);
    QVERIFY(timer.elapsed() >= 2 + 1001);
    QCOMPARE(count, 12);
}

void TestVigorVHReply::receiveCompleteOnLastPoll_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("status");

    // The reply comes in (750 ms) between the first look (600 ms) and the first poll (900 ms).
    QTest::newRow("poll that uses up the budget") << 300 << Command_Timeout;
    QTest::newRow("budget left") << 600 << Status_Ok;
}

void TestVigorVHReply::receiveCompleteOnLastPoll()
{
    QFETCH(int, timeout);
    QFETCH(int, status);

    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(timeout));
    VigorVHProbe driver(QStringLiteral("last poll"), nullptr, link.ethernet());
    driver.char_time_ = 0.0f;
    driver.character_3_5_ = 300;
    ScriptedPeer::Reply reply;
    reply.bytes = QByteArray(18, 'r');
    reply.delay_ms = 750;
    link.peer().queueReply(reply);

    const QByteArray request = vhFrame("01511C0004");
    driver.link_->write(request);
    int count = -1;
    QCOMPARE(driver.ReceiveReply(int(request.size()), 18, count), status);
    QCOMPARE(count, 18);
}

void TestVigorVHReply::receiveStoppedWhilePolling()
{
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(5000));
    VigorVHProbe driver(QStringLiteral("stop"), nullptr, link.ethernet());
    std::thread host([&driver] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        driver.stop_flag_ = true;
    });
    int count = -1;
    QElapsedTimer timer;
    timer.start();
    const int status = driver.ReceiveReply(14, 18, count);
    host.join();
    QCOMPARE(status, Dcc_Stop);
    QVERIFY(timer.elapsed() >= 80);
    QCOMPARE(count, -1);
}

QTEST_GUILESS_MAIN(TestVigorVHReply)
#include "tst_vigorvh_reply.moc"
