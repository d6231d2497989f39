// Links that fail under the driver, and requests that meet on one driver
// object: a TCP peer that closes mid-reply or refuses the connection, a
// pseudo-terminal whose far end goes away, the stop flag set from another
// thread during the reply wait, and a request that arrives while another runs.
// Also host input and reply bytes that must never turn into a frame or a
// success. None may crash, hang past its time budget or report success.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <climits>
#include <memory>
#include <mutex>
#include <thread>

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "EmulatedLink.h"
#include "FakePlc.h"
#include "WorkerThread.h"
#include "MessageLog.h"
#include "PeerLink.h"
#include "TestFrames.h"

namespace {
constexpr int kBudgetMs = 100;
// No wait of the driver may come near this; it only tells a hang from an answer.
constexpr int kHangMs = 5000;

QSharedPointer<AddrData> address(const QString &device, int number, int count)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = number;
    addr->count = count;
    return addr;
}

HostResponse ask(DrvInterface *driver, int direction, const QString &device, int number, int count,
                 const QByteArray &values = QByteArray())
{
    return askDriver(driver, HostRequest{direction, device, number, count, values});
}

QByteArray d100Reply()
{
    return FakePlc::reply("01", "51", "00", QByteArray::fromHex("34127856"));
}
} // namespace

class TestLinkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peerClosesMidReply_data();
    void peerClosesMidReply();
    void connectionRefused();
    void ptyFarEndCloses();
    void endOfLinkEndsTheWait_data();
    void endOfLinkEndsTheWait();
    void stopFromAnotherThread_data();
    void stopFromAnotherThread();
    void requestWaitsForTheLock();
    void oversizedWrites_data();
    void oversizedWrites();
    void fieldsThatDoNotFit_data();
    void fieldsThatDoNotFit();
    void unframedReplies_data();
    void unframedReplies();

private:
    std::unique_ptr<DrvInterface> create(PeerLink &link);

    DriverPlugin plugin_;
};

void TestLinkFaults::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

std::unique_ptr<DrvInterface> TestLinkFaults::create(PeerLink &link)
{
    MessageLog quiet;
    return std::unique_ptr<DrvInterface>(plugin_.create(QStringLiteral("plc"), link.serial(), link.ethernet()));
}

void TestLinkFaults::peerClosesMidReply_data()
{
    QTest::addColumn<int>("cut");   // reply bytes sent before the close
    QTest::newRow("before any byte") << 0;
    QTest::newRow("after STX") << 1;
    QTest::newRow("one byte short") << 17;
}

void TestLinkFaults::peerClosesMidReply()
{
    QFETCH(int, cut);
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(kBudgetMs));
    auto driver = create(link);
    ScriptedPeer::Reply cut_reply;
    cut_reply.bytes = d100Reply().left(cut);
    cut_reply.close_after = true;
    link.peer().queueReply(cut_reply);

    QElapsedTimer timer;
    timer.start();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first meets the close; the others go to a socket the peer has closed.
        const HostResponse response = ask(driver.get(), 0, QStringLiteral("D"), 100, 2);
        QCOMPARE(response.responses, 1);
        QCOMPARE(response.status, Command_Timeout);
        QVERIFY(response.values.isEmpty());
    }
    QVERIFY(timer.elapsed() < kHangMs);

    // The host connects again; the same driver object goes on.
    link.peer().queueReply(d100Reply());
    link.ethernet()->abort();
    link.ethernet()->connectToHost(QStringLiteral("127.0.0.1"), link.peer().port());
    QVERIFY(link.ethernet()->waitForConnected(2000));
    const HostResponse next = ask(driver.get(), 0, QStringLiteral("D"), 100, 2);
    QCOMPARE(next.status, Status_Ok);
    QCOMPARE(next.values, QByteArray::fromHex("34127856"));
}

void TestLinkFaults::connectionRefused()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();   // nothing listens there now
    DrvEthernet link;
    link.recv_timeout = kBudgetMs;
    link.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!link.waitForConnected(2000));
    MessageLog quiet;
    std::unique_ptr<DrvInterface> driver(plugin_.create(QStringLiteral("plc"), nullptr, &link));

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ask(driver.get(), 0, QStringLiteral("D"), 100, 2).status, Command_Timeout);
    QCOMPARE(ask(driver.get(), 1, QStringLiteral("D"), 100, 1, "\x01\x02").status, Command_Timeout);
    QCOMPARE(ask(driver.get(), 1, QStringLiteral("M"), 5, 6, QByteArray(6, '\1')).status, Command_Timeout);
    QSignalSpy raw(driver.get(), SIGNAL(SigTransparentResponse(QByteArray,int)));
    driver->TransparentSend(QByteArray("\x02" "0151"));
    QCOMPARE(raw.count(), 1);
    QCOMPARE(raw.first().at(1).toInt(), Command_Timeout);
    QVERIFY(timer.elapsed() < kHangMs);
}

void TestLinkFaults::ptyFarEndCloses()
{
    PeerLink link(ScriptedPeer::Pty);
    QVERIFY(link.open(kBudgetMs));
    auto driver = create(link);
    link.peer().queueReply(d100Reply());
    QCOMPARE(ask(driver.get(), 0, QStringLiteral("D"), 100, 2).status, Status_Ok);

    link.peer().closeClient();   // the cable is pulled
    QElapsedTimer timer;
    timer.start();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const HostResponse response = ask(driver.get(), attempt == 1 ? 1 : 0, QStringLiteral("D"), 100, 2,
                                          QByteArray(4, '\x11'));
        QCOMPARE(response.responses, 1);
        QCOMPARE(response.status, Command_Timeout);
    }
    QVERIFY(timer.elapsed() < kHangMs);
}

void TestLinkFaults::endOfLinkEndsTheWait_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("cut");      // reply bytes sent before the end
    QTest::addColumn<int>("status");   // the prescribed wait's outcome
    // On TCP a short reply would settle after 1001 polls of 2 ms, past the
    // budget; a serial line's 1 ms polls settle it within the budget, and it
    // fails the length check.
    QTest::newRow("tcp closed before any byte") << int(ScriptedPeer::Tcp) << 0 << Command_Timeout;
    QTest::newRow("tcp closed after STX") << int(ScriptedPeer::Tcp) << 1 << Command_Timeout;
    QTest::newRow("tcp closed one byte short") << int(ScriptedPeer::Tcp) << 17 << Command_Timeout;
    QTest::newRow("pty hung up before any byte") << int(ScriptedPeer::Pty) << 0 << Command_Timeout;
    QTest::newRow("pty hung up one byte short") << int(ScriptedPeer::Pty) << 17 << Protocol_Invalid_Length;
}

void TestLinkFaults::endOfLinkEndsTheWait()
{
    // A link that can deliver no more bytes (the peer closed the connection,
    // the line hung up) ends the length-driven wait at once, with the status
    // the prescribed wait reaches once its budget is spent.
    QFETCH(int, kind);
    QFETCH(int, cut);
    QFETCH(int, status);
    constexpr int kLongBudgetMs = 1500;
    HostResponse ended[2];
    for (int length = 0; length < 2; ++length) {
        PeerLink link{ScriptedPeer::Kind(kind)};
        QVERIFY(link.open(kLongBudgetMs));
        link.settings().params.insert(QStringLiteral("reply_wait"),
                                      length ? QStringLiteral("length") : QStringLiteral("prescribed"));
        auto driver = create(link);
        ScriptedPeer::Reply cut_reply;
        cut_reply.bytes = d100Reply().left(cut);
        cut_reply.close_after = kind == ScriptedPeer::Tcp;
        link.peer().queueReply(cut_reply);
        std::thread hang_up;
        if (kind == ScriptedPeer::Pty) {
            hang_up = std::thread([&link, cut] {
                QVERIFY(link.peer().waitForRequests(1, kHangMs));
                std::this_thread::sleep_for(std::chrono::milliseconds(cut > 0 ? 50 : 10));
                link.peer().closeClient();   // the cable is pulled
            });
        }
        ended[length] = ask(driver.get(), 0, QStringLiteral("D"), 100, 2);
        if (hang_up.joinable())
            hang_up.join();
        QCOMPARE(ended[length].responses, 1);
    }
    qInfo("length-driven wait ended after %lld ms, the prescribed one after %lld ms",
          static_cast<long long>(ended[1].elapsed_ms), static_cast<long long>(ended[0].elapsed_ms));
    QCOMPARE(ended[1].status, ended[0].status);
    QCOMPARE(ended[0].status, status);
    QVERIFY2(ended[0].elapsed_ms >= 1000, qPrintable(QString::number(ended[0].elapsed_ms)));
    // Within 100 ms of the end in practice (about 1 ms); the bound leaves room for a loaded machine.
    QVERIFY2(ended[1].elapsed_ms < kLongBudgetMs / 3, qPrintable(QString::number(ended[1].elapsed_ms)));
}

void TestLinkFaults::stopFromAnotherThread_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("pty") << QStringLiteral("pty");
}

void TestLinkFaults::stopFromAnotherThread()
{
    QFETCH(QString, transport);
    // A budget far beyond the test's patience: only the stop flag can end the wait.
    EmulatedLink link(transport, {QStringLiteral("--fault"), QStringLiteral("silence@2"), QStringLiteral("--set"),
                                  QStringLiteral("1:0x1CC8=34127856")});
    QVERIFY(link.start(plugin_, 60000));
    DrvInterface *driver = link.driver();
    WorkerThread worker;
    // The host's worker thread owns the driver and its link; this thread only
    // sends requests, sets the flag and takes the answers.
    QObject *link_object = link.ethernet() ? static_cast<QObject *>(link.ethernet()) : link.serial();
    worker.adopt(driver);
    worker.adopt(link_object);
    QList<int> statuses;
    QList<QByteArray> values;
    connect(driver, &DrvInterface::SigResponse, this,
            [&](const QString &, const QString &, const QByteArray &ba, int status) {
                statuses.append(status);
                values.append(ba);
            });
    MessageLog quiet;
    auto read = [&] {
        emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1,
                                           address(QStringLiteral("D"), 100, 2));
    };
    read();
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kHangMs);
    QCOMPARE(statuses.last(), Status_Ok);

    read();   // the PLC stays silent
    QTest::qWait(100);
    QCOMPARE(statuses.size(), 1);
    driver->stop_flag_ = true;
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, kHangMs);
    QCOMPARE(statuses.last(), Dcc_Stop);
    QVERIFY(values.last().isEmpty());

    driver->stop_flag_ = false;   // the host lets requests run again
    read();
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 3, kHangMs);
    QCOMPARE(statuses.last(), Status_Ok);
    QCOMPARE(values.last(), QByteArray::fromHex("34127856"));

    // The objects come back to this thread for the fixture to free them.
    QThread *here = QThread::currentThread();
    worker.run([&] {
        link_object->moveToThread(here);
        driver->moveToThread(here);
    });
    worker.stop();
    QVERIFY(link.finish());
}

void TestLinkFaults::requestWaitsForTheLock()
{
    // As a host runs it: the driver and its link live in a worker thread, the
    // pass-through is called from another thread (the link comes to that
    // thread for the exchange), and a read that arrives meanwhile waits for it.
    PeerLink link(ScriptedPeer::Pty);
    // The raw pass-through settles after 51 quiet polls on a serial line.
    QVERIFY(link.open(2000));
    auto driver = create(link);
    {
        MessageLog quiet;
        emit driver->SigUpdateDrvSerial();   // a serial line: millisecond polling for the pass-through
    }
    constexpr int kSlowMs = 300;
    ScriptedPeer::Reply slow;
    slow.bytes = "raw answer";
    slow.delay_ms = kSlowMs;
    link.peer().queueReply(slow);
    link.peer().queueReply(d100Reply());
    link.peer().setSplitter([](const QByteArray &buffer) {
        // The pass-through's bytes are a frame of their own, like the driver's.
        return buffer.startsWith("raw") ? 3 : ScriptedPeer::stxEtxFrame(buffer);
    });

    WorkerThread worker;
    worker.adopt(driver.get());
    worker.adopt(link.serial());
    std::mutex answer_lock;
    QByteArray raw_answer;
    int raw_status = -1;
    connect(driver.get(), &DrvInterface::SigTransparentResponse, this,
            [&](const QByteArray &ba, int status) {
                std::lock_guard<std::mutex> guard(answer_lock);
                raw_answer = ba;
                raw_status = status;
            }, Qt::DirectConnection);
    QList<int> statuses;
    QList<QByteArray> values;
    connect(driver.get(), &DrvInterface::SigResponse, this,
            [&](const QString &, const QString &, const QByteArray &ba, int status) {
                statuses.append(status);
                values.append(ba);
            });

    MessageLog messages;
    std::thread host([&] { driver->TransparentSend("raw"); });
    QVERIFY(link.peer().waitForRequests(1, kHangMs));
    QElapsedTimer timer;
    timer.start();
    emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1,
                                       address(QStringLiteral("D"), 100, 2));
    QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 1, kHangMs);
    const qint64 waited = timer.elapsed();
    host.join();
    // Back to this thread, from the worker, before the worker ends.
    QThread *here = QThread::currentThread();
    worker.run([&] {
        link.serial()->moveToThread(here);
        driver->moveToThread(here);
    });
    worker.stop();

    {
        std::lock_guard<std::mutex> guard(answer_lock);
        QCOMPARE(raw_status, Status_Ok);
        QCOMPARE(raw_answer, QByteArray("raw answer"));
    }
    QCOMPARE(statuses.first(), Status_Ok);
    QCOMPARE(values.first(), QByteArray::fromHex("34127856"));
    // The read waited for the exchange: its frame went out after the raw answer came.
    QVERIFY2(waited >= kSlowMs / 2, qPrintable(QString::number(waited)));
    const QList<QByteArray> requests = link.peer().requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0), QByteArray("raw"));
    QCOMPARE(requests.at(1).mid(3, 2), QByteArray("51"));
    // The link was never used outside its own thread.
    for (const QString &text : messages.messages())
        QVERIFY2(!text.contains(QLatin1String("another thread")), qPrintable(text));
}

void TestLinkFaults::oversizedWrites_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("count");
    QTest::newRow("D, every word an int can count") << "D" << INT_MAX;
    QTest::newRow("D, half of them") << "D" << INT_MAX / 2;
    QTest::newRow("CL, a quarter") << "CL" << INT_MAX / 4;
    QTest::newRow("M, every bit") << "M" << INT_MAX;
    QTest::newRow("D, 32769 words") << "D" << 32769;
    QTest::newRow("M, 524296 bits") << "M" << 524296;
}

void TestLinkFaults::oversizedWrites()
{
    QFETCH(QString, device);
    QFETCH(int, count);
    // More bytes than the PLC's 16-bit addresses reach: refused before any
    // frame is built, so that no host count can make one outgrow memory.
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(kBudgetMs));
    auto driver = create(link);
    const HostResponse response = ask(driver.get(), 1, device, 0, count, QByteArray(16, '\1'));
    QCOMPARE(response.responses, 1);
    QCOMPARE(response.status, Protocol_Invalid_Length);
    QTest::qWait(20);
    QCOMPARE(link.peer().requestCount(), 0);
    QVERIFY(link.peer().pendingInput().isEmpty());

}

void TestLinkFaults::fieldsThatDoNotFit_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("status");

    const int length = Protocol_Invalid_Length;
    const int device = Protocol_Invalid_Device;
    for (ScriptedPeer::Kind kind : {ScriptedPeer::Tcp, ScriptedPeer::Pty}) {
        const auto row = [kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind == ScriptedPeer::Tcp ? "tcp" : "pty", name)))
                   << int(kind);
        };
        // Station and count fields are two hex digits, addresses four.
        row("station 256") << 0 << "D" << 100 << 2 << 256 << length;
        row("station 256, single bit") << 1 << "M" << 5 << 1 << 256 << length;
        row("station 256, words") << 1 << "D" << 100 << 2 << 256 << length;
        row("station -1") << 0 << "D" << 100 << 2 << -1 << length;
        row("read of 128 words") << 0 << "D" << 0 << 128 << 1 << length;
        row("read of 100000000 double words") << 0 << "CL" << 0 << 100000000 << 1 << length;
        row("read of 2041 bits") << 0 << "M" << 0 << 2041 << 1 << length;
        row("D 30000, past 0xFFFF") << 0 << "D" << 30000 << 1 << 1 << device;
        row("word write past 0xFFFF") << 1 << "D" << 0x7200 << 1 << 1 << device;
        row("bit byte past 0xFFFF") << 0 << "X" << 524288 << 8 << 1 << device;
        row("single bit past 0xFFFF") << 1 << "X" << 65536 << 1 << 1 << device;
        row("write of 128 words") << 1 << "D" << 0 << 128 << 1 << length;
        row("write of 64 double words") << 1 << "CL" << 0 << 64 << 1 << length;
        row("write of 256 bytes of bits") << 1 << "M" << 0 << 2048 << 1 << length;
        // A widened bit write whose halves would carry 256 bytes or more sends neither.
        row("widened write of 2045 bits") << 1 << "M" << 3 << 2045 << 1 << length;
        row("widened write, 65537 bytes") << 1 << "X" << 1 << 524295 << 1 << length;
        // The address is checked first, also when the count runs beyond an int of bits.
        row("widened write below SM 9000") << 1 << "SM" << 0 << INT_MAX << 1 << device;
    }
}

void TestLinkFaults::fieldsThatDoNotFit()
{
    QFETCH(int, kind);
    QFETCH(int, direction);
    QFETCH(QString, device);
    QFETCH(int, number);
    QFETCH(int, count);
    QFETCH(int, station);
    QFETCH(int, status);
    // A budget the test would notice: a request that went out would wait it
    // out, as the PLC is told nothing to answer.
    PeerLink link{ScriptedPeer::Kind(kind)};
    QVERIFY(link.open(60000));
    auto driver = create(link);
    link.peer().setResponder([](const QByteArray &) { return ScriptedPeer::Reply(); });

    QElapsedTimer timer;
    timer.start();
    const HostResponse response = askDriver(driver.get(), HostRequest{direction, device, number, count,
                                                                      QByteArray(qMin(count, 4096), '\1'), station});
    QVERIFY2(timer.elapsed() < kHangMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(response.responses, 1);
    QCOMPARE(response.status, status);
    QCOMPARE(response.values, direction == 0 ? QByteArray() : QByteArray(qMin(count, 4096), '\1'));
    QTest::qWait(20);
    QCOMPARE(link.peer().requestCount(), 0);
    QVERIFY(link.peer().pendingInput().isEmpty());
}

void TestLinkFaults::unframedReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Ten bytes whose sum fits, but which are no frame.
    const QByteArray framed = FakePlc::reply("01", "61", "00");
    QByteArray no_stx = framed;
    no_stx[0] = '0';
    QByteArray no_etx = framed;
    no_etx[7] = '0';
    // Keep the sum right: the checksum counts the byte that replaced ETX.
    no_etx.replace(8, 2, checksumDigits(no_etx.mid(1, 7)));
    QTest::newRow("no STX") << no_stx;
    QTest::newRow("no ETX") << no_etx;
    QTest::newRow("one digit repeated") << QByteArray("8888888888");
}

void TestLinkFaults::unframedReplies()
{
    QFETCH(QByteArray, reply);
    PeerLink link(ScriptedPeer::Tcp);
    QVERIFY(link.open(kBudgetMs));
    auto driver = create(link);
    link.peer().queueReply(reply);
    const HostResponse response = ask(driver.get(), 1, QStringLiteral("D"), 100, 1, "\x12\x34");
    QCOMPARE(response.status, Protocol_Invalid_Checksum);
}

QTEST_GUILESS_MAIN(TestLinkFaults)
#include "tst_link_faults.moc"
