// The VigorVH reply wait on a real TCP link: the two sleeps while the
// request goes out and the reply comes in, the polling, the budget, a reply
// that stops growing, and the stop flag; the prescribed wait and the one
// driven by the expected length side by side.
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
    void receiveSettlesOnShortReply_data();
    void receiveSettlesOnShortReply();
    void receiveCompleteOnLastPoll_data();
    void receiveCompleteOnLastPoll();
    void receiveStoppedWhilePolling_data();
    void receiveStoppedWhilePolling();
    void lengthWaitTakesBytesAsTheyCome();
};

namespace {
// The two reply waits: the prescribed sleeps and polls, and the one driven by
// the expected length that a host asks for with the link parameter.
void addWaitColumn()
{
    QTest::addColumn<bool>("length");
}

const char *waitName(bool length)
{
    return length ? "length-driven" : "prescribed";
}

// A TCP link to a scripted peer, its settings asking for the reply wait wanted.
bool openLink(PeerLink &link, int timeout_ms, bool length)
{
    if (length)
        link.settings().params.insert(QStringLiteral("reply_wait"), QStringLiteral("length"));
    return link.open(timeout_ms);
}
} // namespace

void TestVigorVHReply::receive_data()
{
    addWaitColumn();
    QTest::addColumn<int>("arrived");   // bytes the peer sent before the wait
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("received");
    QTest::addColumn<int>("polled");    // ms of polling at least

    // A 14-byte request and an 18-byte reply on TCP timing: first waits 16 and 20 ms.
    for (bool length : {false, true}) {
        const auto row = [length](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(waitName(length)),
                                                                        QLatin1String(name))))
                   << length;
        };
        row("complete, no polling") << 18 << 100 << true << Status_Ok << 18 << 0;
        row("longer counts all") << 20 << 100 << false << Status_Ok << 20 << 0;
        row("complete, no budget") << 18 << 0 << false << Command_Timeout << 18 << 0;
        row("silence, no budget") << 0 << -5 << false << Command_Timeout << 0 << 0;
        row("stopped before polling") << 5 << 100 << true << Dcc_Stop << -1 << 0;
        row("silence") << 0 << 10 << false << Command_Timeout << 0 << 10;
        row("short, budget used") << 12 << 50 << false << Command_Timeout << 12 << 50;
    }
}

void TestVigorVHReply::receive()
{
    QFETCH(bool, length);
    QFETCH(int, arrived);
    QFETCH(int, timeout);
    QFETCH(bool, stop);
    QFETCH(int, status);
    QFETCH(int, received);
    QFETCH(int, polled);

    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, timeout, length));
    VigorVHProbe driver(QStringLiteral("wait"), nullptr, link.ethernet());
    if (arrived > 0) {
        link.peer().send(QByteArray(arrived, 'r'));
        // In before the wait starts: a wait that ends at once (stopped) must
        // still find them there afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(driver.link_->bytesAvailable(), qint64(arrived), 5000);
    }
    driver.stop_flag_ = stop;

    int count = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(14, 18, count), status);
    // The prescribed wait sleeps first. The length-driven one ends as soon as
    // it knows, but runs out no sooner than the last poll of the budget.
    if (!length)
        QVERIFY(timer.elapsed() >= 36 + polled);
    else if (status == Command_Timeout && timeout > 0)
        QVERIFY(timer.elapsed() >= 36 + polled - 2);
    QCOMPARE(count, received);
    // The wait never takes bytes off the link.
    QCOMPARE(driver.link_->bytesAvailable(), qint64(arrived));
}

void TestVigorVHReply::receiveSettlesOnShortReply_data()
{
    addWaitColumn();
    QTest::newRow("prescribed") << false;
    QTest::newRow("length-driven") << true;
}

void TestVigorVHReply::receiveSettlesOnShortReply()
{
    QFETCH(bool, length);
    // A reply that stops growing ends the wait after 1000 unchanged polls, within the budget.
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, 5000, length));
    VigorVHProbe driver(QStringLiteral("settle"), nullptr, link.ethernet());
    driver.char_time_ = 0.0f;
    driver.character_3_5_ = 1;
    link.peer().send(QByteArray(12, 'r'));

    int count = -1;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(driver.ReceiveReply(14, 18, count), Status_Ok);
    QVERIFY(timer.elapsed() >= (length ? 1001 : 2 + 1001));
    QCOMPARE(count, 12);
}

void TestVigorVHReply::receiveCompleteOnLastPoll_data()
{
    addWaitColumn();
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("status");

    // The reply comes in (750 ms) between the first look (600 ms) and the
    // first poll (900 ms). The length-driven wait takes it as the polls would.
    for (bool length : {false, true}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, poll that uses up the budget").arg(waitName(length))))
            << length << 300 << Command_Timeout;
        QTest::newRow(qPrintable(QStringLiteral("%1, budget left").arg(waitName(length))))
            << length << 600 << Status_Ok;
    }
}

void TestVigorVHReply::receiveCompleteOnLastPoll()
{
    QFETCH(bool, length);
    QFETCH(int, timeout);
    QFETCH(int, status);

    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, timeout, length));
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
    const int result = driver.ReceiveReply(int(request.size()), 18, count);
    QCOMPARE(result, status);
    if (!length || status == Status_Ok)
        QCOMPARE(count, 18);
    else
        QCOMPARE(count, 0);   // it ran out before the reply came
}

void TestVigorVHReply::receiveStoppedWhilePolling_data()
{
    addWaitColumn();
    QTest::newRow("prescribed") << false;
    QTest::newRow("length-driven") << true;
}

void TestVigorVHReply::receiveStoppedWhilePolling()
{
    QFETCH(bool, length);
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, 5000, length));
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

void TestVigorVHReply::lengthWaitTakesBytesAsTheyCome()
{
    // A reply that trickles in, and a peer that closes the connection after
    // part of it: the wait counts what the link has taken in, wakes for
    // every piece and for the end of the stream, ends with the stream, and
    // never reads the bytes.
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(openLink(link, 400, true));
    VigorVHProbe driver(QStringLiteral("pieces"), nullptr, link.ethernet());
    std::thread plc([&link] {
        for (char piece = 'a'; piece < 'g'; ++piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            link.peer().send(QByteArray(3, piece));
        }
    });
    int count = -1;
    const int status = driver.ReceiveReply(14, 18, count);
    plc.join();
    QCOMPARE(status, Status_Ok);
    QCOMPARE(count, 18);
    QCOMPARE(driver.link_->readAll(), QByteArray("aaabbbcccdddeeefff"));

    ScriptedPeer::Reply cut;
    cut.bytes = QByteArray(5, 'r');
    cut.close_after = true;
    link.peer().queueReply(cut);
    const QByteArray request = vhFrame("01511C0004");
    driver.link_->write(request);
    QElapsedTimer timer;
    timer.start();
    // No byte can come after the close: the wait ends then, with the
    // time-out the budget would have brought (5 bytes never settle within it).
    QCOMPARE(driver.ReceiveReply(int(request.size()), 18, count), Command_Timeout);
    QVERIFY2(timer.elapsed() < 36 + 398, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(count, 5);
}

QTEST_GUILESS_MAIN(TestVigorVHReply)
#include "tst_vigorvh_reply.moc"
